/*
 * Keeps the client table in step with the registry, either by one full pass in rebuild() or by
 * touching single rows in refresh(). Both leave the same bookkeeping behind: m_order repeats the
 * rows' keys with their start times in row order, so a row is found by binary search, and m_shown
 * remembers per connection what the rows were built from. refresh() compares that memory with the
 * registry, gathers the clients to update and passes each to updateClient(); any mismatch falls
 * back to rebuild(). Rows and m_order must change together, or the search finds the wrong row.
 */
#include "app/tovani_client_list_model.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_view_changes.h"

#include "core/qtutils_model.h"
#include "core/qtutils_text_bounds.h"
#include "core/qtutils_translations.h"

#include <QtGui/QFont>
#include <QtGui/QIcon>

#include <algorithm>

namespace KvoTovani {

namespace {

const char* const context = "KvoTovani::ClientListModel";

// Writes only what differs, so an unchanged cell raises no dataChanged.
void setRole(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value, int role)
{
    if (model->data(index, role) != value)
        model->setData(index, value, role);
}

}  // namespace

ClientListModel::ClientListModel(QObject* parent, Connections* registry)
    : QtUtils::NonEditableModel(parent),
      m_registry(registry)
{
    // The fixed columns must exist before rebuild(), which only adds or removes columns at the
    // right end for the custom fields.
    insertColumns(0, FirstCustomColumn);
    connect(&m_registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &ClientListModel::refresh);
    rebuild();
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

ClientListModel::~ClientListModel()
{
    releaseAll();
}

void ClientListModel::releaseAll()
{
    for (const auto& [id, shown] : m_shown) {
        // The pointer is null once the connection's model has been destroyed, and then there is no
        // hold left to give back.
        if (shown.state)
            shown.state->m_viewChanges.release(this);
    }
}

void ClientListModel::keepPosition(Shown& shown)
{
    shown.position = shown.state->m_viewChanges.end();
    shown.state->m_viewChanges.hold(this, shown.position);
}

bool ClientListModel::key(const QModelIndex& index, ConnectionClient& client) const
{
    // The key is stored in column 0 only, so a cell of another column is first mapped to that
    // column of its row. On false the caller's client is left untouched.
    const QVariant value = this->index(index.row(), 0, index.parent()).data(KeyRole);
    if (!index.isValid() || !value.canConvert<ConnectionClient>())
        return false;
    client = value.value<ConnectionClient>();
    return true;
}

bool ClientListModel::notifySecondary(int connection) const
{
    const IntegrationSettings* settings = m_registry->integrationSettings(connection);
    return settings && settings->notifySecondary;
}

void ClientListModel::rebuild()
{
    Connections* registry = m_registry;
    const QList<QPair<QString, QString>> fields = registry->customClientInfo();
    if (fields != m_custom_columns) {
        // Only the difference in number is inserted or removed. Going from five fields to two
        // gives -3: of nine columns, the three from column 6 on are removed. The titles are then
        // all set again, because fields can change while their number stays the same.
        const int change = static_cast<int>(fields.size() - m_custom_columns.size());
        if (change < 0)
            removeColumns(columnCount() + change, -change);
        else if (change > 0)
            insertColumns(columnCount(), change);
        for (int field = 0; field < fields.size(); ++field)
            setHeaderData(FirstCustomColumn + field, Qt::Horizontal, fields.at(field).second);
        m_custom_columns = fields;
    }

    QList<ConnectionClient> clients;
    registry->getClientsSortedByTime(clients);
    // Afterwards row i holds clients[i], which the loop at the end relies on. The list's order
    // must also agree with timedClientLess, by which updateClient() later searches m_order.
    QtUtils::synchronizeModel(this, clients, QModelIndex(), KeyRole, {});

    // The holds are released before the map is cleared, since its entries are the only way back to
    // the models that carry them.
    releaseAll();
    m_shown.clear();
    for (const int id : registry->connections()) {
        ConnectionState* state = registry->connection_state(id);
        if (!state)
            continue;
        Shown& shown = m_shown[id];
        shown.state = state;
        keepPosition(shown);
        shown.name = registry->niceNameForConnection(id);
        shown.notifySecondary = notifySecondary(id);
    }
    m_order.clear();
    m_order.reserve(static_cast<size_t>(clients.size()));
    for (int row = 0; row < clients.size(); ++row) {
        const ConnectionClient& client = clients.at(row);
        const auto shown = m_shown.find(client.connection);
        const ConnectionState* state = registry->connection_state(client.connection);
        const auto data = state->clients.constFind(client.client);
        const qint64 start = clientStartTime(*data);
        m_order.push_back({start, client});
        show(shown->second, client.client, start, data->value(QStringLiteral("chatsid")));
        fillRow(row, client);
    }
}

void ClientListModel::refresh()
{
    Connections* registry = m_registry;
    const QList<int> ids = registry->connections();
    bool full = registry->customClientInfo() != m_custom_columns || static_cast<size_t>(ids.size()) != m_shown.size();
    std::map<int, QSet<QString>> changed;
    std::vector<ViewChanges::Record> records;
    size_t count = 0;
    for (auto id = ids.cbegin(); !full && id != ids.cend(); ++id) {
        const auto shown = m_shown.find(*id);
        ConnectionState* state = registry->connection_state(*id);
        records.clear();
        // Equal counts do not prove the same connections: if 1 and 2 became 1 and 3, the lookup of
        // 3 fails here. The state comparison catches a model replaced under the same id. since()
        // comes last, as it needs a valid entry and state.
        full = shown == m_shown.end() || !state || shown->second.state != state ||
            shown->second.name != registry->niceNameForConnection(*id) ||
            shown->second.notifySecondary != notifySecondary(*id) ||
            !state->m_viewChanges.since(shown->second.position, records);
        if (full)
            break;
        // The entry is made even when no client is affected, so that the loop below still moves
        // this connection's position forward.
        QSet<QString>& clients = changed[*id];
        for (const ViewChanges::Record& record : records) {
            if (record.kind == ViewChanges::Kind::Client)
                clients.insert(record.id);
            else if (record.kind == ViewChanges::Kind::Chat)
                clients.unite(shown->second.clientsIn.value(record.id));
        }
        count += static_cast<size_t>(clients.size());
    }
    // Past this many rows one sorted pass over all of them is cheaper.
    if (full || count > ViewChanges::maxRecords) {
        rebuild();
        return;
    }
    for (auto& [id, clients] : changed) {
        Shown& shown = m_shown[id];
        for (const QString& client : std::as_const(clients)) {
            if (!updateClient(id, shown, client)) {
                // Rows already updated do no harm, as rebuild() starts its bookkeeping afresh. It
                // also clears m_shown, so the reference to the entry must not be used afterwards.
                rebuild();
                return;
            }
        }
        // The position moves only after this connection's clients have been updated, so no record
        // counts as read before its row shows it.
        keepPosition(shown);
    }
}

bool ClientListModel::updateClient(int connection, Shown& shown, const QString& client)
{
    const ConnectionClient key{connection, client};
    // Gives the row of a listed client, or the row where a new one belongs. With start times 10,
    // 20 and 30, a client starting at 25 gets row 2.
    const auto rowOf = [this](const TimedClient& timed) {
        return static_cast<int>(std::lower_bound(m_order.begin(), m_order.end(), timed, timedClientLess) -
                                m_order.begin());
    };
    int row = -1;
    const auto before = shown.start.constFind(client);
    if (before != shown.start.cend()) {
        // The search uses the remembered start time, because m_order is still sorted by it; the
        // new time could lead to another row.
        row = rowOf({*before, key});
        // Rows removed behind the model's back.
        if (row >= static_cast<int>(m_order.size()) || !(m_order[static_cast<size_t>(row)].client == key))
            return false;
    }
    const auto data = shown.state->clients.constFind(client);
    const qint64 start = data == shown.state->clients.cend() ? 0 : clientStartTime(*data);
    // A client that left, or whose start time moved it, leaves its row.
    if (row >= 0 && (data == shown.state->clients.cend() || *before != start)) {
        // A moved client is taken out here and inserted again below. If the client at 20 among 10,
        // 20 and 30 now starts at 40, row 1 goes and the search over 10 and 30 gives row 2. The
        // iterator before is not read after forget(), which removes its entry.
        removeRow(row);
        m_order.erase(m_order.begin() + row);
        forget(shown, client);
        row = -1;
    }
    if (data == shown.state->clients.cend())
        return true;
    if (row < 0) {
        row = rowOf({start, key});
        insertRow(row);
        setData(index(row, 0), QVariant::fromValue(key), KeyRole);
        m_order.insert(m_order.begin() + row, {start, key});
    }
    // Needed even when the row stayed in place: the client's chat may have changed, and its entry
    // under the old chat must go before show() files it under the new one.
    forget(shown, client);
    show(shown, client, start, data->value(QStringLiteral("chatsid")));
    fillRow(row, key);
    return true;
}

void ClientListModel::show(Shown& shown, const QString& client, qint64 start, const QString& chat)
{
    shown.start.insert(client, start);
    shown.chatOf.insert(client, chat);
    // The reverse of chatOf, kept so that refresh() can go from a changed chat to its clients
    // without a search. The two must be changed together.
    shown.clientsIn[chat].insert(client);
}

void ClientListModel::forget(Shown& shown, const QString& client)
{
    shown.start.remove(client);
    const auto chat = shown.chatOf.constFind(client);
    if (chat == shown.chatOf.cend())
        return;
    const auto members = shown.clientsIn.find(*chat);
    if (members != shown.clientsIn.end()) {
        members->remove(client);
        // An emptied set is dropped, so the hash does not grow with every chat that has been
        // shown.
        if (members->isEmpty())
            shown.clientsIn.erase(members);
    }
    shown.chatOf.erase(chat);
}

void ClientListModel::fillRow(int row, const ConnectionClient& client)
{
    const Connections* registry = m_registry;
    const ConnectionState* state = registry->connection_state(client.connection);
    if (!state)
        return;
    setRole(this, index(row, 0), registry->niceNameForConnection(client.connection), Qt::EditRole);
    // The list shows outside text bounded; the whole stays in the model.
    setRole(this, index(row, 1), QtUtils::shownText(state->clientName(client.client, 0)), Qt::EditRole);
    QString text;
    QIcon icon;
    QFont font;
    if (!registry->getClientData(context, client.connection, client.client, &text, nullptr, &icon, &font))
        return;
    // Set without comparing, because QIcon has no equality operator for setRole() to rely on.
    setData(index(row, 2), icon, Qt::DecorationRole);
    setRole(this, index(row, 2), QtUtils::shownText(text), Qt::EditRole);
    const QMap<QString, QString> data = state->clients.value(client.client);
    setRole(this, index(row, 3), QtUtils::shownText(data.value(QStringLiteral("location"))), Qt::EditRole);
    const QMap<QString, QString> custom =
        Connections::parseCustomFieldsMap(data.value(QStringLiteral("custom_fields")));
    // Field i fills column 4 + i, so the third field lands in column 6. A client without a value
    // for the field gets an empty cell, which also wipes an earlier value.
    for (int field = 0; field < m_custom_columns.size(); ++field)
        setRole(this, index(row, FirstCustomColumn + field),
                QtUtils::shownText(custom.value(m_custom_columns.at(field).first)), Qt::EditRole);
    const int columns = FirstCustomColumn + static_cast<int>(m_custom_columns.size());
    for (int column = 0; column < columns; ++column)
        setRole(this, index(row, column), font, Qt::FontRole);
}

void ClientListModel::joinChat(QModelIndex index)
{
    ConnectionClient client;
    // The rows follow a throttled signal, so one can briefly outlive its connection; hence the
    // check before joining.
    if (key(index, client) && m_registry->connection_state(client.connection))
        m_registry->joinClientChat(client.connection, client.client);
}

void ClientListModel::retranslateUi()
{
    setHeaderData(0, Qt::Horizontal, tr("Connection"));
    setHeaderData(1, Qt::Horizontal, tr("Name"));
    setHeaderData(2, Qt::Horizontal, tr("Status"));
    setHeaderData(3, Qt::Horizontal, tr("Current page"));
    // A full pass is needed because refresh() touches only rows noted as changed and would leave
    // the others with text made in the previous language.
    rebuild();
}

}  // namespace KvoTovani
