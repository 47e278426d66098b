/*
 * Answers the questions that lists and chat rows ask of the model: names, titles, icons, sorted
 * ids, invite links. The methods are const, cache nothing and hand results back by value or
 * through out parameters, so an answer is only as fresh as the maps when it was asked. Members
 * come from chatMembers, or from a roster the caller passes in; getChatData turns them into a
 * title and look, and getChatsSortedByName sorts by that title. The sorted lists take their order
 * from the functors and sortNamed of the sort unit.
 */
#include "model/tovani_connection_state.h"

#include "base/bruk_url.h"
#include "core/qtutils_strings.h"
#include "model/tovani_chat_roster.h"
#include "model/tovani_icons.h"
#include "model/tovani_view_sort.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <algorithm>
#include <utility>
#include <vector>

namespace KvoTovani {
namespace {

const QString separator = QStringLiteral(", ");

// An unknown id and a row without the key both give an empty string, so callers cannot tell the
// two apart. The find reads the row in place instead of copying the whole map of one client or
// user.
QString field(const QMap<QString, ConnectionState::TextMap>& table, const QString& id, const char* key)
{
    const auto entry = table.constFind(id);
    return entry == table.cend() ? QString() : entry->value(QLatin1String(key));
}

}  // namespace

// A limit of 0 or less gives the whole nick; only a positive limit shortens it.
QString ConnectionState::clientName(const QString& client, int limit) const
{
    const QString nick = field(clients, client, "nick");
    return limit > 0 ? QtUtils::shortenText(nick, limit) : nick;
}

QString ConnectionState::userName(const QString& user) const
{
    return field(users, user, "nick");
}

// Puts the name in parentheses when the chat is in was_client_chat and its recorded supporter is
// somebody else. With supporter "7" and a user "9" named Ann, "9" shows as "(Ann)" while "7" shows
// plainly. An empty name stays empty rather than becoming "()", and a chat with no recorded
// supporter gets no parentheses.
QString ConnectionState::userChatName(const QString& user, const QString& chat) const
{
    const QString name = userName(user);
    const QString supporter = chat_supporter.value(chat);
    if (!name.isEmpty() && was_client_chat.contains(chat) && !supporter.isEmpty() && supporter != user)
        return QStringLiteral("(%1)").arg(name);
    return name;
}

// Keeps the order of userIds; the overload that looks the members up passes them already sorted by
// name.
QString ConnectionState::usersShortList(const QString& chat, const QList<QString>& userIds) const
{
    QList<QString> names;
    names.reserve(userIds.size());
    for (const QString& user : userIds)
        names.append(userChatName(user, chat));
    return QtUtils::join(names, separator);
}

QString ConnectionState::usersShortList(const QString& chat) const
{
    QList<QString> members;
    chatMembers(chat, nullptr, &members);
    return usersShortList(chat, members);
}

// A filter without a name, or with an empty one, is shown by its id.
QString ConnectionState::niceFilterName(const QString& filter) const
{
    const QString name = filter_names.value(filter);
    return name.isEmpty() ? filter : name;
}

QString ConnectionState::locationString(const QMap<QString, QString>& data)
{
    return QtUtils::join({data.value(QStringLiteral("country_code")), data.value(QStringLiteral("country")),
                          data.value(QStringLiteral("city"))},
                         separator);
}

// Appends to the lists without clearing them, so ids already there stay in front and only the
// newly found ones are sorted. A null list skips that half of the work.
void ConnectionState::chatMembers(const QString& chat, QList<QString>* clientIds, QList<QString>* userIds) const
{
    // Filtering before sorting gives the same order as sorting everybody
    // first. Clients are found by a walk; users through the chat lists'
    // index of who holds each chat, so that the rows of many clients do not
    // each walk every supporter of the desk.
    if (clientIds) {
        QList<QString> found;
        for (auto it = clients.cbegin(); it != clients.cend(); ++it) {
            if (it->value(QStringLiteral("chatsid")) == chat)
                found.append(it.key());
        }
        std::sort(found.begin(), found.end(), ClientNameLess(this));
        clientIds->append(found);
    }
    if (userIds) {
        QList<QString> found;
        for (const QString& user : user_chats.holders(chat)) {
            // The index can hold a supporter who has no row in users; such an id would have no
            // name to show.
            if (users.contains(user))
                found.append(user);
        }
        std::sort(found.begin(), found.end(), UserNameLess(this));
        userIds->append(found);
    }
}

// A single client is enough for true; excludeMyself concerns supporters only. As in chatMembers, a
// supporter counts only with a row in users, so both agree on who is present.
bool ConnectionState::anybodyInChat(const QString& chat, bool excludeMyself) const
{
    for (const TextMap& data : clients) {
        if (data.value(QStringLiteral("chatsid")) == chat)
            return true;
    }
    for (auto it = user_chats.cbegin(); it != user_chats.cend(); ++it) {
        if (it->contains(chat) && users.contains(it.key()) && !(excludeMyself && it.key() == my_id))
            return true;
    }
    return false;
}

// Replaces what out held. The functor looks up and lower-cases both nicks at each comparison,
// unlike the prepared names used for supporters below.
void ConnectionState::getClientsSortedByName(QList<QString>& out) const
{
    out = clients.keys();
    std::sort(out.begin(), out.end(), ClientNameLess(this));
}

void ConnectionState::getUsersSortedByName(QList<QString>& out) const
{
    // Each name made once, not at every comparison: a help desk may have
    // thousands of supporters.
    std::vector<NamedId> named;
    named.reserve(users.size());
    for (auto user = users.cbegin(); user != users.cend(); ++user)
        named.push_back({userName(user.key()).toLower(), user.key()});
    sortNamed(named);
    out.clear();
    out.reserve(static_cast<qsizetype>(named.size()));
    // The ids can be moved out because named is not read again after this loop.
    for (NamedId& entry : named)
        out.append(std::move(entry.id));
}

// Sorts by the same titles that getChatData makes for the rows, so context must be the one the
// rows use: it decides the translation of the fallback title. Passing a roster spares a walk over
// all clients for each chat. A user without chats gives an empty list.
void ConnectionState::getChatsSortedByName(const char* context, const QString& user, QList<QString>& out,
                                           const ChatRoster* roster) const
{
    // Each title is made once, not once per comparison.
    std::vector<NamedId> named;
    for (const QString& chat : user_chats.value(user)) {
        QString title;
        getChatData(context, chat, title, nullptr, nullptr, nullptr, roster);
        named.push_back({title.toLower(), chat});
    }
    sortNamed(named);
    out.clear();
    out.reserve(static_cast<qsizetype>(named.size()));
    for (const NamedId& entry : named)
        out.append(entry.id);
}

// Title is always set; icon, color and font may each be null. Clients are named before supporters,
// each group in the order its source gives. The font is only ever made bold, never set back, so
// the caller has to pass one of normal weight for each chat.
void ConnectionState::getChatData(const char* context, const QString& chat, QString& title, QIcon* icon, QColor* color,
                                  QFont* font, const ChatRoster* roster) const
{
    QList<QString> clientIds;
    QList<QString> userIds;
    if (roster)
        roster->members(chat, &clientIds, &userIds);
    else
        chatMembers(chat, &clientIds, &userIds);
    QList<QString> names;
    for (const QString& client : std::as_const(clientIds))
        names.append(clientName(client));
    for (const QString& user : std::as_const(userIds))
        names.append(userChatName(user, chat));
    title = QtUtils::join(names, separator);
    if (title.isEmpty())
        title = QCoreApplication::translate(context, "Chat");

    const bool newText = chat_new_text.contains(chat);
    // The first condition that holds decides: being logged out hides new text, and new text hides
    // the ignored mark. A logged-in, ignored chat without new text shows person_stop.png if a
    // client is in it and chat_stop.png if not.
    if (icon) {
        const bool ignored = mychat_ignored.contains(chat);
        const char* path = nullptr;
        if (!logged_in)
            path = ":/tovani_icons/offline.png";
        else if (newText)
            path = ":/tovani_icons/exclamation.png";
        else if (clientIds.isEmpty())
            path = ignored ? ":/tovani_icons/chat_stop.png" : ":/tovani_icons/chat.png";
        else
            path = ignored ? ":/tovani_icons/person_stop.png" : ":/tovani_icons/person.png";
        *icon = rowIcon(path);
    }
    if (color)
        *color = newText ? QColor(255, 0, 0) : QGuiApplication::palette().color(QPalette::WindowText);
    if (font && newText)
        font->setWeight(QFont::Bold);
}

// The extra text is joined as it stands, without encoding: chat "12" with extra "a=1" gives
// "CHAT_HTTP_ID=12&a=1".
QString ConnectionState::chatHttpNotification(const QString& chat) const
{
    QString text = QStringLiteral("CHAT_HTTP_ID=%1").arg(chat);
    const QString extra = chat_http_notification.value(chat);
    if (!extra.isEmpty())
        text += QLatin1Char('&') + extra;
    return text;
}

// Sets the chat id as a query parameter whose name, invite_chatsid, is itself model data. Without
// a second base link, link2 is left untouched, so a caller that reuses the string must clear it
// first.
void ConnectionState::getInviteLink(const QString& chat, QString& link, QString& link2) const
{
    const auto withChat = [&](const QString& base) {
        bruk::url url(QtUtils::toUtf8(base));
        url.cgi[QtUtils::toUtf8(invite_chatsid)] = QtUtils::toUtf8(chat);
        return QtUtils::fromUtf8(url.as_string());
    };
    link = withChat(invite_link);
    if (!invite_link2.isEmpty())
        link2 = withChat(invite_link2);
}

}  // namespace KvoTovani
