/*
 * Gives settings pages their common base: a parentless widget with an accept hook, and a variant
 * that keeps a connection id and resolves it in the registry at each call instead of holding a
 * pointer that could dangle.
 */
#include "app/tovani_settings_panel.h"

#include "core/qtutils_vdb_optin.h"
#include "model/tovani_connections.h"

namespace KvoTovani {

SettingsPanel::SettingsPanel() : QWidget(nullptr) {}

// Does nothing, so a page with nothing to store need not override it.
void SettingsPanel::accept() {}

AbstractConnectionSettings::AbstractConnectionSettings(int connectionId) : m_connection_id(connectionId) {}

Connection* AbstractConnectionSettings::connection() const
{
    return connections()->connection(m_connection_id);
}

ConnectionState* AbstractConnectionSettings::connectionState() const
{
    return connections()->connection_state(m_connection_id);
}

void AbstractConnectionSettings::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
}

}  // namespace KvoTovani
