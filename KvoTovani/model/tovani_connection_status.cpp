#include "model/tovani_connection_status.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

namespace KvoTovani {

ConnectionStatus::ConnectionStatus(QObject* parent) : QObject(parent) {}

QString ConnectionStatus::get() const
{
    // The status holder is a child of its Connection, which is a child of
    // its registry once registered.
    const QObject* connection = parent();
    const auto* registry = connection ? qobject_cast<const Connections*>(connection->parent()) : nullptr;
    auto status = registry ? registry->effectiveStatus(m_id, nullptr) : ConnectionState::Status::Offline;
    if (status == ConnectionState::Status::Offline)
        status = ConnectionState::Status::Invisible;
    return ConnectionState::statusToString(status);
}

}  // namespace KvoTovani
