#include "app/tovani_user_list_model.h"

#include "app/tovani_settings.h"
#include "model/tovani_chat_roster.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"

#include "core/qtutils_model.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QColor>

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
    connect(&m_registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &UserListModel::rebuild);
    QTimer::singleShot(0, this, &UserListModel::rebuild);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

int UserListModel::getConnection(const QModelIndex& index) const
{
    const QVariant connection = index.data(ConnectionRole);
    return connection.isValid() ? connection.toInt() : -1;
}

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
    if (ids.size() == 1) {
        rebuildConnection(ids.first(), QModelIndex());
        return;
    }
    QtUtils::synchronizeModel(this, ids, QModelIndex(), ConnectionKeyRole, {});
    for (int row = 0; row < ids.size(); ++row) {
        const QModelIndex index = this->index(row, 0);
        QString text;
        QIcon icon;
        registry->connectionData(context, ids.at(row), &text, &icon);
        setRole(this, index, text, Qt::EditRole);
        setData(index, icon, Qt::DecorationRole);
        setRole(this, index, ids.at(row), ConnectionRole);
        rebuildConnection(ids.at(row), index);
    }
}

void UserListModel::rebuildConnection(int connection, QModelIndex parent)
{
    const ConnectionState* state = m_registry->connection_state(connection);
    if (!state)
        return;
    // One roster for the whole connection: its chats are many, and each
    // chat's title and place need its members.
    const ChatRoster roster(*state);
    QList<QString> users;
    state->getUsersSortedByName(users);
    if (m_display != Display::Filters) {
        rebuildUsers(connection, *state, roster, users, parent);
        return;
    }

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
    for (int row = 0; row < users.size(); ++row) {
        const QString& user = users.at(row);
        const QModelIndex index = this->index(row, 0, parent);
        const QString status = ConnectionState::statusToNiceString(
            context, ConnectionState::statusFromString(state.users.value(user).value(QStringLiteral("status"))));
        setRole(this, index, QStringLiteral("%1 (%2)").arg(state.userName(user), status), Qt::EditRole);
        setData(index, rowIcon(":/tovani_icons/supporter.png"), Qt::DecorationRole);
        setRole(this, index, connection, ConnectionRole);

        QList<QString> chats;
        state.getChatsSortedByName(context, user, chats, &roster);
        QtUtils::synchronizeModel(this, chats, index, ChatRole, {});
        for (int chatRow = 0; chatRow < chats.size(); ++chatRow) {
            const QModelIndex chatIndex = this->index(chatRow, 0, index);
            QString title;
            QIcon icon;
            QColor color;
            state.getChatData(context, chats.at(chatRow), title, &icon, &color, nullptr, &roster);
            setRole(this, chatIndex, title, Qt::EditRole);
            setData(chatIndex, icon, Qt::DecorationRole);
            setRole(this, chatIndex, color, Qt::ForegroundRole);
            setRole(this, chatIndex, connection, ConnectionRole);
        }
    }
}

void UserListModel::activate(QModelIndex index)
{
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
    rebuild();
}

void UserListModel::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("displayToString(m_display)"), displayToString(m_display));
}

}  // namespace KvoTovani
