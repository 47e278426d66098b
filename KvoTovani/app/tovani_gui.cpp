/*
 * Puts the main window together from the designer form and from widgets made in code, and gives
 * them their texts. The constructor runs the steps in a fixed order: form, tool bar buttons,
 * docks, chat tabs, menus, default layout, saved layout. Later steps use what earlier ones made.
 * Menus and buttons made in code start with empty texts, and retranslateUi() fills them in, so it
 * may run only once all of them exist. The same QAction objects serve several menus, so a state
 * set on one shows in each menu that holds it. gui() makes the window that the program shares.
 */
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_chats_widget.h"
#include "app/tovani_client_list.h"
#include "app/tovani_details.h"
#include "app/tovani_docks.h"
#include "app/tovani_select.h"
#include "app/tovani_supporter_menu.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_app.h"
#include "core/qtutils_instanceipc.h"
#include "core/qtutils_static_roots.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_language_menu.h"
#include "widgets/qtutils_persistent.h"
#include "widgets/qtutils_showtext.h"
#include "widgets/qtutils_tool_buttons.h"

#include <QtCore/QMap>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>

namespace KvoTovani {

namespace {

// Builds the path in the program's compiled-in resources: "chat.png" becomes
// ":/tovani_icons/chat.png". The name is read as Latin-1. A name with no such resource raises no
// error; the icon just has no picture.
QIcon tovaniIcon(const char* name)
{
    return QIcon(QStringLiteral(":/tovani_icons/") + QString::fromLatin1(name));
}

QIcon statusIcon(ConnectionState::Status status)
{
    return ConnectionState::iconForStatus(status);
}

}  // namespace

Gui::Gui(QWidget* parent) : QMainWindow(parent), m_ui(std::make_unique<Ui_TovaniGui>())
{
    m_ui->setupUi(this);
    // Set after setupUi(), so this name stands whatever name the form gives the window.
    setObjectName(QStringLiteral("KvoTovani::Gui"));

    m_ui->action_Available->setIcon(statusIcon(ConnectionState::Status::Available));
    m_ui->action_Busy->setIcon(statusIcon(ConnectionState::Status::Busy));
    m_ui->action_Unavailable->setIcon(statusIcon(ConnectionState::Status::Invisible));
    m_ui->action_Offline->setIcon(statusIcon(ConnectionState::Status::Offline));
    // The numbers are the values that setStatus() casts to ConnectionState::Status, so they must
    // stay in step with that enumeration. The action named Unavailable carries the Invisible icon
    // and sends 1.
    const std::pair<QAction*, int> statuses[] = {
        {m_ui->action_Available, 3}, {m_ui->action_Busy, 2}, {m_ui->action_Unavailable, 1}, {m_ui->action_Offline, 0}};
    // The init capture copies the number into each lambda, since C++17 does not let a lambda
    // capture a structured binding by its name alone.
    for (const auto& [action, status] : statuses)
        connect(action, &QAction::triggered, this, [this, status = status] { setStatus(status); });

    buildButtons();

    Connections* registry = connections();
    connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &Gui::refresh);
    connect(select(), &Select::changed, this, &Gui::refresh);
    connect(m_ui->action_Quit, &QAction::triggered, this, &Gui::userExit);
    connect(m_ui->action_Settings, &QAction::triggered, this, &Gui::showSettings);
    connect(m_ui->action_Start_chat, &QAction::triggered, this, &Gui::actionChat);
    connect(m_ui->action_Remote_desktop, &QAction::triggered, this, &Gui::actionRemoteDesktop);
    connect(m_ui->action_Ignore_chat, &QAction::triggered, this, &Gui::actionIgnoreChat);
    connect(m_ui->actionChat_info, &QAction::triggered, this, &Gui::actionChatInfo);
    connect(m_ui->actionCheck_for_updates, &QAction::triggered, registry, &Connections::checkForUpdatesManual);
    connect(m_ui->actionSend_file, &QAction::triggered, this, &Gui::actionSendFile);
    connect(m_ui->action_Receive_file, &QAction::triggered, this, &Gui::actionReceiveFile);
    connect(m_ui->actionAbout, &QAction::triggered, this, &Gui::showAbout);
    connect(m_ui->actionHelp, &QAction::triggered, this, &Gui::showHelp);
    connect(m_ui->action_Call, &QAction::triggered, this, &Gui::actionPhone);
    connect(m_ui->actionSave_the_chat, &QAction::triggered, this, &Gui::actionSaveChat);
    connect(m_ui->actionSend_the_chat_by_email, &QAction::triggered, this, &Gui::actionSendByEmail);

    buildDocks();

    m_chats = new ChatsWidget(this);
    connect(&m_chats->m_refresh, &QtUtils::ThrottledSignal::signal, this, &Gui::refresh);
    connect(this, &Gui::focusChat, m_chats, &ChatsWidget::focusChat);
    setCentralWidget(m_chats);

    // Comes after buildDocks() because the View menu takes its entries from the docks and tool
    // bars that exist at that moment; a dock added later would have no entry there.
    buildMenus();
    QtUtils::showText(m_ui->mainToolbar);

    // Without a tray icon to bring the window back from, the window is
    // visible from the start.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        createTrayIcon();
    else
        setVisible(true);

    // Which control the supporter gives the keys to, wherever in the window.
    qApp->installEventFilter(this);

    if (QtUtils::InstanceIPC* ipc = QtUtils::instanceIPC())
        connect(ipc, &QtUtils::InstanceIPC::commandReceived, this, &Gui::ipcCommand);

    // From here the order matters. The default layout is built and applied first, then
    // persistentState() brings the saved one back over it, so a first start without saved state
    // still has a complete layout. fitToScreen() comes last because a saved geometry may stem from
    // a larger screen.
    refresh();
    buildDefaultLayout();
    restoreGeometry(m_defaultGeometry);
    resetDockWidgets();
    QtUtils::TrEngineTranslator::translateUi(this, true);
    QtUtils::persistentState(this);
    fitToScreen();
}

// Defined here and not in the header, because the unique_ptr needs the complete Ui_TovaniGui to
// delete it and the header only declares that class.
Gui::~Gui() = default;

void Gui::buildButtons()
{
    QAction* before = m_ui->action_Remote_desktop;
    // Each button goes in directly before the same action, Remote desktop, so the buttons stand
    // from left to right in the order of the calls: status, chat, invite, client history, files.
    // The caller's guarded pointer is set here too.
    auto addButton = [this, before](QPointer<QToolButton>& button, QMenu* menu, const QIcon& icon) {
        button = new QToolButton(this);
        QtUtils::flatMenuToolButton(button, menu, QString(), icon);
        m_ui->mainToolbar->insertWidget(before, button);
    };

    auto* statusMenu = new QMenu(this);
    fillStatusMenu(statusMenu);
    addButton(m_statusButton, statusMenu, statusIcon(connections()->status()));

    auto* chatMenu = new QMenu(this);
    chatMenu->addAction(m_ui->action_Start_chat);
    chatMenu->addAction(m_ui->action_Ignore_chat);
    chatMenu->addAction(m_ui->actionSave_the_chat);
    chatMenu->addAction(m_ui->actionSend_the_chat_by_email);
    addButton(m_chatButton, chatMenu, tovaniIcon("chat.png"));

    auto* inviteMenu = new QMenu(this);
    m_inviteMenu = inviteMenu->addMenu(tovaniIcon("supporter.png"), QString());
    makeSupporterMenu(m_inviteMenu);
    // One connection serves all supporters in the submenu: the signal passes the chosen entry, and
    // actionInviteUser() reads the supporter's id from its data. Entries can therefore come and go
    // without connections of their own.
    connect(m_inviteMenu, &QMenu::triggered, this, &Gui::actionInviteUser);
    // Made as it opens and dropped once it has closed (after the chosen entry
    // has fired): a large help desk lists thousands of supporters.
    connect(m_inviteMenu, &QMenu::aboutToShow, this, &Gui::fillInviteMenu);
    connect(
        m_inviteMenu, &QMenu::aboutToHide, m_inviteMenu,
        [menu = m_inviteMenu.data()] {
            // The queued call may arrive after the menu has been opened again; clearing it then
            // would empty it under the supporter's eyes. The menu is also the context object of
            // the connection, so a pending call is dropped with it and the plain pointer is not
            // used after its end.
            if (!menu->isVisible())
                menu->clear();
        },
        Qt::QueuedConnection);
    m_copyInvitation = inviteMenu->addAction(tovaniIcon("weblink.png"), QString());
    connect(m_copyInvitation, &QAction::triggered, this, &Gui::actionInviteClipboard);
    m_mailInvitation = inviteMenu->addAction(tovaniIcon("mail.png"), QString());
    connect(m_mailInvitation, &QAction::triggered, this, &Gui::actionInviteByEmail);
    addButton(m_inviteButton, inviteMenu, tovaniIcon("invite.png"));

    m_clientHistoryMenu = new QMenu(this);
    // Eight entries, whose position in the menu is also their range: the third one calls
    // actionClientHistory(2). retranslateUi() finds the texts by the same position, so a separator
    // or an extra entry put in between would shift them.
    for (int range = 0; range <= 7; ++range) {
        QAction* entry = m_clientHistoryMenu->addAction(QString());
        connect(entry, &QAction::triggered, this, [this, range] { actionClientHistory(range); });
    }
    addButton(m_clientHistoryButton, m_clientHistoryMenu, tovaniIcon("time.png"));

    auto* filesMenu = new QMenu(this);
    filesMenu->addAction(m_ui->actionSend_file);
    filesMenu->addAction(m_ui->action_Receive_file);
    addButton(m_filesButton, filesMenu, tovaniIcon("file.png"));
}

void Gui::buildDocks()
{
    m_userListDock = new UserListDock(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_userListDock);
    m_clientListDock = new ClientListDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_clientListDock);
    m_detailsDock = new DetailsDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_detailsDock);
    m_chatHistoryDock = new ChatHistoryDock(this);
    addDockWidget(Qt::RightDockWidgetArea, m_chatHistoryDock);
    m_cannedDock = new CannedDock(this);
    addDockWidget(Qt::RightDockWidgetArea, m_cannedDock);
    connect(this, &Gui::selectClient, m_clientListDock->widget(), &ClientList::selectClient);
    // The details panel is given the past chats widget, so the chat history dock has to exist by
    // now.
    m_detailsDock->widget()->setPastChats(m_chatHistoryDock->widget());
}

void Gui::buildMenus()
{
    QMenuBar* bar = m_ui->menu;
    m_fileMenu = bar->addMenu(QString());
    m_languageMenu = m_fileMenu->addMenu(tovaniIcon("language.png"), QString());
    connect(m_languageMenu, &QMenu::triggered, this, &Gui::changeLanguage);
    m_fileMenu->addAction(m_ui->action_Settings);
    m_fileMenu->addAction(m_ui->actionCheck_for_updates);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_ui->action_Quit);

    m_statusMenu = new QMenu(this);
    // The menu bar does not take ownership of a menu passed to it, hence the window as parent. The
    // returned action is the menu's entry in the bar and is kept as well.
    m_statusMenuEntry = bar->addMenu(m_statusMenu);
    m_globalMenu = m_statusMenu->addMenu(statusIcon(connections()->status()), QString());
    fillStatusMenu(m_globalMenu);

    // Qt lists the docks and tool bars here with an entry to show or hide each, and leaves the
    // menu to the caller to own.
    m_viewMenu = createPopupMenu();
    // The window becomes the owner. The flags are passed along because setParent() without them
    // would strip the popup type and turn the menu into an ordinary child widget.
    m_viewMenu->setParent(this, m_viewMenu->windowFlags());
    m_viewMenu->addSeparator();
    m_resetLayout = m_viewMenu->addAction(QString());
    connect(m_resetLayout, &QAction::triggered, this, &Gui::resetDockWidgets);
    bar->addMenu(m_viewMenu);

    m_helpMenu = bar->addMenu(QString());
    m_helpMenu->addAction(m_ui->actionAbout);
    m_helpMenu->addAction(m_ui->actionHelp);
}

ChatsWidget* Gui::getChatsWidget() const
{
    return m_chats;
}

// Null until buildDocks() has run and again once the dock is gone, so callers have to check.
ChatHistoryWidget* Gui::getChatHistoryWidget() const
{
    return m_chatHistoryDock ? m_chatHistoryDock->widget() : nullptr;
}

// The menu only refers to the actions and does not own them, so any number of menus can be filled
// this way and deleting one leaves the actions alone.
void Gui::fillStatusMenu(QMenu* menu)
{
    menu->addAction(m_ui->action_Available);
    menu->addAction(m_ui->action_Busy);
    menu->addAction(m_ui->action_Unavailable);
    menu->addAction(m_ui->action_Offline);
}

void Gui::retranslateUi()
{
    m_ui->retranslateUi(this);
    // Set after the form's own texts, which may include a window title.
    setWindowTitle(QtUtils::applicationName() + QLatin1Char(' ') + QtUtils::applicationVersion());

    m_statusButton->setText(tr("&Status"));
    m_chatButton->setText(tr("&Chat"));
    m_inviteButton->setText(tr("&Invite"));
    m_clientHistoryButton->setText(tr("Client &history"));
    m_filesButton->setText(tr("&Files"));
    m_inviteMenu->setTitle(tr("Invite user"));
    m_copyInvitation->setText(tr("Copy invitation link to clipboard"));
    m_mailInvitation->setText(tr("Send invitation by e-mail"));
    m_languageMenu->setTitle(tr("&Language"));
    m_fileMenu->setTitle(tr("&File"));
    m_statusMenu->setTitle(tr("&Status"));
    m_globalMenu->setTitle(tr("&Global"));
    m_viewMenu->setTitle(tr("&View"));
    m_helpMenu->setTitle(tr("&Help"));
    m_resetLayout->setText(tr("&Reset layout"));

    // Emptied first because this method can run more than once, and the languages must not pile
    // up. changeLanguage() takes the language from the object name of the chosen entry.
    m_languageMenu->clear();
    QtUtils::fillMenu(m_languageMenu, true);

    QMap<int, QString> ranges;
    if (ChatHistoryWidget* history = getChatHistoryWidget())
        history->getTimeRanges(ranges);
    const QList<QAction*> entries = m_clientHistoryMenu->actions();
    // A range without a text in the map, or a missing chat history widget, gives the entry an
    // empty text and no error.
    for (int range = 0; range < entries.size(); ++range)
        entries[range]->setText(ranges.value(range));
}

void Gui::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("!!getChatsWidget()"), getChatsWidget() != nullptr);
    inspect->addMember(QStringLiteral("!!getChatHistoryWidget()"), getChatHistoryWidget() != nullptr);
    inspect->addMember(QStringLiteral("m_last_tray_icon"), m_last_tray_icon);
}

Gui* gui()
{
    // The initialiser runs on the first call only, and later calls return the same pointer.
    // Nothing that the Gui constructor runs may call gui(), since entering the initialisation of a
    // static again before it ends is undefined. Registration with the visual debugger happens
    // here, so a window made directly is not registered.
    static Gui* const one = [] {
        auto* made = new Gui;
        QtUtils::visualDebuggerAddStaticRoot(made);
        return made;
    }();
    return one;
}

}  // namespace KvoTovani
