#include "app/tovani_client_list_model.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_model.h"
#include "core/qtutils_translations.h"

#include <QtGui/QFont>
#include <QtGui/QIcon>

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
    insertColumns(0, FirstCustomColumn);
    connect(&m_registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &ClientListModel::rebuild);
    rebuild();
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

bool ClientListModel::key(const QModelIndex& index, ConnectionClient& client) const
{
    const QVariant value = this->index(index.row(), 0, index.parent()).data(KeyRole);
    if (!index.isValid() || !value.canConvert<ConnectionClient>())
        return false;
    client = value.value<ConnectionClient>();
    return true;
}

void ClientListModel::rebuild()
{
    Connections* registry = m_registry;
    const QList<QPair<QString, QString>> fields = registry->customClientInfo();
    if (fields != m_custom_columns) {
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
    QtUtils::synchronizeModel(this, clients, QModelIndex(), KeyRole, {});

    const int columns = FirstCustomColumn + static_cast<int>(m_custom_columns.size());
    for (int row = 0; row < clients.size(); ++row) {
        const ConnectionClient& client = clients.at(row);
        const ConnectionState* state = registry->connection_state(client.connection);
        if (!state)
            continue;
        setRole(this, index(row, 0), registry->niceNameForConnection(client.connection), Qt::EditRole);
        setRole(this, index(row, 1), state->clientName(client.client, 0), Qt::EditRole);
        QString text;
        QIcon icon;
        QFont font;
        if (!registry->getClientData(context, client.connection, client.client, &text, nullptr, &icon, &font))
            continue;
        setData(index(row, 2), icon, Qt::DecorationRole);
        setRole(this, index(row, 2), text, Qt::EditRole);
        const QMap<QString, QString> data = state->clients.value(client.client);
        setRole(this, index(row, 3), data.value(QStringLiteral("location")), Qt::EditRole);
        const QMap<QString, QString> custom =
            Connections::parseCustomFieldsMap(data.value(QStringLiteral("custom_fields")));
        for (int field = 0; field < m_custom_columns.size(); ++field)
            setRole(this, index(row, FirstCustomColumn + field), custom.value(m_custom_columns.at(field).first),
                    Qt::EditRole);
        for (int column = 0; column < columns; ++column)
            setRole(this, index(row, column), font, Qt::FontRole);
    }
}

void ClientListModel::joinChat(QModelIndex index)
{
    ConnectionClient client;
    if (key(index, client) && m_registry->connection_state(client.connection))
        m_registry->joinClientChat(client.connection, client.client);
}

void ClientListModel::retranslateUi()
{
    setHeaderData(0, Qt::Horizontal, tr("Connection"));
    setHeaderData(1, Qt::Horizontal, tr("Name"));
    setHeaderData(2, Qt::Horizontal, tr("Status"));
    setHeaderData(3, Qt::Horizontal, tr("Current page"));
    rebuild();
}

}  // namespace KvoTovani
