// The protocol dispatcher: one handler per command word the server sends.
#include "model/tovani_connections.h"

#include "base/bruk_time.h"
#include "model/tovani_chat_events.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_connection.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_limits.h"
#include "model/tovani_reply.h"
#include "model/tovani_settings_records.h"
#include "model/tovani_ui_hooks.h"
#include "tr/bruk_tr_engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <algorithm>

namespace KvoTovani {
namespace {

// Until then a chat the server started does not count as one in which the
// supporter is alone.
constexpr long long startChatGraceMs = 7000;

// One command being handled: where its arguments come from and whom it
// concerns. The readers say false when the batch ended before the argument,
// so that a command cut at the end of a payload does nothing.
struct Command {
    // The registry is the object whose signals the handlers emit and whose settings they look up.
    Connections& registry;
    int connection;
    // This and the state are not null inside a handler, because handle_protocol() checks both
    // before it builds the Command. The handlers use them without a test.
    Connection* conn;
    ConnectionState* state;
    // A reference, so whatever a handler reads moves the caller's position past the arguments. A
    // handler that reads too few leaves the rest in the batch.
    LineCursor& cursor;
    LineCursor end;

    bool line(QString& out) { return get_line(out, cursor, end); }
    bool lines(std::initializer_list<QString*> out)
    {
        // Once one argument is missing the && stops further reads, so the remaining strings stay
        // untouched. Callers must not use any of them unless the result is true.
        bool complete = true;
        for (QString* each : out)
            complete = complete && line(*each);
        return complete;
    }
    bool list(QList<QString>& out)
    {
        // get_list() itself reports nothing here, so this test is what tells a missing list from
        // one that is present but empty; the latter gives true.
        if (cursor == end)
            return false;
        get_list(out, cursor, end);
        return true;
    }
    bool map(LineMap& out)
    {
        if (cursor == end)
            return false;
        get_map(out, cursor, end);
        return true;
    }
    // The chat check: a chat that is not own is left on the server again.
    bool own(const QString& chat) { return registry.valid_chat_message(conn, chat); }
    // The touched chats' rows show their members, so the lists hear of them
    // as well as the chat lifecycle.
    void announce(const ChatEventBuffer& chats)
    {
        for (const QString& chat : chats.chats())
            state->m_viewChanges.noteChat(chat);
        chats.notify(&registry, &Connections::chatEvent);
    }
    ViewChanges& views() { return state->m_viewChanges; }

    // False, after the log line and the notice, when `count` passes `limit`.
    bool within(qint64 count, qint64 limit, const char* what, const char* shown)
    {
        // The limit itself is still allowed. Callers that are about to add an entry pass size() +
        // 1: with a limit of 500 and 499 held, 500 passes; with 500 held, 501 is refused.
        if (count <= limit)
            return true;
        // The text in `what` is passed on as it stands, the one in `shown` is translated first.
        // That is why callers give the same words twice, once in QT_TRANSLATE_NOOP.
        limitExceeded(connection, what, QCoreApplication::translate("limits", shown), limit);
        return false;
    }
    // The records, lists and texts the model keeps.
    bool fits(const LineMap& record) { return fitsUnits(recordUnits(record)); }
    bool fits(const QList<QString>& list)
    {
        // The lengths are added up, so many short entries count as much as one long one. QString
        // sizes are UTF-16 units, so a character outside the basic plane counts as two.
        qsizetype units = 0;
        for (const QString& each : list)
            units += each.size();
        return fitsUnits(units);
    }
    bool fits(const QString& text) { return fitsUnits(text.size()); }
    bool fitsUnits(qsizetype units)
    {
        return within(units, protocolLimits().recordUnits, "characters in one record",
                      QT_TRANSLATE_NOOP("limits", "characters in one record"));
    }
};

using Handler = bool (*)(Command&);

// The reply handlers work on the state and the cursor alone and report false whatever the outcome.
bool replyError(Command& c)
{
    handleReplyError(*c.state, c.cursor, c.end);
    return false;
}

bool replyBegin(Command& c)
{
    handleReplyBegin(*c.state, c.cursor, c.end);
    return false;
}

// Takes a whole record, for a new client or in place of the old one. Both arguments are read and
// every limit is checked before anything changes, so a refused record leaves the earlier one
// standing.
bool clientData(Command& c)
{
    QString client;
    LineMap data;
    if (!c.line(client) || !c.map(data))
        return false;
    // Must be found out before the insert, after which the client is present in any case. It
    // decides both about the client limit and about which signal is emitted.
    const bool isNew = !c.state->clients.contains(client);
    // The id is counted along with its record. The client limit applies to new clients only, so
    // known ones can still be updated when the table is full.
    if (!c.fitsUnits(recordUnits(data) + client.size()) ||
        (isNew &&
         !c.within(c.state->clients.size() + 1, protocolLimits().clients, "clients",
                   QT_TRANSLATE_NOOP("limits", "clients"))) ||
        !c.state->clients.admits(client, data))
        return false;
    // The chat the client leaves hears of it too, not only the one it joins.
    ChatEventBuffer chats(c.connection);
    chats.addClient(c.state, client);
    c.state->clients.insert(client, data);
    c.views().noteClient(client);
    // A first record without a "secondary" value also raises the waiting notice; later records for
    // the same client do not.
    if (isNew) {
        emit c.registry.clientNew(c.connection, client);
        if (data.value(QStringLiteral("secondary")).isEmpty())
            uiHooks().eventClientWaiting(c.connection, client);
    } else {
        emit c.registry.clientUpdate(c.connection, client);
    }
    chats.addClient(c.state, client);
    c.announce(chats);
    return true;
}

// Changes one field. An update for an unknown client is dropped, so no record with just a single
// field can come about.
bool clientDataUpdate(Command& c)
{
    QString client;
    QString key;
    QString value;
    if (!c.lines({&client, &key, &value}) || !c.state->clients.contains(client))
        return false;
    // The change is made on a copy and measured there, with the new value in place of the old one.
    // Only a copy that passes replaces the stored record.
    const LineMap& record = *c.state->clients.constFind(client);
    LineMap changed = record;
    changed.insert(key, value);
    if (!c.fitsUnits(recordUnits(changed) + client.size()) || !c.state->clients.admits(client, changed))
        return false;
    ChatEventBuffer chats(c.connection);
    // Gathered before and after the insert, because the changed key may be the one that ties the
    // client to a chat.
    chats.addClient(c.state, client);
    c.state->clients.insert(client, changed);
    c.views().noteClient(client);
    emit c.registry.clientUpdate(c.connection, client);
    chats.addClient(c.state, client);
    c.announce(chats);
    return true;
}

bool clientGone(Command& c)
{
    QString client;
    if (!c.line(client) || !c.state->clients.contains(client))
        return false;
    ChatEventBuffer chats(c.connection);
    // The client's chats have to be gathered while its record is still there; they are announced
    // after the removal.
    chats.addClient(c.state, client);
    c.state->clients.remove(client);
    // The handlers that fill these two accept known clients only, so their entries go together
    // with the client.
    c.state->waiting_for.remove(client);
    c.state->no_supporter_for.remove(client);
    c.views().noteClient(client);
    emit c.registry.clientGone(c.connection, client);
    c.announce(chats);
    return true;
}

// A flag with text sets the mark, an empty one takes it away.
bool noSupporterFor(Command& c)
{
    QString client;
    QString flag;
    if (!c.lines({&client, &flag}) || !c.state->clients.contains(client))
        return false;
    c.views().noteClient(client);
    if (flag.isEmpty()) {
        c.state->no_supporter_for.remove(client);
        return true;
    }
    // Found out before the insert, so that a repeated command for a marked client does not alert
    // the supporter again. After the mark has been cleared, the next one counts as fresh.
    const bool fresh = !c.state->no_supporter_for.contains(client);
    c.state->no_supporter_for.insert(client);
    const IntegrationSettings* settings = c.registry.integrationSettings(c.connection);
    if (fresh && settings && settings->notifySecondary)
        uiHooks().eventClientWaiting(c.connection, client);
    return true;
}

bool filterNames(Command& c)
{
    LineMap names;
    // The new map replaces the old one whole; names that are not sent again are gone.
    if (c.map(names) && c.fits(names)) {
        c.state->filter_names = names;
        c.views().noteAll();
    }
    return false;
}

// Follows clientData(): read, check every limit, then store, with the supporter limit applied to
// new ones only.
bool domainUser(Command& c)
{
    QString user;
    LineMap data;
    if (!c.line(user) || !c.map(data))
        return false;
    const bool isNew = !c.state->users.contains(user);
    if (!c.fitsUnits(recordUnits(data) + user.size()) ||
        (isNew &&
         !c.within(c.state->users.size() + 1, protocolLimits().users, "supporters",
                   QT_TRANSLATE_NOOP("limits", "supporters"))) ||
        !c.state->users.admits(user, data))
        return false;
    c.state->users.insert(user, data);
    // The name shows in the rows of the user's chats and of their clients.
    c.views().noteUser(user);
    // Uses the chats known so far for this user; a changed list of chats comes with its own
    // command.
    for (const QString& chat : c.state->user_chats.value(user))
        c.views().noteChat(chat);
    if (isNew)
        emit c.registry.userNew(c.connection, user);
    else
        emit c.registry.userUpdate(c.connection, user);
    return true;
}

bool domainUserGone(Command& c)
{
    QString user;
    if (!c.line(user) || !c.state->users.contains(user))
        return false;
    c.state->users.remove(user);
    ChatEventBuffer chats(c.connection);
    // Has to come before user_chats loses the user a few lines down, or there would be no chats
    // left to announce.
    chats.addUser(c.state, user);
    c.state->user_filters.remove(user);
    c.state->user_chats.remove(user);
    c.views().noteUser(user);
    emit c.registry.userGone(c.connection, user);
    c.announce(chats);
    return true;
}

bool domainUserFilters(Command& c)
{
    QString user;
    QList<QString> filters;
    // Filters for a user who has not been sent with "!domain-user" are dropped, and so are chats
    // in the next handler.
    if (!c.line(user) || !c.list(filters) || !c.state->users.contains(user) || !c.fits(filters))
        return false;
    ConnectionState::TextSet kept(filters.begin(), filters.end());
    if (!c.state->user_filters.admits(user, kept))
        return false;
    c.state->user_filters.insert(user, kept);
    c.views().noteUser(user);
    emit c.registry.userUpdate(c.connection, user);
    return true;
}

// Replaces the user's set of chats. The limit is applied to the list as sent, before it is turned
// into the set that is kept.
bool domainUserChats(Command& c)
{
    QString user;
    QList<QString> chatList;
    if (!c.line(user) || !c.list(chatList) || !c.state->users.contains(user) || !c.fits(chatList) ||
        !c.within(chatList.size(), protocolLimits().chats, "chats", QT_TRANSLATE_NOOP("limits", "chats")))
        return false;
    ConnectionState::TextSet kept(chatList.begin(), chatList.end());
    if (!c.state->user_chats.admits(user, kept))
        return false;
    ChatEventBuffer chats(c.connection);
    // Asked before and after the replacement: when the chats go from A and B to B and C, A hears
    // of the departure and C of the arrival.
    chats.addUser(c.state, user);
    c.state->user_chats.insert(user, kept);
    chats.addUser(c.state, user);
    c.views().noteUser(user);
    emit c.registry.userUpdate(c.connection, user);
    c.announce(chats);
    return true;
}

// Keeps "not set" apart from zero: an empty text gives no value, "30" gives 30, and text that is
// no number, such as "abc", or one too large for 64 bits gives 0.
std::optional<qint64> soundDelay(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok, 10);
    return ok ? number : 0;
}

bool domainData(Command& c)
{
    LineMap data;
    // All checks come before the first assignment, so a refused command leaves the previous
    // settings complete.
    if (!c.map(data) || !c.fits(data))
        return false;
    // Refused whole: half the settings of a server would be no one's.
    QSet<QString> taken;
    // The column list is built here just to be counted; `taken` is a scratch set that is dropped
    // afterwards.
    const qsizetype columns =
        IntegrationSettings::clientInfoColumns(data.value(QStringLiteral("client_info::custom")), taken).size();
    if (!c.within(columns, protocolLimits().customColumns, "custom client columns",
                  QT_TRANSLATE_NOOP("limits", "custom client columns")))
        return false;
    // Counted before they are parsed: the set is what costs.
    const qsizetype rules = data.value(QStringLiteral("schedule::rules")).count(QLatin1Char(';')) + 1;
    if (!c.within(rules, protocolLimits().scheduleRules, "schedule rules",
                  QT_TRANSLATE_NOOP("limits", "schedule rules")))
        return false;
    ConnectionState& state = *c.state;
    state.start_sound_after = soundDelay(data.value(QStringLiteral("start_sound_after")));
    state.disable_sound_after = soundDelay(data.value(QStringLiteral("disable_sound_after")));
    // The same map is offered to each of the four settings objects in turn.
    applyDomainData(*state.m_account, data);
    applyDomainData(*state.m_rivetSettings, data);
    applyDomainData(*state.m_integrationSettings, data);
    applyDomainData(*state.m_scheduleSettings, data);
    // Set after the settings have been applied, so that whoever sees the flag finds them filled.
    state.m_accountReceived = true;
    state.m_viewChanges.noteAll();
    return true;
}

bool domainName(Command& c)
{
    QString name;
    if (!c.line(name) || !c.fits(name))
        return false;
    c.state->domain_name = name;
    return true;
}

bool message(Command& c)
{
    QString id;
    QString text;
    QString link;
    // The text reaches a pop-up and the events list as it came; the id and
    // the address are kept with it like a record.
    if (c.lines({&id, &text, &link}) && c.fitsUnits(id.size() + link.size()))
        uiHooks().eventServerMessage(c.connection, id, htmlWithinBounds(text, "Server message"), link);
    return false;
}

bool waitingFor(Command& c)
{
    QString client;
    QList<QString> names;
    // The clients test keeps names from being stored for a client that clientGone() has already
    // removed.
    if (!c.line(client) || !c.list(names) || !c.state->clients.contains(client) || !c.fits(names) ||
        !c.state->waiting_for.admits(client, names))
        return false;
    c.state->waiting_for.insert(client, names);
    c.views().noteClient(client);
    return true;
}

bool chatClear(Command& c)
{
    QString chat;
    // own() is more than a test: for a chat that is not in mychats it sends a leave to the server.
    // It must therefore come after line(), when the chat has really been read.
    if (c.line(chat) && c.own(chat))
        emit c.registry.clearChat(c.connection, chat);
    return false;
}

bool chatClearDone(Command& c)
{
    QString chat;
    if (c.line(chat) && c.own(chat))
        emit c.registry.clearChatDone(c.connection, chat);
    return false;
}

bool chatHttpNotification(Command& c)
{
    QString chat;
    QString text;
    // The stored text is what chatInfoLink() later puts into the information link. With own()
    // tested before the size, a stray chat is left even if its text is too long.
    if (c.lines({&chat, &text}) && c.own(chat) && c.fits(text) && c.state->chat_http_notification.admits(chat, text))
        c.state->chat_http_notification.insert(chat, text);
    return false;
}

bool chatCustomization(Command& c)
{
    QString chat;
    QString text;
    // Kept until the chat is left; remoteDesktop() reads it when the session is started.
    if (c.lines({&chat, &text}) && c.own(chat) && c.fits(text) && c.state->chat_customization.admits(chat, text))
        c.state->chat_customization.insert(chat, text);
    return false;
}

bool chatMeta(Command& c)
{
    QString chat;
    LineMap meta;
    if (!c.line(chat) || !c.map(meta) || !c.own(chat) || !c.fits(meta))
        return false;
    const QString nick = meta.value(QStringLiteral("nick"));
    const bool isClient = !meta.value(QStringLiteral("is_client")).isEmpty();
    // Tested only for client chats, since the nick is not stored for others.
    if (isClient && !c.state->chat_client_nick.admits(chat, nick))
        return false;
    c.views().noteChat(chat);
    if (isClient) {
        // leaveChat() looks at this mark to decide whether the information page opens at the end.
        // A later meta record without "is_client" takes it back.
        c.state->was_client_chat.insert(chat);
        c.state->chat_client_nick.insert(chat, nick);
    } else {
        c.state->was_client_chat.remove(chat);
        c.state->chat_client_nick.remove(chat);
    }
    return false;
}

bool chatKick(Command& c)
{
    QString chat;
    QString reason;
    if (!c.lines({&chat, &reason}))
        return false;
    // Does nothing for a chat that is not own, whereas the notice below is shown either way. That
    // covers a refused join whose chat has already gone.
    c.registry.leaveChat(c.connection, chat);
    if (reason == QLatin1String("no-permission"))
        uiHooks().chatNoPermission(c.connection, chat);
    return false;
}

bool wouldLikeToJoinChat(Command& c)
{
    QString user;
    QString chat;
    // No own() here, since it would answer with a leave for a chat that is not joined. The same
    // holds for transfers and invitations.
    if (c.lines({&user, &chat}) && c.fitsUnits(user.size() + chat.size()))
        uiHooks().eventWouldLikeToJoin(c.connection, chat, user);
    return false;
}

bool chatLine(Command& c)
{
    QString chat;
    QString text;
    QString timeText;
    QString sender;
    QString kindText;
    if (!c.lines({&chat, &text, &timeText, &sender, &kindText}) || !c.own(chat))
        return false;
    // Bounded once here, before the notification and the panes lay it out.
    text = c.registry.chatLineWithinBounds(text);
    // Set for the supporter's own lines too; chatWasSeen() or leaving the chat removes it.
    c.state->chat_new_text.insert(chat);
    c.views().noteChat(chat);
    bool ok = false;
    const qint64 seconds = timeText.toLongLong(&ok, 10);
    // A time that cannot be read becomes second 0 of the epoch instead of dropping the line.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(ok ? seconds : 0);
    // The empty sender needs its own test: while my_id is empty as well, the comparison alone
    // would take such a line for the supporter's own and give no notification.
    if (sender.isEmpty() || sender != c.state->my_id) {
        const QString html = chatLineExtractHtml(text);
        if (!html.isEmpty())
            uiHooks().eventChatMessage(c.connection, chat, html);
    }
    // `ok` is reused and now tells about the kind. "2" stays 2, while "7", "-1" and "x" all become
    // 0.
    const int kind = kindText.toInt(&ok, 10);
    emit c.registry.chatLine(c.connection, chat, time, text, sender, ok && kind >= 1 && kind <= 3 ? kind : 0);
    return true;
}

bool chatSupporter(Command& c)
{
    QString chat;
    QString user;
    if (!c.lines({&chat, &user}) || !c.own(chat) || !c.fits(user) || !c.state->chat_supporter.admits(chat, user))
        return false;
    // leaveChat() compares this with my_id, so the information page opens only for the supporter
    // who holds the chat.
    c.state->chat_supporter.insert(chat, user);
    c.views().noteChat(chat);
    return true;
}

bool startChat(Command& c)
{
    QString chat;
    QString starter;
    // A chat that is already in mychats is ignored, which also keeps its deadline as it is.
    if (!c.lines({&chat, &starter}) || chat.isEmpty() || c.state->mychats.contains(chat))
        return false;
    // A chat the console will not keep is not left joined on the server.
    if (!c.fitsUnits(chat.size() + starter.size()) ||
        !c.within(c.state->mychats.size() + 1, protocolLimits().chats, "chats", QT_TRANSLATE_NOOP("limits", "chats"))) {
        c.conn->leaveChat(chat);
        return false;
    }
    c.state->mychats.insert(chat);
    // Entered together with the chat; leaveChat() erases it again.
    c.state->m_joinDeadlines[chat] = bruk::relative_time() + startChatGraceMs;
    // With a starter named, the supporter gets a notice and the chat is joined in the background;
    // without one it is reported like a chat the supporter joined.
    if (!starter.isEmpty()) {
        uiHooks().eventStartChat(c.connection, chat, starter);
        emit c.registry.chatJoinedBackground(c.connection, chat);
    } else {
        emit c.registry.chatJoined(c.connection, chat);
    }
    emit c.registry.chatEvent(c.connection, chat);
    return true;
}

bool chatTransfer(Command& c)
{
    QString chat;
    QString user;
    if (c.lines({&chat, &user}) && c.fitsUnits(chat.size() + user.size()))
        uiHooks().eventTransferChat(c.connection, chat, user);
    return false;
}

bool chatInvitation(Command& c)
{
    QString user;
    QString chat;
    QString unused;
    // The third argument is not used but must be present: without it the invitation counts as cut
    // off and is dropped.
    if (c.lines({&user, &chat, &unused}) && c.fitsUnits(user.size() + chat.size()))
        uiHooks().eventInvited(c.connection, chat, user);
    return false;
}

bool clientTyping(Command& c)
{
    QString chat;
    QString client;
    QString text;
    if (c.lines({&chat, &client, &text}) && c.own(chat))
        emit c.registry.clientTyping(c.connection, chat, client, text);
    return false;
}

bool supporterTyping(Command& c)
{
    QString chat;
    QString user;
    QString text;
    QString unused;
    // The supporter's own typing is filtered out by comparing with my_id.
    if (c.lines({&chat, &user, &text, &unused}) && c.own(chat) && user != c.state->my_id)
        emit c.registry.supporterTyping(c.connection, chat, user, text);
    return false;
}

// No record is touched here; the connection is asked to fetch the canned responses again.
bool cannedChanged(Command& c)
{
    c.conn->getCanned();
    return false;
}

bool cannedClear(Command& c)
{
    c.state->canned.clear();
    c.registry.m_canned_changed.emitSignal();
    return true;
}

bool cannedGreeting(Command& c)
{
    QString unused;
    // Read and thrown away so that the cursor moves past the argument; otherwise it would be left
    // in the batch for the next read.
    c.line(unused);
    return false;
}

bool cannedData(Command& c)
{
    QString id;
    LineMap record;
    if (!c.line(id) || !c.map(record))
        return false;
    // An empty record means removal, so the limits are skipped for it: a full set can still be
    // made smaller. The count is checked for new ids only.
    if (!record.isEmpty() &&
        (!c.fitsUnits(recordUnits(record) + id.size()) ||
         (!c.state->canned.contains(id) &&
          !c.within(c.state->canned.size() + 1, protocolLimits().canned, "canned responses",
                    QT_TRANSLATE_NOOP("limits", "canned responses"))) ||
         !c.state->canned.admits(id, record)))
        return false;
    if (record.isEmpty()) {
        c.state->canned.remove(id);
    } else {
        c.state->canned.insert(id, record);
        // Kept, and found by reading its text.
        const CannedSet& canned = c.state->canned;
        // The figure passed on is the share times the text bytes plus the floor. With a share of
        // 2, a floor of 500 and 1000 bytes of text it would be 2500.
        if (!canned.isListed(id))
            indexLimitPassed(c.connection, "bytes of the canned responses' index",
                             QCoreApplication::translate("limits", "bytes of index for the canned responses' search"),
                             static_cast<qint64>(protocolLimits().cannedIndexShare * canned.textBytes() +
                                                 protocolLimits().cannedIndexFloorBytes));
    }
    c.registry.m_canned_changed.emitSignal();
    return true;
}

bool inviteLink(Command& c)
{
    ConnectionState& state = *c.state;
    // All three are emptied first, so a command that is cut short cannot leave a new link beside
    // old values.
    state.invite_link.clear();
    state.invite_chatsid.clear();
    state.invite_link2.clear();
    // A second link equal to the first is emptied, so the same link is not kept twice.
    if (c.line(state.invite_link) && c.line(state.invite_chatsid) && c.line(state.invite_link2) &&
        state.invite_link2 == state.invite_link)
        state.invite_link2.clear();
    // The three are measured together and, if they are too long, dropped together.
    if (!c.fitsUnits(state.invite_link.size() + state.invite_chatsid.size() + state.invite_link2.size())) {
        state.invite_link.clear();
        state.invite_chatsid.clear();
        state.invite_link2.clear();
    }
    return false;
}

// The kind is a template argument so that each instance is a plain function that fits into the
// handler table, which uses 0 for errors, 1 for warnings and 2 for information.
template <int kind>
bool dialog(Command& c)
{
    QString text;
    if (c.line(text))
        emit c.registry.showDialogSignal(c.connection, kind, text);
    return false;
}

bool offline(Command& c)
{
    // The last use of `c` in this handler; the connection is being ended by this call.
    c.registry.terminateConnection(c.connection);
    return true;
}

bool reread(Command& c)
{
    c.conn->sendTerminate();
    return false;
}

// Starts a session afresh: the old data goes, the supporter's id is read, own chats are joined
// again, and then the canned responses and the translation version are asked for.
bool clear(Command& c)
{
    ConnectionState& state = *c.state;
    state.clearData();
    c.registry.m_canned_changed.emitSignal();
    c.conn->softwareInfo();
    QString unused;
    QString protocol;
    QString cpProtocol;
    // The id goes straight into the state, so it is kept even when the later arguments are
    // missing. The two protocol settings are written only if all of them arrived and the settings
    // store can be opened.
    if (c.line(state.my_id) && c.lines({&unused, &protocol, &cpProtocol})) {
        if (auto settings = settingsStoreForChange()) {
            c.registry.setConnectionSetting(*settings, c.connection, QStringLiteral("protocol"), protocol);
            c.registry.setConnectionSetting(*settings, c.connection, QStringLiteral("cp_protocol"), cpProtocol);
        }
    }
    state.logged_in = true;
    state.last_reported_status = ConnectionState::Status::Offline;
    // A sorted copy: rejoinChat_() emits chatEvent, and a listener that changes mychats must not
    // disturb the loop. Sorting makes the order of the joins the same each time.
    QList<QString> own(state.mychats.begin(), state.mychats.end());
    std::sort(own.begin(), own.end());
    for (const QString& chat : std::as_const(own))
        c.registry.rejoinChat_(c.connection, chat);
    c.conn->getCanned();
    bruk::tr_engine stored;
    c.registry.getTrEngine(c.connection, stored);
    // The version comes from the engine that getTrEngine() has filled in just before.
    c.conn->checkTrEngine(stored.version);
    return true;
}

bool logout(Command& c)
{
    c.state->clearData();
    c.registry.m_canned_changed.emitSignal();
    c.state->logged_in = false;
    // Put off until control is back in the event loop, so handleStatus() does not run in the
    // middle of a batch. With the registry as context, Qt drops the call if the registry is
    // destroyed first.
    QTimer::singleShot(0, &c.registry, &Connections::handleStatus);
    return true;
}

// Built on the first call and shared from then on. The words are matched exactly, with the leading
// "!"; a new handler has no effect until it is entered here.
const QHash<QString, Handler>& handlers()
{
    static const QHash<QString, Handler> table{
        {QStringLiteral("!reply-error"), replyError},
        {QStringLiteral("!reply-begin"), replyBegin},
        {QStringLiteral("!client-data"), clientData},
        {QStringLiteral("!client-data-update"), clientDataUpdate},
        {QStringLiteral("!client-gone"), clientGone},
        {QStringLiteral("!no-supporter-for"), noSupporterFor},
        {QStringLiteral("!filter-names"), filterNames},
        {QStringLiteral("!domain-user"), domainUser},
        {QStringLiteral("!domain-user-gone"), domainUserGone},
        {QStringLiteral("!domain-user-filters"), domainUserFilters},
        {QStringLiteral("!domain-user-chats"), domainUserChats},
        {QStringLiteral("!domain-data"), domainData},
        {QStringLiteral("!domain-name"), domainName},
        {QStringLiteral("!message"), message},
        {QStringLiteral("!waiting-for"), waitingFor},
        {QStringLiteral("!chat-clear"), chatClear},
        {QStringLiteral("!chat-clear-done"), chatClearDone},
        {QStringLiteral("!chat-http-notification"), chatHttpNotification},
        {QStringLiteral("!chat-customization"), chatCustomization},
        {QStringLiteral("!chat-meta"), chatMeta},
        {QStringLiteral("!chat-kick"), chatKick},
        {QStringLiteral("!would-like-to-join-chat"), wouldLikeToJoinChat},
        {QStringLiteral("!chat-line"), chatLine},
        {QStringLiteral("!chat-supporter"), chatSupporter},
        {QStringLiteral("!start-chat"), startChat},
        {QStringLiteral("!chat-transfer"), chatTransfer},
        {QStringLiteral("!chat-invitation"), chatInvitation},
        {QStringLiteral("!client-typing"), clientTyping},
        {QStringLiteral("!supporter-typing"), supporterTyping},
        {QStringLiteral("!canned-changed"), cannedChanged},
        {QStringLiteral("!canned-clear"), cannedClear},
        {QStringLiteral("!canned-greeting"), cannedGreeting},
        {QStringLiteral("!canned-data"), cannedData},
        {QStringLiteral("!invite-link"), inviteLink},
        {QStringLiteral("!error"), dialog<0>},
        {QStringLiteral("!warning"), dialog<1>},
        {QStringLiteral("!information"), dialog<2>},
        {QStringLiteral("!offline"), offline},
        {QStringLiteral("!reread"), reread},
        {QStringLiteral("!clear"), clear},
        {QStringLiteral("!logout"), logout},
    };
    return table;
}

}  // namespace

bool Connections::handle_protocol(int connection, Connection* conn, ConnectionState* state, const QString& command,
                                  LineCursor& cursor, LineCursor end)
{
    // value() gives a null pointer for a word that is not in the table, so an unknown command
    // falls out at the next test without reading any argument.
    const Handler handler = handlers().value(command);
    if (!handler || !conn || !state)
        return false;
    Command current{*this, connection, conn, state, cursor, end};
    // The handler's result goes back as it is. A false therefore does not tell an unknown command
    // from one that was handled and returned false.
    return handler(current);
}

// Finds the id by comparing connection pointers, then looks in that connection's mychats. A chat
// that is own on another connection does not count.
bool Connections::valid_chat_message(Connection* conn, const QString& chat)
{
    for (const auto& [id, connection] : m_connections) {
        if (connection == conn) {
            const ConnectionState* state = connection_state(id);
            if (state && state->mychats.contains(chat))
                return true;
        }
    }
    // Not just a query: when the chat is not own, the server is told to leave it, so that it stops
    // sending for a chat the console does not keep.
    if (conn)
        conn->leaveChat(chat);
    return false;
}

}  // namespace KvoTovani
