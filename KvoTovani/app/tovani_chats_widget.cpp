#include "app/tovani_chats_widget.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tab_bar.h"
#include "app/tovani_gui.h"
#include "app/tovani_select.h"
#include "model/tovani_chat_roster.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_view_changes.h"
#include "model/tovani_waiting_lines.h"

#include "core/qtutils_strings.h"
#include "core/qtutils_text_bounds.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_typing_pause.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QEvent>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <memory>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

const QString dataName = QStringLiteral("KvoTovani::ChatWidgetData");

// The layout gate's key of a chat: its lines and what follows them keep
// their order, and only its own lines wait for one that is slow to measure.
QString gateKey(int connection, const QString& chat)
{
    return QString::number(connection) + QLatin1Char('\n') + chat;
}

}  // namespace

ChatWidgetData::ChatWidgetData(int connection, const QString& chat) : connection_id(connection), id(chat)
{
    setObjectName(dataName);
}

void ChatWidgetData::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("connection_id"), connection_id);
    inspect->addMember(QStringLiteral("id"), id);
}

ChatsWidget::ChatsWidget(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("KvoTovani::ChatsWidget"));
    setTabBar(new ChatTabBar(this));
    setMovable(true);
    setUsesScrollButtons(true);
    connect(this, &QTabWidget::currentChanged, &m_refresh, &QtUtils::ThrottledSignal::emitSignal);
    connect(&m_refresh, &QtUtils::ThrottledSignal::signal, this, &ChatsWidget::refresh);
    Connections* registry = connections();
    connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &ChatsWidget::refresh);
    connect(this, &QTabWidget::currentChanged, this, &ChatsWidget::focusInput);
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (m_draftHolder)
            draftChanged();
        // The chat in view measures its lines first among lines alike.
        const ChatWidgetData* current = currentData();
        layoutGate().setInFront(current ? gateKey(current->connection_id, current->id) : QString());
    });
    m_focusTimer.setSingleShot(true);
    m_focusTimer.setInterval(0);
    connect(&m_focusTimer, &QTimer::timeout, this, &ChatsWidget::focusRequested);
    m_turnTimer.setSingleShot(true);
    m_turnTimer.setInterval(0);
    connect(&m_turnTimer, &QTimer::timeout, this, &ChatsWidget::nextTurn);
    // The supporter's click comes after a join still to be focused.
    connect(tabBar(), &QTabBar::tabBarClicked, this, [this] {
        m_focusRequested.clear();
        m_focusWaiting.reset();
    });
    connect(registry, &Connections::chatJoined, this, &ChatsWidget::openChat);
    connect(registry, &Connections::chatJoinedBackground, this, &ChatsWidget::openChatNoFocus);
    connect(registry, &Connections::chatJoinedAlready, this, &ChatsWidget::focusJoinedChat);
    connect(registry, &Connections::chatLeft, this, &ChatsWidget::closeChat);
    connect(registry, &Connections::clearChat, this, &ChatsWidget::clearChat);
    connect(registry, &Connections::chatLine, this, &ChatsWidget::chatLine);
    connect(registry, &Connections::clientTyping, this, &ChatsWidget::clientTyping);
    connect(registry, &Connections::supporterTyping, this, &ChatsWidget::supporterTyping);
    // An untitled chat's title is translated.
    connect(QtUtils::TrEngineTranslator::get(), &QtUtils::TrEngineTranslator::retranslateUi, this,
            &ChatsWidget::showAllTabs);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("KvoTovani::ChatsWidget::close"));
    close->setIcon(QIcon(QStringLiteral(":/tovani_icons/close.png")));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &ChatsWidget::leaveCurrentChat);
    setCornerWidget(close, Qt::TopRightCorner);

    QTimer::singleShot(0, this, &ChatsWidget::init);
    m_refresh.emitSignal();
}

ChatsWidget::~ChatsWidget()
{
    releaseAll();
}

void ChatsWidget::releaseAll()
{
    for (const auto& [id, shown] : m_shown) {
        if (shown.state)
            shown.state->m_viewChanges.release(this);
    }
    m_shown.clear();
}

void ChatsWidget::showAllTabs()
{
    m_showAll = true;
    m_refresh.emitSignal();
}

void ChatsWidget::changeEvent(QEvent* event)
{
    // Every title may be translated anew, every colour follows the palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        showAllTabs();
    QTabWidget::changeEvent(event);
}

void ChatsWidget::init()
{
    if (auto* main = qobject_cast<Gui*>(window()))
        connect(&main->m_windowChanged, &QtUtils::ThrottledSignal::signal, this, &ChatsWidget::refresh);
}

ChatWidgetData* ChatsWidget::dataAt(int index) const
{
    QWidget* page = widget(index);
    return page ? page->findChild<ChatWidgetData*>(dataName, Qt::FindDirectChildrenOnly) : nullptr;
}

ChatWidgetData* ChatsWidget::currentData() const
{
    return dataAt(currentIndex());
}

int ChatsWidget::indexOf(int connection, const QString& chat) const
{
    const ChatWidgetData* chatData = m_tabs.value(connection).value(chat);
    return chatData && chatData->pane ? QTabWidget::indexOf(chatData->pane) : -1;
}

ChatWidget* ChatsWidget::paneOf(int connection, const QString& chat) const
{
    const ChatWidgetData* chatData = dataAt(indexOf(connection, chat));
    return chatData ? chatData->pane.data() : nullptr;
}

bool ChatsWidget::getFocusedChat(int& connection, QString& chat) const
{
    const ChatWidgetData* chatData = currentData();
    if (!chatData)
        return false;
    connection = chatData->connection_id;
    chat = chatData->id;
    return true;
}

bool ChatsWidget::tryLeaveCurrentChat()
{
    if (currentIndex() < 0)
        return false;
    leaveCurrentChat();
    return true;
}

QString ChatsWidget::currentText() const
{
    const ChatWidgetData* chatData = currentData();
    return chatData && chatData->pane ? chatData->pane->currentText() : QString();
}

ChatWidgetData* ChatsWidget::search(int connection, const QString& chat, Make make)
{
    if (ChatWidgetData* found = dataAt(indexOf(connection, chat)))
        return found;
    if (make == Make::Find)
        return nullptr;
    const ChatKey key{connection, chat};
    // Joins keep their order: none overtakes one still waiting.
    if (m_waiting.empty() && m_builtThisTurn < panesPerTurn)
        return build(connection, chat, make == Make::Focus);
    // A chat joined again while it waits is neither moved nor focused, as
    // an open one.
    if (m_waitingAt.contains(key))
        return nullptr;
    m_waitingAt.insert(key, m_waiting.insert(m_waiting.end(), Waiting{key, {}}));
    if (make == Make::Focus) {
        // In place of what was asked before, as for a built pane.
        m_focusRequested.clear();
        m_focusWaiting = key;
    }
    m_turnTimer.start();
    return nullptr;
}

ChatWidgetData* ChatsWidget::build(int connection, const QString& chat, bool focus)
{
    ++m_builtThisTurn;
    m_turnTimer.start();
    auto* chatData = new ChatWidgetData(connection, chat);
    auto* pane = new ChatWidget(chatData);
    chatData->pane = pane;
    addTab(pane, QStringLiteral("..."));
    chatData->setParent(pane);
    m_tabs[connection].insert(chat, chatData);
    m_unshown.append(chatData);
    connect(chatData, &QObject::destroyed, pane, &QObject::deleteLater);
    if (focus)
        focusSoon(chatData);
    return chatData;
}

void ChatsWidget::nextTurn()
{
    m_builtThisTurn = 0;
    if (m_waiting.empty())
        return;
    while (!m_waiting.empty() && m_builtThisTurn < panesPerTurn) {
        Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingAt.remove(waiting.key);
        const bool focus = m_focusWaiting == waiting.key;
        if (focus)
            m_focusWaiting.reset();
        ChatWidgetData* chatData = build(waiting.key.first, waiting.key.second, focus);
        for (const auto& arrived : waiting.arrived) {
            if (chatData->pane)
                arrived(*chatData->pane);
        }
    }
    m_refresh.emitSignal();
}

void ChatsWidget::deliver(int connection, const QString& chat, std::function<void(ChatWidget&)> arrived)
{
    layoutGate().after(gateKey(connection, chat), this,
                       [this, connection, chat, arrived = std::move(arrived)]() mutable {
                           deliverNow(connection, chat, std::move(arrived));
                       });
}

void ChatsWidget::deliverNow(int connection, const QString& chat, std::function<void(ChatWidget&)> arrived)
{
    if (ChatWidget* pane = paneOf(connection, chat)) {
        arrived(*pane);
        return;
    }
    const auto waiting = m_waitingAt.constFind(ChatKey{connection, chat});
    if (waiting != m_waitingAt.cend())
        (*waiting)->arrived.push_back(std::move(arrived));
}

void ChatsWidget::focusSoon(ChatWidgetData* chatData)
{
    m_focusRequested = chatData;
    m_focusTimer.start();
}

void ChatsWidget::focusRequested()
{
    // One wait for the pause serves every join until then: it focuses the
    // chat asked for last, so joins a server sends while the supporter types
    // queue nothing more.
    if (!m_focusRequested || m_focusAtPause)
        return;
    if (m_draftHolder && m_focusRequested->pane != m_draftHolder) {
        // It waits for the same draft.
        holdFocus(*m_draftHolder, *m_focusRequested);
        return;
    }
    m_focusAtPause = true;
    // Any focus given meanwhile (a click, a command) drops the request.
    QtUtils::runAtTypingPause(this, [this] {
        m_focusAtPause = false;
        ChatWidgetData* chatData = m_focusRequested;
        if (!chatData)
            return;
        if (ChatWidget* pane = draftInTheWay(*chatData))
            holdFocus(*pane, *chatData);
        else
            focusChatTab(QTabWidget::indexOf(chatData->pane));
    });
}

ChatWidget* ChatsWidget::draftInTheWay(const ChatWidgetData& chatData) const
{
    const ChatWidgetData* current = currentData();
    ChatWidget* pane = current ? current->pane.data() : nullptr;
    if (!pane || pane == chatData.pane)
        return nullptr;
    // Where the keys go once the window is in front again.
    const QWidget* keys = window()->focusWidget();
    return keys && (keys == pane || pane->isAncestorOf(keys)) && ChatWidget::holdsDraft(keys) ? pane : nullptr;
}

void ChatsWidget::holdFocus(ChatWidget& pane, const ChatWidgetData& chatData)
{
    connections()->markChatUnseen(chatData.connection_id, chatData.id);
    if (m_draftHolder == &pane)
        return;
    disconnect(m_draftWatch);
    m_draftHolder = &pane;
    m_draftWatch = connect(pane.input(), &QLineEdit::textChanged, this, &ChatsWidget::draftChanged);
}

void ChatsWidget::draftChanged()
{
    const ChatWidgetData* current = currentData();
    if (m_draftHolder && current && current->pane == m_draftHolder && m_draftHolder->anyCurrentText())
        return;
    disconnect(m_draftWatch);
    m_draftHolder.clear();
    focusRequested();
}

void ChatsWidget::focusJoinedChat(int connection, const QString& chat)
{
    ChatKey key{connection, chat};
    if (m_waitingAt.contains(key)) {
        m_focusRequested.clear();
        m_focusWaiting = std::move(key);
        return;
    }
    if (ChatWidgetData* chatData = dataAt(indexOf(connection, chat))) {
        m_focusWaiting.reset();
        focusSoon(chatData);
    }
}

void ChatsWidget::openChat(int connection, QString chat)
{
    search(connection, chat, Make::Focus);
}

void ChatsWidget::openChatNoFocus(int connection, QString chat)
{
    search(connection, chat, Make::NoFocus);
}

void ChatsWidget::focusChat(int connection, QString chat)
{
    ChatKey key{connection, std::move(chat)};
    if (m_waitingAt.contains(key)) {
        m_focusRequested.clear();
        m_focusWaiting = std::move(key);
        return;
    }
    focusChatTab(indexOf(connection, key.second));
}

void ChatsWidget::focusChatTab(int index)
{
    if (index < 0)
        return;
    m_focusRequested.clear();
    m_focusWaiting.reset();
    setCurrentIndex(index);
    focusInput(index);
}

void ChatsWidget::focusInput(int index)
{
    const ChatWidgetData* chatData = dataAt(index);
    if (chatData && chatData->pane)
        chatData->pane->focusInput();
}

void ChatsWidget::removeChatTab(int index)
{
    if (index < 0 || index >= count())
        return;
    ChatWidgetData* chatData = dataAt(index);
    // Its lines not yet shown are measured for nobody, and other chats'
    // lines would wait for the workers behind them.
    layoutGate().forget(gateKey(chatData->connection_id, chatData->id));
    const auto tabs = m_tabs.find(chatData->connection_id);
    if (tabs != m_tabs.end()) {
        tabs->remove(chatData->id);
        if (tabs->isEmpty())
            m_tabs.erase(tabs);
    }
    chatData->deleteLater();
    removeTab(index);
    m_refresh.emitSignal();
}

void ChatsWidget::closeChat(int connection, QString chat)
{
    const ChatKey key{connection, std::move(chat)};
    if (const auto waiting = m_waitingAt.constFind(key); waiting != m_waitingAt.cend()) {
        layoutGate().forget(gateKey(connection, key.second));
        m_waiting.erase(*waiting);
        m_waitingAt.erase(waiting);
        if (m_focusWaiting == key)
            m_focusWaiting.reset();
        return;
    }
    const int index = indexOf(connection, key.second);
    if (index >= 0 && dataAt(index))
        removeChatTab(index);
}

void ChatsWidget::chatLine(int connection, QString chat, QDateTime time, QString html, QString sender, int)
{
    // A chat neither built nor waiting takes nothing: not measured either.
    if (!paneOf(connection, chat) && !m_waitingAt.contains(ChatKey{connection, chat}))
        return;
    // Measured off the window's thread before any pane lays it out; a
    // plainly cheap line is timed by its pane instead.
    LayoutWidths widths = chatLineWidths(font());
    widths.timedWhereShown = true;
    // Counted in its connection's ledger while it waits, and the
    // connection's batches wait while too much does. A chat past its share
    // of that has its further long lines shown in their plainest form at
    // once, rather than waiting for a worker behind its other lines, so that
    // one chat's lines never hold the batches that bring the others'. A
    // short line is measured in a moment and keeps its form.
    std::shared_ptr<WaitingLines::Line> queued;
    std::shared_ptr<WaitingLines> waiting;
    if (const ConnectionState* state = connections()->connection_state(connection)) {
        waiting = state->m_waitingLines;
        if (html.size() > plainPieceLength && waiting->overShare(chat))
            html = plainestHtml(html, widths);
        queued = WaitingLines::hold(waiting, chat, html);
    }
    layoutGate().submit(
        gateKey(connection, chat), std::move(html), widths, this,
        [this, connection, chat, time = std::move(time), sender = std::move(sender), queued = std::move(queued),
         waiting = std::move(waiting)](const GatedHtml& gated) {
            if (queued)
                queued->release();
            // The lines of the chat still waiting would fill its transcript
            // on their own: this one, and every line shown before it, would
            // leave as they came. It is left out unseen, without its layout.
            if (waiting && waiting->fillADocument(chat)) {
                deliverNow(connection, chat, [sender](ChatWidget& pane) {
                    pane.transcript()->leaveOutOlderLines();
                    pane.endTyping(sender);
                });
                return;
            }
            // Kept by value: a pane not built yet takes it later. The
            // registry's lines come within the chat line bounds, and the
            // gate keeps them within.
            deliverNow(connection, chat,
                       [time, sender, html = gated.html,
                        shownNs = gated.measured ? gated.cost.shownNs() : qint64(-1)](ChatWidget& pane) {
                           pane.addLine(time, html, shownNs, LineHtml::WithinBounds);
                           pane.endTyping(sender);
                       });
        });
}

void ChatsWidget::clearChat(int connection, QString chat)
{
    deliver(connection, chat, [](ChatWidget& pane) { pane.clear(); });
}

void ChatsWidget::typing(bool supporter, int connection, QString chat, QString who, QString text)
{
    const ConnectionState* state = connections()->connection_state(connection);
    QString name;
    std::shared_ptr<WaitingLines::Line> queued;
    if (state) {
        name = supporter ? state->userName(who) : state->clientName(who);
        queued = WaitingLines::holdNotice(state->m_waitingLines, chat, text);
    }
    // A notice is a state: only the newest of each person waits behind the
    // chat's lines, counted with them.
    const QString tag = (supporter ? QStringLiteral("supporter ") : QStringLiteral("client ")) + who;
    layoutGate().replaceStep(gateKey(connection, chat), tag, this,
                             [this, connection, chat, who = std::move(who), name = std::move(name),
                              text = std::move(text), queued = std::move(queued)] {
                                 if (queued)
                                     queued->release();
                                 deliverNow(connection, chat,
                                            [who, name, text](ChatWidget& pane) { pane.showTyping(who, name, text); });
                             });
}

void ChatsWidget::clientTyping(int connection, QString chat, QString client, QString text)
{
    typing(false, connection, std::move(chat), std::move(client), std::move(text));
}

void ChatsWidget::supporterTyping(int connection, QString chat, QString supporter, QString text)
{
    typing(true, connection, std::move(chat), std::move(supporter), std::move(text));
}

void ChatsWidget::leaveCurrentChat()
{
    int connection = -1;
    QString chat;
    if (getFocusedChat(connection, chat))
        connections()->leaveChat(connection, chat);
}

void ChatsWidget::refresh()
{
    int connection = -1;
    QString chat;
    const bool focused = getFocusedChat(connection, chat);
    if (focused && QtUtils::isInFront(window()))
        connections()->chatWasSeen(connection, chat);
    if (std::exchange(m_showAll, false))
        releaseAll();
    // A connection without tabs is read no more; should it get tabs again,
    // they are all worked out then.
    for (auto shown = m_shown.begin(); shown != m_shown.end();) {
        if (m_tabs.contains(shown->first)) {
            ++shown;
            continue;
        }
        if (shown->second.state)
            shown->second.state->m_viewChanges.release(this);
        shown = m_shown.erase(shown);
    }
    for (const int id : m_tabs.keys())
        refreshConnection(id);
    for (const QPointer<ChatWidgetData>& chatData : std::exchange(m_unshown, {})) {
        const auto shown = chatData ? m_shown.find(chatData->connection_id) : m_shown.end();
        if (shown != m_shown.end() && shown->second.state && shown->second.roster)
            showChat(QTabWidget::indexOf(chatData->pane), *chatData, *shown->second.state, *shown->second.roster);
    }
    const QString key = focused ? QStringLiteral("%1:%2").arg(connection).arg(chat) : QString();
    if (key == m_last_focus)
        return;
    if (focused)
        select()->select(this, Select::Type::OpenChat, connection, chat);
    m_last_focus = key;
    emit chatFocusChanged();
    m_refresh.emitSignal();
}

void ChatsWidget::refreshConnection(int connection)
{
    ConnectionState* state = connections()->connection_state(connection);
    Shown& shown = m_shown[connection];
    if (shown.state && shown.state != state)
        shown.state->m_viewChanges.release(this);
    // Tabs whose connection has no model keep their look.
    if (!state) {
        m_shown.erase(connection);
        return;
    }
    std::vector<ViewChanges::Record> records;
    const bool known = shown.state == state && shown.roster && state->m_viewChanges.since(shown.position, records);
    if (known) {
        QSet<QString> chats;
        for (const ViewChanges::Record& record : records) {
            if (record.kind == ViewChanges::Kind::Client)
                shown.roster->updateClient(record.id);
            else if (record.kind == ViewChanges::Kind::Chat)
                chats.insert(record.id);
        }
        const QHash<QString, QPointer<ChatWidgetData>>& tabs = m_tabs.value(connection);
        for (const QString& chat : std::as_const(chats)) {
            const ChatWidgetData* chatData = tabs.value(chat);
            if (chatData && chatData->pane)
                showChat(QTabWidget::indexOf(chatData->pane), *chatData, *state, *shown.roster);
        }
    } else {
        // One roster for all the connection's tabs, kept for the next
        // refreshes: each title needs its chat's members, and a chat's own
        // lookup scans every client.
        shown.state = state;
        shown.roster.emplace(*state);
        for (int index = 0; index < count(); ++index) {
            const ChatWidgetData* chatData = dataAt(index);
            if (chatData && chatData->connection_id == connection)
                showChat(index, *chatData, *state, *shown.roster);
        }
    }
    shown.position = state->m_viewChanges.end();
    state->m_viewChanges.hold(this, shown.position);
}

void ChatsWidget::showChat(int index, const ChatWidgetData& chatData, const ConnectionState& state,
                           const ChatRoster& roster)
{
    if (index < 0)
        return;
    ++m_tabsLookedAt;
    QString title;
    QIcon icon;
    QColor color;
    state.getChatData(metaObject()->className(), chatData.id, title, &icon, &color, nullptr, &roster);
    showTab(index, QtUtils::buttonEscape(QtUtils::shownText(title)), icon, color);
}

void ChatsWidget::showTab(int index, const QString& text, const QIcon& icon, const QColor& color)
{
    // Each setter lays the whole tab bar out again, even for the same value:
    // with many chats open, setting every tab at every change of the model
    // would hold the window for seconds.
    if (tabText(index) != text)
        setTabText(index, text);
    if (tabIcon(index).cacheKey() != icon.cacheKey())
        setTabIcon(index, icon);
    if (tabBar()->tabTextColor(index) != color)
        tabBar()->setTabTextColor(index, color);
}

void ChatsWidget::moveCurrentTab(int how)
{
    const int current = currentIndex();
    const int last = count() - 1;
    if (current < 0)
        return;
    int place = -1;
    if (how == -2 && current > 0)
        place = 0;
    else if (how == -1 && current > 0)
        place = current - 1;
    else if (how == 1 && current < last)
        place = current + 1;
    else if (how == 2 && current < last)
        place = last;
    if (place < 0)
        return;
    QWidget* page = widget(current);
    const QString label = tabText(current);
    removeTab(current);
    const int moved = insertTab(place, page, label);
    if (ChatWidgetData* chatData = dataAt(moved))
        m_unshown.append(chatData);
    focusChatTab(moved);
}

void ChatsWidget::setTextAndFocus(QString text)
{
    const ChatWidgetData* chatData = currentData();
    if (!chatData || !chatData->pane)
        return;
    chatData->pane->setText(text);
    chatData->pane->focusInput();
}

void ChatsWidget::insertTextAndFocus(QString text)
{
    const ChatWidgetData* chatData = currentData();
    if (!chatData || !chatData->pane)
        return;
    chatData->pane->insertText(text);
    chatData->pane->focusInput();
}

void ChatsWidget::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("count()"), count());
    inspect->addMember(QStringLiteral("m_last_focus"), m_last_focus);
    inspect->addMember(QStringLiteral("currentText()"), currentText());
    int connection = -1;
    QString chat;
    inspect->addMember(QStringLiteral("getFocusedChat(getFocusedChat_connid, getFocusedChat_id)"),
                       getFocusedChat(connection, chat));
    inspect->addMember(QStringLiteral("getFocusedChat_connid"), connection);
    inspect->addMember(QStringLiteral("getFocusedChat_id"), chat);
    bool user = false;
    inspect->addMember(
        QStringLiteral(
            "connections()->chatHistoryName(getFocusedChat_connid, getFocusedChat_id, &chatHistoryName_user)"),
        connections()->chatHistoryName(connection, chat, &user));
    inspect->addMember(QStringLiteral("chatHistoryName_user"), user);
}

}  // namespace KvoTovani
