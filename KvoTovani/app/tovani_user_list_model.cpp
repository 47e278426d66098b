/*
 * Keeps the supporter tree in step with the registry by two routes. rebuild synchronizes each
 * level by its key role and then fills the rows, while refresh reads each connection's change
 * record and touches only the rows concerned. Both rely on m_shown, which remembers for each
 * connection the state object, the place reached in its record, the roster and, in the flat
 * display, the sorted supporters. When refreshConnection finds that it cannot apply the changes,
 * it returns false and the connection is rebuilt, which also renews its entry in m_shown.
 */
#include "app/tovani_user_list_model.h"

#include "app/tovani_settings.h"
#include "model/tovani_chat_roster.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"
#include "model/tovani_view_changes.h"

#include "core/qtutils_model.h"
#include "core/qtutils_text_bounds.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QColor>

#include <algorithm>

namespace KvoTovani {

namespace {

const char* const context = "KvoTovani::UserListModel";

// Writes only what differs, so an unchanged row raises no dataChanged.
void setRole(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value, int role)
{
    if (model->data(index, role) != value)
        model->setData(index, value, role);
}

}  // namespace

UserListModel::UserListModel(QObject* parent, Display display, Connections* registry)
    : QtUtils::NonEditableModel(parent),
      m_display(display),
      m_registry(registry)
{
    connect(&m_registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &UserListModel::refresh);
    // The model is empty until the event loop runs. A refresh that comes earlier finds m_shown
    // empty and, if there is a connection, rebuilds by itself.
    QTimer::singleShot(0, this, &UserListModel::rebuild);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

UserListModel::~UserListModel()
{
    releaseAll();
}

void UserListModel::releaseAll()
{
    // The state objects can outlive this model, and a hold left behind would keep their records
    // from being shortened. A state that is already gone has turned its QPointer null and needs no
    // release.
    for (const auto& [id, shown] : m_shown) {
        if (shown.state)
            shown.state->m_viewChanges.release(this);
    }
}

void UserListModel::keepPosition(Shown& shown)
{
    // Call this only when the rows show everything recorded so far, because changes before the new
    // position are not read again.
    shown.position = shown.state->m_viewChanges.end();
    shown.state->m_viewChanges.hold(this, shown.position);
}

int UserListModel::getConnection(const QModelIndex& index) const
{
    const QVariant connection = index.data(ConnectionRole);
    return connection.isValid() ? connection.toInt() : -1;
}

// The connection is written even when the result is false, as for a filter row; type and id are
// then left as the caller set them.
bool UserListModel::getSelection(const QModelIndex& index, Select::Type& type, int& connection, QString& id) const
{
    connection = getConnection(index);
    if (connection == -1)
        return false;
    const QVariant supporter = index.data(SupporterRole);
    if (supporter.isValid()) {
        type = Select::Type::Supporter;
        id = supporter.toString();
        return true;
    }
    const QVariant chat = index.data(ChatRole);
    if (chat.isValid()) {
        type = Select::Type::OpenChat;
        id = chat.toString();
        return true;
    }
    return false;
}

QString UserListModel::displayToString(Display display)
{
    return display == Display::Filters ? QStringLiteral("filters") : QStringLiteral("flat");
}

void UserListModel::rebuild()
{
    Connections* registry = m_registry;
    const QList<int> ids = registry->connections();
    // The holds are released through the state pointers in m_shown, so this has to happen before
    // the map is cleared.
    releaseAll();
    m_shown.clear();
    // A single connection puts its supporters or filters directly at the top level, under the
    // invalid index.
    if (ids.size() == 1) {
        rebuildConnection(ids.first(), QModelIndex());
        return;
    }
    QtUtils::synchronizeModel(this, ids, QModelIndex(), ConnectionKeyRole, {});
    // The connection row must exist before its index can serve as the parent of the supporters.
    for (int row = 0; row < ids.size(); ++row) {
        fillConnectionRow(row, ids.at(row));
        rebuildConnection(ids.at(row), index(row, 0));
    }
}

void UserListModel::fillConnectionRow(int row, int connection)
{
    const QModelIndex index = this->index(row, 0);
    QString text;
    QIcon icon;
    m_registry->connectionData(context, connection, &text, &icon);
    setRole(this, index, text, Qt::EditRole);
    // QIcon has no equality operator, so setRole could not recognise an unchanged icon; it is
    // written each time.
    setData(index, icon, Qt::DecorationRole);
    setRole(this, index, connection, ConnectionRole);
}

void UserListModel::refresh()
{
    const QList<int> ids = m_registry->connections();
    // With several connections the top level holds one row for each, so the row count must match.
    // With one connection the top level holds supporters or filters, and their number says nothing
    // about connections.
    bool same = static_cast<size_t>(ids.size()) == m_shown.size() && (ids.size() == 1 || rowCount() == ids.size());
    for (int row = 0; same && row < ids.size(); ++row) {
        const auto shown = m_shown.find(ids.at(row));
        // A connection may keep its id but get a new state object. The stored position belongs to
        // the old object's record, so this counts as a difference as well.
        same = shown != m_shown.end() && shown->second.state &&
            shown->second.state == m_registry->connection_state(ids.at(row));
    }
    if (!same) {
        rebuild();
        return;
    }
    for (int row = 0; row < ids.size(); ++row) {
        QModelIndex parent;
        if (ids.size() > 1) {
            fillConnectionRow(row, ids.at(row));
            parent = index(row, 0);
        }
        // The check above has made sure that the entry exists. A failure here rebuilds this
        // connection alone and leaves the others as they are.
        if (!refreshConnection(ids.at(row), m_shown[ids.at(row)], parent))
            rebuildConnection(ids.at(row), parent);
    }
}

bool UserListModel::refreshConnection(int connection, Shown& shown, const QModelIndex& parent)
{
    // since() fails when the record no longer reaches back to the stored position, and then there
    // is no telling which rows are out of date.
    std::vector<ViewChanges::Record> records;
    if (!shown.roster || !shown.state->m_viewChanges.since(shown.position, records))
        return false;
    // This comes before the test of the display mode, so that a connection in the filter display
    // is not rebuilt when nothing about it changed.
    if (records.empty())
        return true;
    if (m_display == Display::Filters)
        return false;
    ChatRoster& roster = *shown.roster;
    QSet<QString> users;
    QSet<QString> chats;
    // The whole record is read before any chat is asked for its members, so the roster already
    // includes every client change by then. The sets also merge repeated records, so a supporter
    // noted five times is updated once.
    for (const ViewChanges::Record& record : records) {
        if (record.kind == ViewChanges::Kind::Client) {
            roster.updateClient(record.id);
        } else if (record.kind == ViewChanges::Kind::User) {
            users.insert(record.id);
        } else {
            chats.insert(record.id);
        }
    }
    // A chat's row shows under each supporter in it; one who left it is
    // among the changed supporters already.
    for (const QString& chat : std::as_const(chats)) {
        QList<QString> members;
        roster.members(chat, nullptr, &members);
        users.unite(QSet<QString>(members.begin(), members.end()));
    }
    // Beyond this number updating rows one by one is given up in favour of a rebuild.
    if (static_cast<size_t>(users.size()) > ViewChanges::maxRecords)
        return false;
    for (const QString& user : std::as_const(users)) {
        if (!updateUser(connection, shown, user, parent))
            return false;
    }
    // Reached only when every supporter was updated. After a failure rebuildConnection sets the
    // position instead, so no change is lost between the two.
    keepPosition(shown);
    return true;
}

// Brings one supporter's row up to date in the tree and in shown.users together, since the index
// in that vector is also the row number. False means that the two disagree and the connection has
// to be rebuilt.
bool UserListModel::updateUser(int connection, Shown& shown, const QString& user, const QModelIndex& parent)
{
    const ConnectionState& state = *shown.state;
    // The binary search works only while shown.users is sorted by namedIdLess, that is by
    // lower-case name and id.
    const auto rowOf = [&shown](const NamedId& named) {
        return static_cast<int>(std::lower_bound(shown.users.begin(), shown.users.end(), named, namedIdLess) -
                                shown.users.begin());
    };
    int row = -1;
    const auto before = shown.lowerNames.constFind(user);
    // The row is looked up by the name it was sorted under, because the new name may already
    // belong somewhere else.
    if (before != shown.lowerNames.cend()) {
        row = rowOf({*before, user});
        // The search gives a place even when the entry is not there, so both the id and the tree's
        // row count are checked before the row is used.
        if (row >= static_cast<int>(shown.users.size()) || shown.users[static_cast<size_t>(row)].id != user ||
            row >= rowCount(parent))
            return false;
    }
    const bool listed = state.users.contains(user);
    const QString lowerName = state.userName(user).toLower();
    // A supporter who left, or whose new name sorts him elsewhere, leaves
    // his row (and his chats' rows with it).
    if (row >= 0 && (!listed || *before != lowerName)) {
        // The row, the vector entry and the stored name go together; leaving one behind would
        // shift each later lookup or make it fail.
        removeRow(row, parent);
        shown.users.erase(shown.users.begin() + row);
        shown.lowerNames.remove(user);
        row = -1;
    }
    if (!listed)
        return true;
    if (row < 0) {
        // The place is searched after the old row is gone. If ben in anna, ben, carl is renamed
        // dora, row 1 is removed and the search among anna and carl gives row 2.
        row = rowOf({lowerName, user});
        // A parent that never had children has no columns, and index(row, 0) would be invalid
        // under it, so the key could not be stored.
        if (columnCount(parent) == 0)
            insertColumn(0, parent);
        insertRow(row, parent);
        // The key lets a later rebuild recognise the row and keep it.
        setData(index(row, 0, parent), user, SupporterRole);
        shown.users.insert(shown.users.begin() + row, {lowerName, user});
        shown.lowerNames.insert(user, lowerName);
    }
    fillUser(connection, state, *shown.roster, user, index(row, 0, parent));
    return true;
}

void UserListModel::rebuildConnection(int connection, QModelIndex parent)
{
    ConnectionState* state = m_registry->connection_state(connection);
    // Without a state no entry is made in m_shown, so after a full rebuild each refresh sees a
    // mismatch and rebuilds again until the state exists.
    if (!state)
        return;
    // One roster for the whole connection, kept for the refreshes: its
    // chats are many, and each chat's title and place need its members.
    Shown& shown = m_shown[connection];
    // Replacing the entry drops the old roster and names. The position is taken before the rows
    // are filled, but on the one GUI thread no change can come in between.
    shown = Shown{state, 0, ChatRoster(*state), {}, {}};
    keepPosition(shown);
    const ChatRoster& roster = *shown.roster;
    QList<QString> users;
    state->getUsersSortedByName(users);
    if (m_display != Display::Filters) {
        rebuildUsers(connection, *state, roster, users, parent);
        // updateUser searches this vector by bisection, so getUsersSortedByName has to deliver the
        // same order as namedIdLess.
        for (const QString& user : std::as_const(users)) {
            const QString lowerName = state->userName(user).toLower();
            shown.users.push_back({lowerName, user});
            shown.lowerNames.insert(user, lowerName);
        }
        return;
    }

    // A supporter appears under each of his filters, and one without filters under the row with
    // the empty key. With A in f1 and f2 and B in none, there are three rows: A is listed under f1
    // and f2, B under the empty key. shown.users stays empty here, as changes in this display lead
    // to a rebuild.
    QSet<QString> filters;
    bool anyWithout = false;
    for (const QString& user : std::as_const(users)) {
        const QSet<QString> own = state->user_filters.value(user);
        filters.unite(own);
        anyWithout = anyWithout || own.isEmpty();
    }
    if (anyWithout)
        filters.insert(QString());
    const QList<QString> sortedFilters = QtUtils::sorted(filters);
    QtUtils::synchronizeModel(this, sortedFilters, parent, FilterRole, {});
    for (int row = 0; row < sortedFilters.size(); ++row) {
        const QString& filter = sortedFilters.at(row);
        const QModelIndex index = this->index(row, 0, parent);
        setRole(this, index, filter.isEmpty() ? tr("(without filter)") : state->niceFilterName(filter), Qt::EditRole);
        setData(index, rowIcon(":/tovani_icons/usergroup.png"), Qt::DecorationRole);
        setRole(this, index, connection, ConnectionRole);
        QList<QString> members;
        // Going through the sorted list keeps the supporters in name order within each filter.
        for (const QString& user : std::as_const(users)) {
            const QSet<QString> own = state->user_filters.value(user);
            if (filter.isEmpty() ? own.isEmpty() : own.contains(filter))
                members.append(user);
        }
        rebuildUsers(connection, *state, roster, members, index);
    }
}

void UserListModel::rebuildUsers(int connection, const ConnectionState& state, const ChatRoster& roster,
                                 const QList<QString>& users, QModelIndex parent)
{
    QtUtils::synchronizeModel(this, users, parent, SupporterRole, {});
    for (int row = 0; row < users.size(); ++row)
        fillUser(connection, state, roster, users.at(row), index(row, 0, parent));
}

void UserListModel::fillUser(int connection, const ConnectionState& state, const ChatRoster& roster,
                             const QString& user, const QModelIndex& index)
{
    // The reference points into m_statusTexts, where std::map keeps entries in place when others
    // are added.
    const QString& status =
        statusText(ConnectionState::statusFromString(state.users.value(user).value(QStringLiteral("status"))));
    setRole(this, index, QStringLiteral("%1 (%2)").arg(QtUtils::shownText(state.userName(user)), status), Qt::EditRole);
    setData(index, rowIcon(":/tovani_icons/supporter.png"), Qt::DecorationRole);
    setRole(this, index, connection, ConnectionRole);

    QList<QString> chats;
    state.getChatsSortedByName(context, user, chats, &roster);
    // Chat rows are keyed by chat id, so one that stays keeps its place in the view while its
    // title and colour are renewed below.
    QtUtils::synchronizeModel(this, chats, index, ChatRole, {});
    for (int chatRow = 0; chatRow < chats.size(); ++chatRow) {
        const QModelIndex chatIndex = this->index(chatRow, 0, index);
        QString title;
        QIcon icon;
        QColor color;
        state.getChatData(context, chats.at(chatRow), title, &icon, &color, nullptr, &roster);
        setRole(this, chatIndex, QtUtils::shownText(title), Qt::EditRole);
        setData(chatIndex, icon, Qt::DecorationRole);
        setRole(this, chatIndex, color, Qt::ForegroundRole);
        setRole(this, chatIndex, connection, ConnectionRole);
    }
}

const QString& UserListModel::statusText(ConnectionState::Status status)
{
    // Translated once per language rather than once per supporter row.
    auto found = m_statusTexts.find(status);
    if (found == m_statusTexts.end())
        found = m_statusTexts.emplace(status, ConnectionState::statusToNiceString(context, status)).first;
    return found->second;
}

void UserListModel::activate(QModelIndex index)
{
    // The key role marks the connection rows themselves; ConnectionRole would not do, since
    // supporter, chat and filter rows carry it too. A filter row passes this test and then stops
    // at getSelection.
    const QVariant connectionKey = index.data(ConnectionKeyRole);
    if (connectionKey.isValid()) {
        auto* settings = new Settings;
        QtUtils::showModalDeleteOnClose(settings);
        settings->selectConnection(connectionKey.toInt());
        return;
    }
    Select::Type type = Select::Type::Supporter;
    int connection = -1;
    QString id;
    if (!getSelection(index, type, connection, id))
        return;
    if (type == Select::Type::OpenChat)
        m_registry->joinChat(connection, id, false);
    else if (type == Select::Type::Supporter)
        m_registry->startChatWithUser(connection, id);
}

void UserListModel::retranslateUi()
{
    // The texts must go before the rebuild, which fills the rows from them and would otherwise
    // show the previous language.
    m_statusTexts.clear();
    rebuild();
}

void UserListModel::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("displayToString(m_display)"), displayToString(m_display));
}

}  // namespace KvoTovani
