/*
 * Gives each kind of notification its level, texts, icon, test of relevance, identity and click
 * action, which the Event base class asks for through virtual methods. The events keep ids and
 * received texts, while names, chats and status are looked up through connections() at each call,
 * so an answer can change during an event's life. A connection may be gone by then, which is why
 * the state is tested for null before use. The level ties in with the manager: 0 is silent, 1
 * plays the message sound and 2 the regular one. A click leads to a signal for the window, a call
 * on connections(), a server box or the browser.
 */
#include "app/tovani_events.h"

#include "app/tovani_chats_widget.h"
#include "app/tovani_gui.h"
#include "app/tovani_main.h"
#include "app/tovani_server_boxes.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_layout_gate.h"

#include "core/qtutils_useractivity.h"

namespace KvoTovani {

namespace {

QIcon eventIcon(const char* name)
{
    return QIcon(QStringLiteral(":/tovani_icons/") + QString::fromLatin1(name));
}

// Null when there is no state for the connection; callers must test for it.
ConnectionState* stateOf(int connection)
{
    return connections()->connection_state(connection);
}

// "CLASS#CONNECTION#PART#..." with the class name as the meta-object gives it.
QString idOf(const QObject* event, int connection, const QStringList& parts)
{
    // The class name keeps an invitation and a transfer for the same chat apart, and the
    // connection number keeps equal ids of two servers apart. A request by user u2 to join chat c7
    // on connection 3 gives "CLASS#3#c7#u2".
    QStringList all{QString::fromLatin1(event->metaObject()->className()), QString::number(connection)};
    all += parts;
    return all.join(QLatin1Char('#'));
}

// The null arguments are results not wanted here; the title stays empty if getChatData() does not
// fill it in.
QString chatTitle(const QObject* event, const ConnectionState& state, const QString& chat)
{
    QString title;
    state.getChatData(event->metaObject()->className(), chat, title, nullptr, nullptr, nullptr);
    return title;
}

}  // namespace

EventClientWaiting::EventClientWaiting(int connection, const QString& client) : Event(connection), m_client(client) {}

int EventClientWaiting::level() const
{
    return 2;
}

// Uses the client's tooltip as the text, fetched anew at each call; it is empty if getClientData()
// supplies none.
QString EventClientWaiting::message() const
{
    QString tooltip;
    connections()->getClientData(metaObject()->className(), m_connection, m_client, nullptr, &tooltip, nullptr,
                                 nullptr);
    return tooltip;
}

QString EventClientWaiting::popupMessage() const
{
    return tr("Click here to see more information.");
}

QIcon EventClientWaiting::icon() const
{
    return eventIcon("person.png");
}

// The client stops waiting for this supporter when the connection is gone, the status is Invisible
// or one ordered below it, the client has left, or the chat has been taken.
bool EventClientWaiting::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state || connections()->effectiveStatus(m_connection, nullptr) <= ConnectionState::Status::Invisible)
        return false;
    const auto client = state->clients.constFind(m_client);
    if (client == state->clients.cend())
        return false;
    // The client record names its chat under "chatsid"; once user_chats reports that chat as
    // taken, somebody is dealing with the client.
    return !state->user_chats.taken(client->value(QStringLiteral("chatsid")));
}

// A newer event for the same client replaces the live one, so a client has one notification at a
// time.
void EventClientWaiting::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_client});
    cancel = true;
}

// The window selects the client first and is then brought up, so it appears with the right client
// chosen.
void EventClientWaiting::accept()
{
    emit selectClient(m_connection, m_client);
    if (Gui* window = eventWindow())
        window->showGui();
}

EventStartChat::EventStartChat(int connection, const QString& chat, const QString& user)
    : Event(connection),
      m_chat(chat),
      m_user(user)
{
}

int EventStartChat::level() const
{
    return 2;
}

// Looks the user's name up when asked, so a changed name shows; without the connection's state the
// text is empty.
QString EventStartChat::message() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state)
        return QString();
    return tr("[]User <_arg _T=\"user name\">%1</_arg> has started a new chat with you.").arg(state->userName(m_user));
}

QString EventStartChat::popupMessage() const
{
    return tr("Click here to see the chat.");
}

QIcon EventStartChat::icon() const
{
    return eventIcon("supporter.png");
}

// Irrelevant once the supporter is looking at the chat or no longer has it. Without a window or
// chat tabs the focus test is skipped and mychats alone decides.
bool EventStartChat::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state)
        return false;
    int focusedConnection = -1;
    QString focused;
    const Gui* window = eventWindow();
    const ChatsWidget* tabs = window ? window->getChatsWidget() : nullptr;
    // The connection is compared as well, since a chat with the same id on another server is a
    // different chat.
    if (tabs && tabs->getFocusedChat(focusedConnection, focused) && focusedConnection == m_connection &&
        focused == m_chat)
        return false;
    return state->mychats.contains(m_chat);
}

// The user is not part of the id: another start of the same chat replaces the live event whoever
// began it.
void EventStartChat::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_chat});
    cancel = true;
}

void EventStartChat::accept()
{
    emit focusChat(m_connection, m_chat);
    if (Gui* window = eventWindow())
        window->showGui();
}

EventInvited::EventInvited(int connection, const QString& chat, const QString& user)
    : Event(connection),
      m_chat(chat),
      m_user(user)
{
}

int EventInvited::level() const
{
    return 2;
}

QString EventInvited::message() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state)
        return QString();
    return tr("[]User <_arg _T=\"user name\">%1</_arg> has invited you to join chat \"<_arg _T=\"chat "
              "name\">%2</_arg>\".")
        .arg(state->userName(m_user), chatTitle(this, *state, m_chat));
}

// Not to be hidden, unlike a waiting client or a started chat, which keep the base class's answer.
bool EventInvited::allowHide() const
{
    return false;
}

QString EventInvited::popupMessage() const
{
    return tr("Click here to accept the invitation.");
}

QIcon EventInvited::icon() const
{
    return eventIcon("invite.png");
}

// The invitation lapses when the supporter is in the chat already, by this click or another way,
// or when anybodyInChat() finds nobody there.
bool EventInvited::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    return state && !state->mychats.contains(m_chat) && state->anybodyInChat(m_chat, true);
}

// Identified by chat alone, so a second invitation to it from another user replaces the first and
// the pop-up names the latest one.
void EventInvited::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_chat});
    cancel = true;
}

void EventInvited::accept()
{
    // False joins beside the others; EventTransferChat::accept() passes true to take the chat
    // over.
    connections()->joinChat(m_connection, m_chat, false);
    if (Gui* window = eventWindow())
        window->showGui();
}

EventTransferChat::EventTransferChat(int connection, const QString& chat, const QString& user)
    : Event(connection),
      m_chat(chat),
      m_user(user)
{
}

int EventTransferChat::level() const
{
    return 2;
}

QString EventTransferChat::message() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state)
        return QString();
    return tr("[]User <_arg _T=\"user name\">%1</_arg> wishes you to take over chat \"<_arg _T=\"chat "
              "name\">%2</_arg>\".")
        .arg(state->userName(m_user), chatTitle(this, *state, m_chat));
}

bool EventTransferChat::allowHide() const
{
    return false;
}

QString EventTransferChat::popupMessage() const
{
    return tr("Click here to take over the chat.");
}

QIcon EventTransferChat::icon() const
{
    return eventIcon("supporter.png");
}

// Being in the chat does not end this event, as it does an invitation: it stays until this
// supporter is recorded as the chat's supporter.
bool EventTransferChat::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    return state && state->chat_supporter.value(m_chat) != state->my_id;
}

// One request per chat; if a second user asks for the same chat to be taken over, the newer
// request stands.
void EventTransferChat::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_chat});
    cancel = true;
}

// The window is brought up straight after the request to join, without waiting for an answer here.
void EventTransferChat::accept()
{
    connections()->joinChat(m_connection, m_chat, true);
    if (Gui* window = eventWindow())
        window->showGui();
}

EventChatMessage::EventChatMessage(int connection, const QString& chat, const QString& html)
    : Event(connection),
      m_chat(chat),
      m_html(html)
{
}

int EventChatMessage::level() const
{
    return 1;
}

QString EventChatMessage::message() const
{
    // The pop-up shows plain text; the line's markup would show literally.
    // Read without a document: importing a costly line would hold the window.
    return htmlPlainText(m_html);
}

QString EventChatMessage::popupMessage() const
{
    return tr("Click here to see the chat.");
}

QIcon EventChatMessage::icon() const
{
    return eventIcon("chat.png");
}

// Ends when the supporter leaves the chat or starts to ignore it.
bool EventChatMessage::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    return state && state->mychats.contains(m_chat) && !state->mychat_ignored.contains(m_chat);
}

// The text is left out of the id, so five lines in one chat end as one notification showing the
// fifth.
void EventChatMessage::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_chat});
    cancel = true;
}

// Makes is_valid() false while the window is in front, where the supporter can see the line in the
// chat itself.
bool EventChatMessage::showOnlyIfHidden() const
{
    return true;
}

void EventChatMessage::accept()
{
    emit focusChat(m_connection, m_chat);
    if (Gui* window = eventWindow())
        window->showGui();
}

EventAutoInactive::EventAutoInactive(int connection) : Event(connection) {}

// Level 0 neither starts the alert nor adds to the connection's count in Events::incLevel().
int EventAutoInactive::level() const
{
    return 0;
}

QString EventAutoInactive::message() const
{
    return tr("[]Your status has been set to unavailable for connection <_arg _T=\"connection name\">%1</_arg>.")
        .arg(connections()->niceNameForConnection(m_connection));
}

QString EventAutoInactive::popupMessage() const
{
    return tr("Click here to become available.");
}

QIcon EventAutoInactive::icon() const
{
    return eventIcon("person_stop.png");
}

// The reason matters here, not the status: an unavailable status chosen by the supporter gives no
// notification. Starting from Chosen makes the answer false unless effectiveStatus() reports
// Inactive.
bool EventAutoInactive::valid() const
{
    if (!stateOf(m_connection))
        return false;
    Connections::EffectiveType why = Connections::EffectiveType::Chosen;
    connections()->effectiveStatus(m_connection, &why);
    return why == Connections::EffectiveType::Inactive;
}

// With cancel false the live notice stays and a later equal one is dropped, so a repeated report
// does not pop up again for this connection.
void EventAutoInactive::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {});
    cancel = false;
}

// Does not set a status itself; it asks for the idle time to be checked again. The activity object
// may be null, and then the click changes nothing.
void EventAutoInactive::accept()
{
    // The supporter has just clicked, so a fresh look at the idle time finds
    // him active again.
    if (QtUtils::UserActivity* activity = connections()->userActivity())
        activity->recheck();
}

EventServerMessage::EventServerMessage(int connection, const QString& id, const QString& text, const QString& link)
    : Event(connection),
      m_id(id),
      m_text(text),
      m_link(link)
{
}

// Deleting here rather than in accept() covers a closed pop-up as well as a click.
// Events::addLive() sets m_gaveWay on an event pushed out by the limit, whose message then stays
// on the server.
EventServerMessage::~EventServerMessage()
{
    if (!m_gaveWay)
        connections()->deleteMessage(m_connection, m_id);
}

int EventServerMessage::level() const
{
    return 1;
}

QString EventServerMessage::message() const
{
    return m_text;
}

bool EventServerMessage::allowHide() const
{
    return false;
}

// Offers a click only when there is a link, the same condition under which accept() does
// something.
QString EventServerMessage::popupMessage() const
{
    return m_link.isEmpty() ? QString() : tr("Click here for more information.");
}

QIcon EventServerMessage::icon() const
{
    return eventIcon("important_message.png");
}

// The message's own id is part of it, so different messages of one server stand side by side.
void EventServerMessage::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_id});
    cancel = true;
}

void EventServerMessage::accept()
{
    if (!m_link.isEmpty())
        webBrowser(m_link);
}

EventServerDialog::EventServerDialog(int connection, int kind, const QString& title, const QString& text)
    : Event(connection),
      m_kind(kind),
      m_title(title),
      m_text(text)
{
}

int EventServerDialog::level() const
{
    return 1;
}

QString EventServerDialog::message() const
{
    return m_text;
}

bool EventServerDialog::allowHide() const
{
    return false;
}

QString EventServerDialog::popupMessage() const
{
    return tr("Click here to open the message.");
}

QIcon EventServerDialog::icon() const
{
    return eventIcon("important_message.png");
}

// The whole text is part of the id, so boxes of one kind with different texts are kept apart. The
// title is not: with equal kind and text the newer event replaces the live one.
void EventServerDialog::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {QString::number(m_kind), m_text});
    cancel = true;
}

// The box opens with the kind, title and text kept since the event was made, so it needs no state
// of the connection.
void EventServerDialog::accept()
{
    showServerBox(m_kind, m_title, m_text);
}

// The call below belongs to construction, so it also takes effect for an offer that is then
// dropped as a duplicate.
EventProgramUpdate::EventProgramUpdate(int connection, const QString& program, const QString& description)
    : Event(connection),
      m_program(program),
      m_description(description)
{
    // An offer counts as an answer, so a manual check shows no "no updates"
    // notice afterwards.
    connections()->thereWereUpdates();
}

int EventProgramUpdate::level() const
{
    return 0;
}

QString EventProgramUpdate::message() const
{
    return tr("[]Update is available: <_arg _T=\"description\">%1</_arg>").arg(m_description);
}

bool EventProgramUpdate::allowHide() const
{
    return false;
}

QString EventProgramUpdate::popupMessage() const
{
    return tr("Click here to upgrade.");
}

QIcon EventProgramUpdate::icon() const
{
    return eventIcon("reload.png");
}

// The upgrade runs over this connection, so the offer ends when it is no longer logged in.
bool EventProgramUpdate::valid() const
{
    return connections()->loggedIn(m_connection);
}

void EventProgramUpdate::uniqueId(QString& id, bool& cancel) const
{
    // One offer at a time across every connection.
    id = QString::fromLatin1(metaObject()->className());
    // If connection 1 has a live offer, one from connection 2 is dropped, and a click upgrades
    // through connection 1.
    cancel = false;
}

void EventProgramUpdate::accept()
{
    connections()->upgradeProgram(m_connection, m_program);
}

EventWouldLikeToJoin::EventWouldLikeToJoin(int connection, const QString& chat, const QString& user)
    : Event(connection),
      m_chat(chat),
      m_user(user)
{
}

int EventWouldLikeToJoin::level() const
{
    return 2;
}

QString EventWouldLikeToJoin::message() const
{
    const ConnectionState* state = stateOf(m_connection);
    if (!state)
        return QString();
    return tr("[]User <_arg _T=\"user name\">%1</_arg> would like to join chat \"<_arg _T=\"chat name\">%2</_arg>\".")
        .arg(state->userName(m_user), chatTitle(this, *state, m_chat));
}

bool EventWouldLikeToJoin::allowHide() const
{
    return false;
}

QString EventWouldLikeToJoin::popupMessage() const
{
    return tr("Click here to allow it.");
}

QIcon EventWouldLikeToJoin::icon() const
{
    return eventIcon("lock.png");
}

// The request lapses when the supporter has left the chat or the asking user is no longer known on
// the connection, since accept() needs both.
bool EventWouldLikeToJoin::valid() const
{
    const ConnectionState* state = stateOf(m_connection);
    return state && state->mychats.contains(m_chat) && state->users.contains(m_user);
}

// Includes the user, unlike an invitation: two users asking to join the same chat give two events,
// each allowed by its own click.
void EventWouldLikeToJoin::uniqueId(QString& id, bool& cancel) const
{
    id = idOf(this, m_connection, {m_chat, m_user});
    cancel = true;
}

// Allows the request by inviting the user. The window is not brought up, as the supporter is in
// the chat already and has nothing more to do there.
void EventWouldLikeToJoin::accept()
{
    connections()->inviteUserToChat(m_connection, m_user, m_chat);
}

}  // namespace KvoTovani
