/*
 * Fetches the list of past chats of one connection, shows it oldest first and searches it by
 * words. retrieve() empties the caches and asks for the list; receivedChats() sorts the records
 * into m_chats_by_time, and a chat's position there, its slot, is what the word index and the
 * model's rows refer to. refresh() is the hub: signals reach it mostly through throttles, and it
 * updates the controls, fetches missing texts in batches while there are search words, and calls
 * refresh_model() when m_rebuild is set. Texts pass through a ChatTextRequest and m_slices to
 * textReady(), which caches and indexes them.
 */
#include "app/tovani_chat_history.h"

#include "ui_tovani_chat_history.h"

#include "app/tovani_chat_dump.h"
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_text_request.h"
#include "app/tovani_chat_text_slices.h"
#include "app/tovani_select.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"
#include "model/tovani_limits.h"
#include "model/tovani_request.h"

#include "core/qtutils_model.h"
#include "core/qtutils_noneditable_model.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_persistent.h"
#include "widgets/qtutils_timerange.h"
#include "widgets/qtutils_tool_buttons.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QLocale>
#include <QtCore/QMetaMethod>
#include <QtCore/QTimer>
#include <QtCore5Compat/QRegExp>
#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

using Record = QMap<QString, QString>;

// Texts one pass of refresh() asks for. The next pass asks again only when none of them is running
// or being handled, so 25 chats without a text take three passes: 10, 10 and 5.
constexpr int textBatch = 10;

// The two references hold a past chat only when the result is true; callers must not use them
// otherwise.
bool pastChatSelected(int& connection, QString& chat)
{
    Select::Type type = Select::Type::Supporter;
    return select()->getSelection(type, connection, chat) && type == Select::Type::PastChat;
}

// Room in the time column for a date and time beside the row's icon, until
// the widths the supporter chose are restored over it. The sample has wide
// digits.
int timeColumnWidth(const QTreeView& list)
{
    const QString sample = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    const int icon = list.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list);
    // The indentation counts because the first column of a tree view also holds the space for its
    // branches.
    return list.fontMetrics().horizontalAdvance(sample) + 2 * icon + list.indentation();
}

// Despite the name this finds a word inside a longer one too: "ann" is found in "Joanna".
bool containsWord(const QString& text, const QString& word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

// A chat with a client, not a private chat among supporters.
bool isClientChat(const Record& record)
{
    return !record.value(QStringLiteral("is_client")).isEmpty();
}

// Sets the text of one cell only when it differs, so an unchanged row does
// not tell the views it changed.
void setCell(QAbstractItemModel* model, int row, int column, const QString& text)
{
    const QModelIndex index = model->index(row, column);
    if (index.data(Qt::DisplayRole).toString() != text)
        model->setData(index, text, Qt::DisplayRole);
}

}  // namespace

QStringList chatSearchWords(const QString& text)
{
    // Splits at each run of characters that are neither letters, digits nor underscores:
    // "ann@shop, hi" gives "ann", "shop" and "hi". Text of punctuation alone gives an empty list,
    // which the callers treat as no search at all.
    return QRegExp(QStringLiteral("\\W+"), Qt::CaseSensitive, QRegExp::RegExp).splitString(text, Qt::SkipEmptyParts);
}

// Reads the times once, since a sort compares each chat many times. A missing or unreadable
// "createdTime" becomes 0 and so sorts before every positive time.
SortChatsByTime::SortChatsByTime(const QMap<QString, Record>& records)
{
    m_times.reserve(records.size());
    for (auto it = records.constBegin(); it != records.constEnd(); ++it)
        m_times.insert(it.key(), it.value().value(QStringLiteral("createdTime")).toLongLong());
}

bool SortChatsByTime::operator()(const QString& left, const QString& right) const
{
    const qint64 leftTime = m_times.value(left);
    const qint64 rightTime = m_times.value(right);
    // Equal times fall back to the chat ids, so two chats of the same second keep one order each
    // time the list is sorted.
    return leftTime != rightTime ? leftTime < rightTime : left < right;
}

// Builds the panel and wires it up. retranslateUi() uses the model, the actions and the chat
// button without a check, so all of them must exist before anything can call it; the translateUi()
// calls therefore stand at the end.
ChatHistoryWidget::ChatHistoryWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui_TovaniChatHistory>()),
      m_words(protocolLimits().historyIndexBytes)
{
    setObjectName(QStringLiteral("KvoTovani::ChatHistoryWidget"));
    m_ui->setupUi(this);
    // Typing has a throttle of its own, so its rate is set apart from that of the other triggers,
    // though both lead to refresh().
    connect(&m_searchThrottle, &QtUtils::ThrottledSignal::signal, this, &ChatHistoryWidget::refresh);
    connect(&m_refreshThrottle, &QtUtils::ThrottledSignal::signal, this, &ChatHistoryWidget::refresh);
    connect(&m_retrieveThrottle, &QtUtils::ThrottledSignal::signal, this, &ChatHistoryWidget::retrieve);
    connect(m_ui->searchInput, &QLineEdit::textChanged, &m_searchThrottle, &QtUtils::ThrottledSignal::emitSignal);
    m_pacing.setSingleShot(true);
    // When the wait after a list request is over, a refresh enables the retrieve button again. If
    // retrieve() was called during the wait it runs now, once however often it was called, because
    // the exchange clears the flag.
    connect(&m_pacing, &QTimer::timeout, this, [this] {
        m_refreshThrottle.emitSignal();
        if (std::exchange(m_retrieveWhenPaced, false))
            m_retrieveThrottle.emitSignal();
    });
    m_slices = new ChatTextSlices(this);
    connect(m_slices, &ChatTextSlices::ready, this, &ChatHistoryWidget::textReady);

    // refresh() fills this model with one row per connection; the id under Qt::UserRole is what
    // selected_connection() and chatHistory() look for.
    m_ui->connection->setModel(new QtUtils::NonEditableModel(this));
    m_model = new ChatHistoryModel(this);
    m_ui->chatList->setModel(m_model);
    // Every row is one line beside an icon: the view then measures one row,
    // not each of thousands, to lay out and scroll the list.
    m_ui->chatList->setUniformRowHeights(true);
    m_ui->chatList->setObjectName(QStringLiteral("KvoTovani::ChatHistoryWidget::chatList"));
    m_ui->chatList->header()->setStretchLastSection(false);
    m_ui->chatList->header()->resizeSection(0, timeColumnWidth(*m_ui->chatList));

    m_joinAction = new QAction(rowIcon(":/tovani_icons/chat.png"), QString(), this);
    m_saveAction = new QAction(rowIcon(":/tovani_icons/file.png"), QString(), this);
    m_emailAction = new QAction(rowIcon(":/tovani_icons/mail.png"), QString(), this);
    auto* actionsMenu = new QMenu(this);
    actionsMenu->addAction(m_joinAction);
    actionsMenu->addAction(m_saveAction);
    actionsMenu->addAction(m_emailAction);
    m_actionsButton = new QToolButton;
    QtUtils::flatMenuToolButton(m_actionsButton, actionsMenu, QString(), rowIcon(":/tovani_icons/chat.png"));
    m_actionsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button was made without a parent; the layout places it in the widget it manages, which
    // then owns it.
    m_ui->buttonsLayout->insertWidget(0, m_actionsButton);

    m_showPrivate = new QAction(this);
    m_showPrivate->setCheckable(true);
    auto* optionsMenu = new QMenu(this);
    optionsMenu->addAction(m_showPrivate);
    m_ui->options->setMenu(optionsMenu);
    m_deleteAction = new QAction(this);
    m_ui->chatList->addAction(m_deleteAction);
    // With this policy the view's context menu consists of the actions added to the view, here the
    // delete action.
    m_ui->chatList->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(m_ui->retrieve, &QPushButton::clicked, this, &ChatHistoryWidget::retrieveClicked);
    // Connected straight to refresh(), since this source is a ThrottledSignal already; the plain
    // signals below go through m_refreshThrottle.
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &ChatHistoryWidget::refresh);
    connect(m_ui->connection, &QComboBox::currentIndexChanged, &m_refreshThrottle,
            &QtUtils::ThrottledSignal::emitSignal);
    connect(select(), &Select::changed, &m_refreshThrottle, &QtUtils::ThrottledSignal::emitSignal);
    // The selection model was made by setModel() above. Another setModel() call would make a new
    // one, and selected() would no longer hear of changes until it was connected again.
    connect(m_ui->chatList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ChatHistoryWidget::selected);
    connect(m_ui->chatList, &QTreeView::activated, this, &ChatHistoryWidget::activated);
    connect(select(), &Select::deselectExcept, this, &ChatHistoryWidget::deselectExcept);
    connect(m_ui->chatInfo, &QToolButton::clicked, this, &ChatHistoryWidget::actionChatInfo);
    connect(m_ui->clearSearch, &QPushButton::clicked, this, &ChatHistoryWidget::clearSearch);
    connect(m_deleteAction, &QAction::triggered, this, &ChatHistoryWidget::deleteChat);
    // Goes to refreshModel() rather than refresh(), which on its own rebuilds the rows only when
    // the search words changed.
    connect(m_showPrivate, &QAction::toggled, this, &ChatHistoryWidget::refreshModel);
    connect(m_joinAction, &QAction::triggered, this, &ChatHistoryWidget::actionChat);
    connect(m_saveAction, &QAction::triggered, this, &ChatHistoryWidget::actionSave);
    connect(m_emailAction, &QAction::triggered, this, &ChatHistoryWidget::actionEmail);

    // Outside "Custom" the two editors and their labels are hidden, not
    // merely disabled: the range label shows the range a preset stands for
    // in one line, and the panel fits under the chats on a small screen.
    m_timeRange = new QtUtils::TimeRange("KvoTovani::ChatHistoryWidget", m_ui->timeRange, m_ui->createdFrom,
                                         m_ui->createdTo, true);
    connect(m_timeRange, &QtUtils::TimeRange::updateGui, &m_refreshThrottle, &QtUtils::ThrottledSignal::emitSignal);
    connect(m_timeRange, &QtUtils::TimeRange::selectionChanged, this, &ChatHistoryWidget::timeRangeChanged);
    m_timeRange->addLabel(m_ui->createdFromLabel, false);
    m_timeRange->addLabel(m_ui->createdToLabel, false);
    m_timeRange->addLabel(m_ui->timeRangeLabel, true);

    QtUtils::persistentState(m_ui->chatList);
    m_refreshThrottle.emitSignal();
    QtUtils::TrEngineTranslator::translateUi(this, true);
    QtUtils::TrEngineTranslator::translateUi(m_timeRange, true);
}

ChatHistoryWidget::~ChatHistoryWidget()
{
    // The children outlive this class's part of the object: nothing they
    // emit while Qt deletes them may reach its slots.
    m_ui->chatList->selectionModel()->disconnect(this);
    m_slices->disconnect(this);
    for (const QPointer<QObject>& relay : std::as_const(m_text_requests)) {
        if (relay)
            relay->disconnect(this);
    }
}

// The connection chosen in the box, or 0 when there is none. It may differ from m_list_connection,
// the one the shown list was fetched for, from the moment the supporter picks another until the
// next retrieve().
int ChatHistoryWidget::selected_connection() const
{
    const int row = m_ui->connection->currentIndex();
    if (row < 0)
        return 0;
    return m_ui->connection->itemData(row, Qt::UserRole).toInt();
}

// Texts that have arrived but are still being handled by m_slices count as running: they are not
// in the cache yet, so refresh() would otherwise ask for them a second time.
bool ChatHistoryWidget::textRequestsRunning() const
{
    return m_slices->waiting() ||
        std::any_of(m_text_requests.cbegin(), m_text_requests.cend(),
                    [](const QPointer<QObject>& relay) { return !relay.isNull(); });
}

// Starts a new list, if need be in several calls: one cancels what is running, a later one finds
// the pacing timer active and only leaves a note, and the one after the timer clears the caches
// and sends the request.
void ChatHistoryWidget::retrieve()
{
    // Cancelled requests must be gone before the next one starts: their end
    // starts the pacing timer. Lines still handled belong to the old list.
    m_slices->clear();
    bool cancelled = false;
    if (m_historyRequest) {
        // deleteLater() takes effect only from the event loop, so this call cannot go on. It asks
        // for another retrieve() below and returns.
        m_historyRequest->deleteLater();
        cancelled = true;
    }
    for (const QPointer<QObject>& relay : std::as_const(m_text_requests)) {
        if (relay) {
            // Deleting the relay is enough to cancel a text: getChatText() ties the request's end
            // to the relay's.
            relay->deleteLater();
            cancelled = true;
        }
    }
    if (cancelled) {
        m_retrieveThrottle.emitSignal();
        return;
    }
    if (m_pacing.isActive()) {
        m_retrieveWhenPaced = true;
        return;
    }

    // The model was given pointers to the records in m_chat_list_cache, so it is emptied before
    // the records go.
    m_model->setChats({});
    m_chat_list_cache.clear();
    m_chats_by_time.clear();
    m_chat_text_cache.clear();
    m_chat_plain_cache.clear();
    m_slot_of_chat.clear();
    m_words.clear();
    m_textless = 0;
    // From here on the list, the texts and the selection belong to this connection, whatever the
    // box shows later.
    m_list_connection = selected_connection();
    const ConnectionState* state = connections()->connection_state(m_list_connection);
    // Both shares book on the ledger of the list's connection. Without a connection state the
    // ledger is null, and receivedChats() and textReady() then store without asking for room.
    m_listShare = LedgerShare(state ? state->m_ledger : nullptr);
    m_textShare = LedgerShare(state ? state->m_ledger : nullptr);

    QDateTime from;
    QDateTime to;
    m_timeRange->get(from, to);
    // The result is null when no request could be started; the list then simply stays empty.
    if (auto* request = qobject_cast<Request*>(connections()->chatHistory(m_list_connection, from, to))) {
        m_historyRequest = request;
        // refresh() disables the whole panel while the request exists, so its end, with data or
        // without, must lead to another refresh.
        connect(request, &QObject::destroyed, &m_refreshThrottle, &QtUtils::ThrottledSignal::emitSignal);
        connect(request, &Request::data, this, &ChatHistoryWidget::receivedChats);
        // The wait counts from the end of the request, not from its start. The timer is also the
        // connection's context, so the lambda cannot run once the timer is destroyed.
        connect(request, &QObject::destroyed, &m_pacing, [this] { m_pacing.start(m_spacing); });
    }
    m_rebuild = true;
    m_refreshThrottle.emitSignal();
}

void ChatHistoryWidget::setRetrievalSpacing(std::chrono::milliseconds spacing)
{
    // A wait already running starts over with the new length instead of being shortened: 3 seconds
    // into a wait of 5, a spacing of 1 second ends it 1 second from now.
    m_spacing = spacing;
    if (m_pacing.isActive())
        m_pacing.start(spacing);
}

void ChatHistoryWidget::retrieveClicked()
{
    // Comes before the retrieval, which reads the range with get().
    m_timeRange->refresh();
    m_retrieveThrottle.emitSignal();
}

// Replaces the list with the reply. The record pointers in m_chats_by_time, the slots, the word
// index and m_textless all derive from m_chat_list_cache, so they are made again together and in
// this order.
void ChatHistoryWidget::receivedChats(QVariant reply)
{
    m_model->setChats({});
    m_chat_list_cache.clear();
    // The old list is taken off the ledger first, which is why admits() is asked about growth from
    // 0 below.
    m_listShare.set(0);
    QList<Record> records;
    QtUtils_unmakeQVariant(records, reply);
    qint64 bytes = 0;
    for (const Record& record : std::as_const(records))
        bytes += storedBytes(record);
    // A list that does not fit is refused whole, not cut short: with no records left, the rest of
    // the method leaves an empty list.
    if (ByteLedger* ledger = m_listShare.ledger(); ledger && !ledger->admits(0, bytes))
        records.clear();
    for (const Record& record : std::as_const(records)) {
        const QString chat = record.value(QStringLiteral("httpSid"));
        // A record without an id is skipped, and of two records with the same id the first one
        // stays.
        if (!chat.isEmpty() && !m_chat_list_cache.contains(chat))
            m_chat_list_cache.insert(chat, record);
    }
    m_listShare.set(records.isEmpty() ? 0 : bytes);
    QStringList chats = m_chat_list_cache.keys();
    std::sort(chats.begin(), chats.end(), SortChatsByTime(m_chat_list_cache));
    m_chats_by_time.clear();
    m_chats_by_time.reserve(chats.size());
    for (const QString& chat : std::as_const(chats)) {
        // constFind() does not detach the map, so the address taken here is that of the stored
        // record. It holds only until the map is changed, so no code may insert or remove records
        // without making m_chats_by_time again.
        const Record& record = *m_chat_list_cache.constFind(chat);
        m_chats_by_time.append({chat, &record, isClientChat(record)});
    }
    m_model->setChats(m_chats_by_time);
    m_slot_of_chat.clear();
    m_words.clear();
    // Slot 0 is the oldest chat. Because slots follow time, ascending slot numbers anywhere below
    // mean oldest first.
    for (int slot = 0; slot < m_chats_by_time.size(); ++slot) {
        m_slot_of_chat.insert(m_chats_by_time.at(slot).chat, slot);
        indexChat(m_chats_by_time.at(slot).chat);
    }
    countTextless();
    m_rebuild = true;
    m_refreshThrottle.emitSignal();
}

void ChatHistoryWidget::receivedText(QString chat, QVariant reply)
{
    takeText(chat, reply, nullptr);
}

// The text is not cached here: m_slices works through the lines and passes them on, with their
// plain form, by its ready signal to textReady().
void ChatHistoryWidget::takeText(const QString& chat, const QVariant& reply, ChatTextRequest* relay)
{
    QList<Record> lines;
    QtUtils_unmakeQVariant(lines, reply);
    m_slices->add(chat, std::move(lines), relay);
}

// Caches a text and its plain lines, replacing any the chat had, and lets the search see it.
void ChatHistoryWidget::textReady(QString chat, QList<Record> lines, QStringList plain)
{
    // The ledger is asked about the change, not the total: a text of 1000 bytes in place of one of
    // 400 books 600 more.
    const qint64 before = cachedTextBytes(chat);
    qint64 after = storedBytes(chat) + storedBytes(plain);
    for (const Record& line : std::as_const(lines))
        after += storedBytes(line);
    if (ByteLedger* ledger = m_textShare.ledger(); ledger && !ledger->admits(before, after)) {
        // Leaves an empty text in the cache, so the search counts the chat as fetched and does not
        // ask for the same oversized text again and again.
        textError(chat);
        return;
    }
    // m_textless counts the listed chats with no cached text, so only a chat's first text lowers
    // it. The test must come before the insert, which would make it false.
    if (!m_chat_text_cache.contains(chat) && m_chat_list_cache.contains(chat))
        --m_textless;
    m_chat_text_cache.insert(chat, lines);
    m_chat_plain_cache.insert(chat, plain);
    m_textShare.add(after - before);
    indexChat(chat);
    m_rebuild = true;
    m_refreshThrottle.emitSignal();
}

// Sums the same parts as textReady() does for a new text: the id, the plain lines and the records.
// A chat with nothing cached gives 0.
qint64 ChatHistoryWidget::cachedTextBytes(const QString& chat) const
{
    const auto cached = m_chat_text_cache.constFind(chat);
    if (cached == m_chat_text_cache.constEnd())
        return 0;
    qint64 bytes = storedBytes(chat) + storedBytes(m_chat_plain_cache.value(chat));
    for (const Record& line : cached.value())
        bytes += storedBytes(line);
    return bytes;
}

// Stores an empty text for a chat whose text failed or was refused. Without that entry the chat
// would stay textless, and refresh() would keep asking for it while there are search words.
void ChatHistoryWidget::textError(QString chat)
{
    // Lines of this chat still being handled must not arrive later and replace the empty entry.
    m_slices->drop(chat);
    if (!m_chat_text_cache.contains(chat) && m_chat_list_cache.contains(chat))
        --m_textless;
    m_textShare.add(-cachedTextBytes(chat));
    m_chat_text_cache.insert(chat, {});
    m_chat_plain_cache.insert(chat, {});
    indexChat(chat);
    m_rebuild = true;
    m_refreshThrottle.emitSignal();
}

void ChatHistoryWidget::removeTextRequest(QObject* request)
{
    // Relays deleted meanwhile are null here and go too. The refresh that follows may start the
    // next batch.
    m_text_requests.removeIf([request](const QPointer<QObject>& relay) { return relay.isNull() || relay == request; });
    m_refreshThrottle.emitSignal();
}

void ChatHistoryWidget::clearSearch()
{
    m_ui->searchInput->clear();
    m_refreshThrottle.emitSignal();
}

// Knows only the chats of the current list. The record may be null when the caller just wants to
// know whether the chat is listed.
bool ChatHistoryWidget::getChatMetaData(int connection, const QString& chat, Record* record)
{
    if (connection != m_list_connection || !m_chat_list_cache.contains(chat))
        return false;
    if (record)
        *record = m_chat_list_cache.value(chat);
    return true;
}

// Returns true only when the text is cached and copied out. False means either that a request was
// started or that none could be. The slot, named by its signature without the SLOT() mark, brings
// no text: it runs after the request has ended, well or not, and the receiver then calls again to
// read the cache.
bool ChatHistoryWidget::getChatText(int connection, const QString& chat, QList<Record>* lines, QObject* receiver,
                                    const char* slot)
{
    if (connection != m_list_connection)
        return false;
    const auto cached = m_chat_text_cache.constFind(chat);
    if (cached != m_chat_text_cache.constEnd()) {
        if (lines)
            *lines = cached.value();
        return true;
    }
    if (!receiver || !slot)
        return false;
    const int index = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slot).constData());
    if (index < 0) {
        qDebug() << "Chat text not fetched, the receiver has no" << slot;
        return false;
    }
    auto* request = qobject_cast<Request*>(connections()->chatText(m_list_connection, chat));
    if (!request)
        return false;
    auto* relay = new ChatTextRequest(chat, this);
    m_text_requests << relay;
    // The two objects end together: the request's end is reported to the relay, and the relay's
    // end deletes the request.
    connect(request, &QObject::destroyed, relay, &ChatTextRequest::requestEnded);
    connect(relay, &QObject::destroyed, request, &QObject::deleteLater);
    // Queued, so the receiver runs from the event loop and not inside the relay's destructor. By
    // then the object is gone, so a slot that takes the QObject pointer of destroyed() must not
    // use it.
    connect(relay, QMetaMethod::fromSignal(&QObject::destroyed), receiver, receiver->metaObject()->method(index),
            Qt::QueuedConnection);
    connect(request, &Request::data, relay, qOverload<QVariant>(&ChatTextRequest::receivedText));
    connect(request, &Request::error, relay, qOverload<>(&ChatTextRequest::textError));
    connect(relay, qOverload<QString, QVariant>(&ChatTextRequest::receivedText), this,
            [this, relay](const QString& text, const QVariant& reply) { takeText(text, reply, relay); });
    connect(relay, qOverload<QString>(&ChatTextRequest::textError), this, &ChatHistoryWidget::textError);
    connect(relay, &ChatTextRequest::dead, this, &ChatHistoryWidget::removeTextRequest);
    return false;
}

bool ChatHistoryWidget::chatTextRunning(int connection, const QString& chat) const
{
    if (connection != m_list_connection)
        return false;
    // A text counts as running from its request until m_slices has handled its lines, the same
    // span that textRequestsRunning() covers for all chats.
    return m_slices->waiting(chat) ||
        std::any_of(m_text_requests.cbegin(), m_text_requests.cend(), [&chat](const QPointer<QObject>& relay) {
               const auto* running = qobject_cast<const ChatTextRequest*>(relay.data());
               return running && running->m_chat == chat;
           });
}

void ChatHistoryWidget::getTimeRanges(QMap<int, QString>& ranges) const
{
    m_timeRange->getRanges(ranges);
}

// The chats come in the order of their ids, since that is how the map is sorted; refresh()
// therefore does not fetch texts in order of time.
QStringList ChatHistoryWidget::filtered_chat_list() const
{
    QStringList chats;
    for (auto it = m_chat_list_cache.constBegin(); it != m_chat_list_cache.constEnd(); ++it) {
        if (listed(it.value()))
            chats << it.key();
    }
    return chats;
}

bool ChatHistoryWidget::listed(const Record& record) const
{
    return m_showPrivate->isChecked() || isClientChat(record);
}

// Brings the controls in line with the current state and, when needed, fetches texts or rebuilds
// the rows. Many signals lead here, so it must give the right result at any time and however often
// it runs.
void ChatHistoryWidget::refresh()
{
    if (!textRequestsRunning()) {
        const QStringList words = chatSearchWords(m_ui->searchInput->text());
        // m_textless counts private chats too. While those are hidden the walk below may therefore
        // find nothing to ask for, and the words are applied at once.
        if (!words.isEmpty() && m_textless > 0) {
            int asked = 0;
            const QStringList chats = filtered_chat_list();
            for (const QString& chat : chats) {
                if (asked == textBatch)
                    break;
                if (m_chat_text_cache.contains(chat))
                    continue;
                // The throttle is the receiver, so the end of each request leads back here. The
                // result is ignored: what matters is whether a request now runs, which is tested
                // below.
                getChatText(m_list_connection, chat, nullptr, &m_refreshThrottle, "emitSignal()");
                ++asked;
            }
        }
        // New words take effect only when no text is outstanding, so the list keeps the hits of
        // the previous words until the search can cover the texts. If no request could be started,
        // the words apply to what is cached.
        if (!textRequestsRunning() && words != m_appliedWords) {
            m_appliedWords = words;
            m_rebuild = true;
        }
    }

    const QLocale locale;
    m_ui->timeRangeLabel->setText(locale.toString(m_ui->createdFrom->dateTime(), QLocale::ShortFormat) +
                                  QStringLiteral(" - ") +
                                  locale.toString(m_ui->createdTo->dateTime(), QLocale::ShortFormat));

    const QList<int> ids = connections()->connections();
    QAbstractItemModel* connectionModel = m_ui->connection->model();
    // The loop below names the rows by position, so row n must stand for ids.at(n) after this
    // call.
    QtUtils::synchronizeModel(connectionModel, ids, QModelIndex(), Qt::UserRole, nullptr);
    for (int row = 0; row < ids.size(); ++row)
        setCell(connectionModel, row, 0, connections()->niceNameForConnection(ids.at(row)));
    m_ui->connection->setVisible(ids.size() > 1);
    m_ui->connectionLabel->setVisible(ids.size() > 1);
    // Choosing the first connection emits currentIndexChanged and so causes one more refresh,
    // which finds a choice made and stops there.
    if (m_ui->connection->currentIndex() < 0 && !ids.isEmpty())
        m_ui->connection->setCurrentIndex(0);

    m_ui->chatInfo->setVisible(connections()->chatInfoAvailable());

    const bool textRunning = textRequestsRunning();
    m_ui->chatList->setEnabled(!textRunning);
    // Each condition has a signal that leads back here when it ends: the request's destroyed(),
    // the timer's timeout, and the relay's dead or the slices' ready. A new condition needs one
    // too, or the button stays disabled.
    m_ui->retrieve->setEnabled(!m_historyRequest && !m_pacing.isActive() && !textRunning);
    setEnabled(!m_historyRequest);

    int connection = -1;
    QString chat;
    const bool past = pastChatSelected(connection, chat);
    bool members = false;
    // The selection may belong to another connection than the list, so the state is looked up by
    // the selected one. A chat can be joined only while it has a client or a supporter in it.
    if (const ConnectionState* state = past ? connections()->connection_state(connection) : nullptr) {
        QList<QString> clients;
        QList<QString> users;
        state->chatMembers(chat, &clients, &users);
        members = !clients.isEmpty() || !users.isEmpty();
    }
    m_actionsButton->setEnabled(past);
    m_saveAction->setEnabled(past);
    m_emailAction->setEnabled(past);
    m_ui->chatInfo->setEnabled(past);
    m_joinAction->setEnabled(members);

    if (m_rebuild) {
        // Cleared before the rebuild, so a change noted from here on is kept for the next pass.
        // Several changes before this point cost one rebuild.
        m_rebuild = false;
        refresh_model();
    }
}

void ChatHistoryWidget::refreshModel()
{
    m_rebuild = true;
    m_refreshThrottle.emitSignal();
}

// Returns the slots of the chats that hold the word, in ascending order, which refresh_model()
// needs to intersect the lists.
std::vector<int> ChatHistoryWidget::chatsHolding(const QString& word) const
{
    // Looks at every value of the record, also those no column shows, and at the cached plain
    // lines. A chat without a cached text is judged by its record alone.
    const auto holds = [this, &word](int slot) {
        const CachedChat& chat = m_chats_by_time.at(slot);
        if (std::any_of(chat.record->cbegin(), chat.record->cend(),
                        [&word](const QString& value) { return containsWord(value, word); }))
            return true;
        const auto plain = m_chat_plain_cache.constFind(chat.chat);
        return plain != m_chat_plain_cache.constEnd() &&
            std::any_of(plain->cbegin(), plain->cend(),
                        [&word](const QString& line) { return containsWord(line, word); });
    };
    std::vector<int> holders;
    std::vector<int> unread;
    // find() gives the slots it is sure of and, in unread, those whose texts have to be read here.
    // When it returns false every chat is read.
    if (m_words.find(word, holders, unread)) {
        if (!unread.empty()) {
            for (int slot : unread) {
                if (holds(slot))
                    holders.push_back(slot);
            }
            // The slots added above break the order. With nothing unread the holders are used as
            // find() left them, so it has to return them sorted.
            std::sort(holders.begin(), holders.end());
        }
    } else {
        for (int slot = 0; slot < m_chats_by_time.size(); ++slot) {
            if (holds(slot))
                holders.push_back(slot);
        }
    }
    return holders;
}

void ChatHistoryWidget::countTextless()
{
    // A full count, needed only for a new list; textReady(), textError() and activated() keep the
    // number right in between.
    m_textless = std::count_if(m_chat_list_cache.keyBegin(), m_chat_list_cache.keyEnd(),
                               [this](const QString& chat) { return !m_chat_text_cache.contains(chat); });
}

void ChatHistoryWidget::indexChat(const QString& chat)
{
    const auto slot = m_slot_of_chat.constFind(chat);
    // A text can be fetched for a chat that is not in the list; it is cached, but has no slot to
    // be indexed under.
    if (slot == m_slot_of_chat.constEnd())
        return;
    std::vector<QString> texts;
    // The whole set of words is handed over on each call, record and text together, because the
    // method runs again for the same slot when a text arrives or is dropped.
    for (const QString& value : *m_chats_by_time.at(slot.value()).record)
        texts.push_back(value);
    for (const QString& line : m_chat_plain_cache.value(chat))
        texts.push_back(line);
    // Past its budget the chat stays searchable, read line by line.
    if (!m_words.insert(slot.value(), texts))
        limitExceeded(m_list_connection, "bytes of the history's word index",
                      QCoreApplication::translate("limits", "bytes of words for the history's search"),
                      static_cast<qint64>(protocolLimits().historyIndexBytes));
}

void ChatHistoryWidget::refresh_model()
{
    // The filtered chats that hold every applied word, oldest first.
    const bool showPrivate = m_showPrivate->isChecked();
    std::vector<int> shown;
    const auto keep = [&](int slot) {
        if (showPrivate || m_chats_by_time.at(slot).client)
            shown.push_back(slot);
    };
    if (m_appliedWords.isEmpty()) {
        shown.reserve(static_cast<size_t>(m_chats_by_time.size()));
        for (int slot = 0; slot < m_chats_by_time.size(); ++slot)
            keep(slot);
        m_model->setRows(std::move(shown));
        return;
    }

    std::vector<std::vector<int>> ofWords;
    for (const QString& word : std::as_const(m_appliedWords))
        ofWords.push_back(chatsHolding(word));
    // Every applied word must occur: the chats of the rarest word, less
    // those that lack another.
    std::sort(ofWords.begin(), ofWords.end(),
              [](const std::vector<int>& left, const std::vector<int>& right) { return left.size() < right.size(); });
    // At least one word was applied, so there is a first list. With slots 1, 4, 7 for one word and
    // 0, 1, 4, 5 for another, the shorter list comes first and 1, 4 remain.
    std::vector<int> places = std::move(ofWords.front());
    std::vector<int> both;
    for (auto other = ofWords.cbegin() + 1; other != ofWords.cend() && !places.empty(); ++other) {
        // The back inserter appends, so the slots of the previous round must go first.
        both.clear();
        std::set_intersection(places.cbegin(), places.cend(), other->cbegin(), other->cend(), std::back_inserter(both));
        places.swap(both);
    }
    shown.reserve(places.size());
    // Private chats are taken out last, and the slots stay ascending, so the rows come out oldest
    // first.
    for (int slot : places)
        keep(slot);
    m_model->setRows(std::move(shown));
}

void ChatHistoryWidget::selected(const QItemSelection&)
{
    // The rows selected now, not the ones this change added: when the selected
    // chat leaves the list, the view moves the selection to a neighbour and the
    // last of those changes adds nothing.
    const QModelIndexList rows = m_ui->chatList->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // Also reached when deselectExcept() clears the list because another widget made its
        // selection.
        select()->noneSelected(this);
        return;
    }
    const QString chat = rows.first().data(Qt::UserRole).toString();
    select()->select(this, Select::Type::PastChat, m_list_connection, chat);
}

// Opening a chat discards its cached text, so whoever shows it next gets a miss from getChatText()
// and fetches a fresh one.
void ChatHistoryWidget::activated(const QModelIndex& index)
{
    // The activated cell may be in any column; the id is read from the first.
    const QString chat = m_model->index(index.row(), 0).data(Qt::UserRole).toString();
    m_slices->drop(chat);
    // Must precede the removal, since the size is taken from the cached entry.
    m_textShare.add(-cachedTextBytes(chat));
    if (m_chat_text_cache.remove(chat) > 0 && m_chat_list_cache.contains(chat))
        ++m_textless;
    m_chat_plain_cache.remove(chat);
    // With the plain lines gone, only the record's values are indexed for this chat until its text
    // comes back.
    indexChat(chat);
    select()->select(this, Select::Type::PastChat, m_list_connection, chat);
}

void ChatHistoryWidget::deselectExcept(QWidget* widget)
{
    if (widget != this)
        m_ui->chatList->selectionModel()->clear();
}

void ChatHistoryWidget::timeRangeChanged()
{
    // A preset is fetched as soon as it is chosen. A custom range waits for the retrieve button,
    // as its two ends are still to be edited.
    if (!m_timeRange->isCustomSelected() && connections()->loggedIn(selected_connection()))
        m_retrieveThrottle.emitSignal();
}

// Reads the selection again, as the other actions do: their enabled state dates from the last
// refresh() and may lag behind it.
void ChatHistoryWidget::actionChat()
{
    int connection = -1;
    QString chat;
    if (pastChatSelected(connection, chat))
        connections()->joinChat(connection, chat, false);
}

void ChatHistoryWidget::actionSave()
{
    int connection = -1;
    QString chat;
    if (pastChatSelected(connection, chat))
        saveChatToDisk(connection, chat);
}

void ChatHistoryWidget::actionEmail()
{
    int connection = -1;
    QString chat;
    if (pastChatSelected(connection, chat))
        sendChatByEmail(connection, chat);
}

void ChatHistoryWidget::actionChatInfo()
{
    int connection = -1;
    QString chat;
    if (pastChatSelected(connection, chat))
        connections()->activateChatInfoLink(connection, chat);
}

void ChatHistoryWidget::deleteChat()
{
    int connection = -1;
    QString chat;
    if (!pastChatSelected(connection, chat))
        return;
    connections()->deleteChat(connection, chat);
    // The list is fetched anew rather than edited here; the request passes through the same
    // cancelling and pacing as any other.
    m_retrieveThrottle.emitSignal();
}

// Sets the panel up to find the chats of the person behind a given chat and starts the retrieval.
// False, with nothing changed, when no name is known for the chat.
bool ChatHistoryWidget::chatHistory(int connection, QString chat, int range)
{
    bool isSupporter = false;
    const QString name = connections()->chatHistoryName(connection, chat, &isSupporter);
    if (name.isEmpty())
        return false;
    const int row = m_ui->connection->findData(connection, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        m_ui->connection->setCurrentIndex(row);
    m_timeRange->setRange(range);
    // The name is searched like typed text: "Ann Lee" finds chats that hold both words, in any
    // order and not necessarily side by side.
    m_ui->searchInput->setText(name);
    // Chats with a supporter can be private ones, which the list hides by default; for a client's
    // name they are hidden again.
    m_showPrivate->setChecked(isSupporter);
    m_retrieveThrottle.emitSignal();
    return true;
}

void ChatHistoryWidget::retranslateUi()
{
    m_ui->retranslateUi(this);
    m_model->setHeaderLabels({tr("Time"), tr("Name"), tr("Supporter")});
    m_joinAction->setText(tr("Join the chat"));
    m_saveAction->setText(tr("Save the chat"));
    m_emailAction->setText(tr("Send the chat by e-mail"));
    m_actionsButton->setText(tr("Chat"));
    m_showPrivate->setText(tr("Show &private chats"));
    m_deleteAction->setText(tr("&Delete chat content"));
}

void ChatHistoryWidget::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_list_connection"), m_list_connection);
    inspect->addMember(QStringLiteral("m_chat_list_cache"), QtUtils_makeQVariant(m_chat_list_cache));
    inspect->addMember(QStringLiteral("m_text_requests.size()"), static_cast<int>(m_text_requests.size()));
    inspect->addMember(QStringLiteral("m_chat_text_cache"), QtUtils_makeQVariant(m_chat_text_cache));
}

}  // namespace KvoTovani
