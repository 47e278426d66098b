// KvoTovani::ChatsWidget: the main window's centre, one tab per open chat.
//
// Tabs follow the registry's chat signals: a joined chat opens a tab (in
// the background or focused), a chat joined again is focused, a left chat
// closes its tab; live lines, clearing and typing notices go to the pane of
// their chat and are dropped for a chat without a tab; a typist's line ends
// their typing notice. Each tab's page is the chat's pane (ChatWidget),
// which owns one ChatWidgetData (object name "KvoTovani::ChatWidgetData")
// naming the connection and chat; a page without one is no chat tab.
// Titles ("&" doubled), icons and colours follow the model; the focused
// chat is told to the registry as seen (window in front), published as the
// global selection (an open chat) once per change and announced through
// chatFocusChanged().
//
// Owned by the main window (its central widget); a pane and its data are
// deleted later, never inside one of their own slots. GUI thread only;
// throws nothing.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QTabWidget>

class QColor;
class QIcon;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class ChatWidget;

class ChatWidgetData : public QObject {
    Q_OBJECT

public:
    ChatWidgetData(int connection, const QString& chat);

    const int connection_id;
    const QString id;
    QPointer<ChatWidget> pane;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

class ChatsWidget : public QTabWidget {
    Q_OBJECT

public:
    // The mode of the tab search: find only, find or create and focus, find
    // or create without focus.
    enum class Make { Find = 0, Focus = 1, NoFocus = 2 };

    explicit ChatsWidget(QWidget* parent = nullptr);

    // False when no chat tab is current; otherwise fills both.
    bool getFocusedChat(int& connection, QString& chat) const;
    // False when no tab is current; otherwise leaves its chat.
    bool tryLeaveCurrentChat();
    // The lines the current chat's input would send, joined by "\n"; empty
    // without a chat tab.
    QString currentText() const;
    // The pane of the chat's tab, or null.
    ChatWidget* paneOf(int connection, const QString& chat) const;

    // Coalesces refresh requests; its output runs refresh().
    QtUtils::ThrottledSignal m_refresh{100, false};
    // "connection:chat" of the chat focused at the last refresh.
    QString m_last_focus;

signals:
    void chatFocusChanged();

private slots:
    void init();

public slots:
    void openChat(int connection, QString chat);
    void openChatNoFocus(int connection, QString chat);
    void focusChat(int connection, QString chat);
    void focusChatTab(int index);
    void closeChat(int connection, QString chat);
    void chatLine(int connection, QString chat, QDateTime time, QString html, QString sender, int kind);
    void clearChat(int connection, QString chat);
    void typing(bool supporter, int connection, QString chat, QString who, QString text);
    void clientTyping(int connection, QString chat, QString client, QString text);
    void supporterTyping(int connection, QString chat, QString supporter, QString text);
    void focusInput(int index);
    void leaveCurrentChat();
    void refresh();
    // -2 first place, -1 one left, 1 one right, 2 last place.
    void moveCurrentTab(int how);
    void setTextAndFocus(QString text);
    // Puts text into the current chat's input and focuses it; nothing
    // without a chat tab.
    void insertTextAndFocus(QString text);
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    ChatWidgetData* dataAt(int index) const;
    ChatWidgetData* currentData() const;
    int indexOf(int connection, const QString& chat) const;
    void removeChatTab(int index);
    // Sets what the tab shows, each value only when it differs from what it
    // shows now.
    void showTab(int index, const QString& text, const QIcon& icon, const QColor& color);
    ChatWidgetData* search(int connection, const QString& chat, Make make);
};

}  // namespace KvoTovani
