// KvoTovani::Gui: the console's one main window - the chat tabs in the
// centre, five dock panels around them, a tool bar of drop-down buttons and
// the menu bar.
//
// It turns the connection registry, the global selection and the focused
// chat tab into the enabled, visible and ticked states of its actions
// (refresh()); carries out the supporter's commands on the focused chat;
// takes the single-instance commands ("quit", "showGui"); runs the
// installation check at start-up and the staged shut-down at the end. The
// default layout and geometry are built once in code and kept for "Reset
// layout"; the saved ones are brought back over them. When the window
// becomes active, the current chat's input has the keys unless the
// supporter had put them in another control of the window.
//
// Ownership: gui() makes the window of the program on first use and never
// destroys it; tests make their own. Widgets, menus and actions are children
// of the window and reached through guarded pointers. The window reads the
// program's registry (connections()) and selection (select()), which it
// creates when they do not exist yet. With a system tray the window makes
// its tray icon (tovani_tray.cpp) and stays hidden until shown; without one
// the tray member stays null and the window is shown at once.
//
// GUI thread only. Nothing throws out of a slot or an event handler.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QByteArray>
#include <QtCore/QCache>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSystemTrayIcon>

#include <memory>

class QAction;
class QKeyEvent;
class QMenu;
class QTimer;
class QToolButton;
class Ui_TovaniGui;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedDock;
class ChatHistoryDock;
class ChatHistoryWidget;
class ChatsWidget;
class ClientListDock;
class DetailsDock;
class UserListDock;

class Gui : public QMainWindow {
    Q_OBJECT

public:
    explicit Gui(QWidget* parent = nullptr);
    ~Gui() override;

    ChatsWidget* getChatsWidget() const;
    ChatHistoryWidget* getChatHistoryWidget() const;
    // Adds the four status actions (available, busy, unavailable, offline).
    void fillStatusMenu(QMenu* menu);
    // The window-wide keys (Ctrl with M, W, Home, End, Page Up, Page Down,
    // Left, Right); true when handled.
    bool globalKeyEvent(QKeyEvent* event);
    // Makes the tray icon and its menu; the constructor calls it when the
    // desktop has a system tray.
    void createTrayIcon();

    // Key of the tray icon shown last; empty while there is no tray.
    QString m_last_tray_icon;
    // Fired on every show and change event of the window.
    QtUtils::ThrottledSignal m_windowChanged{100, false};

signals:
    void focusChat(int connection, QString chat);
    void selectClient(int connection, QString client);

public slots:
    void refresh();
    void showAbout();
    void showHelp();
    void showSettings();
    void setStatus(int status);
    void userExit();
    void exit();
    void showGui();
    void trayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void refreshTrayIcon();
    void initialSetup();
    void retranslateUi();
    void changeLanguage(QAction* action);
    void ipcCommand(QStringList arguments);
    void resetDockWidgets();
    void actionChat();
    void actionInviteUser(QAction* action);
    void actionInviteByEmail();
    void actionInviteClipboard();
    void actionRemoteDesktop();
    void actionIgnoreChat(bool on);
    void actionChatInfo();
    void actionClientHistory(int range);
    void actionSendFile();
    void actionReceiveFile();
    void actionPhone();
    void actionSaveChat();
    void actionSendByEmail();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildButtons();
    void buildMenus();
    void buildDocks();
    void buildDefaultLayout();
    // The window in the available area of its screen, and, on a screen too
    // low for the default layout, the docks below the chats at most a
    // quarter of its height as far as their minimum allows (again at every
    // change of size).
    void fitToScreen();
    void fitDocksToHeight();
    // The focused chat tab's connection and chat; false without one.
    bool focusedChat(int& connection, QString& chat) const;
    // The invitation links of the focused chat; false without a focused chat
    // whose connection has a model.
    bool focusedInviteLink(QString& link, QString& intranetLink) const;
    // The other supporters of the focused chat's connection, made as the
    // Invite user submenu opens.
    void fillInviteMenu();

    std::unique_ptr<Ui_TovaniGui> m_ui;
    QPointer<ChatsWidget> m_chats;
    QPointer<UserListDock> m_userListDock;
    QPointer<ClientListDock> m_clientListDock;
    QPointer<DetailsDock> m_detailsDock;
    QPointer<ChatHistoryDock> m_chatHistoryDock;
    QPointer<CannedDock> m_cannedDock;
    QPointer<QSystemTrayIcon> m_tray;
    // Composed tray pictures by key; at most six.
    QCache<QString, QIcon> m_trayIcons{6};
    QPointer<QToolButton> m_statusButton;
    QPointer<QToolButton> m_chatButton;
    QPointer<QToolButton> m_inviteButton;
    QPointer<QToolButton> m_clientHistoryButton;
    QPointer<QToolButton> m_filesButton;
    QPointer<QMenu> m_fileMenu;
    QPointer<QMenu> m_statusMenu;
    QPointer<QMenu> m_globalMenu;
    QPointer<QMenu> m_inviteMenu;
    QPointer<QMenu> m_languageMenu;
    QPointer<QMenu> m_viewMenu;
    QPointer<QMenu> m_helpMenu;
    QPointer<QMenu> m_clientHistoryMenu;
    QPointer<QAction> m_statusMenuEntry;
    QPointer<QAction> m_copyInvitation;
    QPointer<QAction> m_mailInvitation;
    QPointer<QAction> m_resetLayout;
    QPointer<QTimer> m_exitTimer;
    QByteArray m_defaultState;
    QByteArray m_defaultGeometry;
    // The control of this window the supporter last gave the keys to with
    // the mouse, Tab or a shortcut.
    QPointer<QWidget> m_keysChosen;
};

// The main window of the program, made on first use.
Gui* gui();

}  // namespace KvoTovani
