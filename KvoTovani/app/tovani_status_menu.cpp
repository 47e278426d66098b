/*
 * Builds one connection's status submenu and keeps it current. The entries are made once from the
 * window's actions; refresh(), run at construction and on the registry's change signal, updates
 * title, texts, icons and ticks. A click goes the other way, through setStatus() to the registry.
 */
#include "app/tovani_status_menu.h"

#include "app/tovani_gui.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_strings.h"

#include <QtGui/QAction>

namespace KvoTovani {

namespace {

const QString markerName = QStringLiteral("KvoTovani::ConnectionStatusMenu");

}  // namespace

ConnectionStatusMenu::ConnectionStatusMenu(QWidget* parent, Gui* window, int connection)
    : QMenu(parent),
      m_window(window),
      m_connection(connection)
{
    Connections* registry = connections();
    // The marker is a child of the connection, not of the menu, because needsMenu() looks for it
    // by name among the connection's direct children.
    if (Connection* each = registry->connection(connection)) {
        auto* marker = new QObject(each);
        marker->setObjectName(markerName);
        connect(each, &QObject::destroyed, this, &QObject::deleteLater);
    }
    connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &ConnectionStatusMenu::refresh);
    if (window) {
        // The numbers are ConnectionState::Status values: refresh() compares them with the state's
        // status and setStatus() casts them back.
        const std::pair<const char*, int> statuses[] = {
            {"action_Available", 3}, {"action_Busy", 2}, {"action_Unavailable", 1}, {"action_Offline", 0}};
        for (const auto& [name, status] : statuses) {
            if (auto* source = window->findChild<QAction*>(QString::fromLatin1(name)))
                add_action(source, status);
        }
    }
    connect(this, &QMenu::triggered, this, &ConnectionStatusMenu::setStatus);
    refresh();
}

bool ConnectionStatusMenu::needsMenu(int connection)
{
    const Connection* each = connections()->connection(connection);
    return each && !each->findChild<QObject*>(markerName, Qt::FindDirectChildrenOnly);
}

QAction* ConnectionStatusMenu::add_action(QAction* source, int status)
{
    QAction* entry = addAction(source->icon(), source->text());
    entry->setData(status);
    entry->setCheckable(true);
    // The two lists must grow together, because refresh() pairs them by index.
    m_sources << source;
    m_actions << entry;
    return entry;
}

void ConnectionStatusMenu::refresh()
{
    Connections* registry = connections();
    setTitle(QtUtils::buttonEscape(registry->niceNameForConnection(m_connection)));
    // The window's actions carry the texts of the language in use.
    for (qsizetype index = 0; index < m_actions.size(); ++index) {
        // A QPointer turns null when its action is deleted; such a pair is skipped.
        if (m_actions[index] && m_sources[index]) {
            m_actions[index]->setText(m_sources[index]->text());
            m_actions[index]->setIcon(m_sources[index]->icon());
        }
    }
    const ConnectionState* state = registry->connection_state(m_connection);
    if (!state)
        return;
    setIcon(ConnectionState::iconForStatus(state->status));
    for (const QPointer<QAction>& entry : m_actions) {
        // With status 2, only the entry whose data is 2 is ticked. This also overrides the tick
        // that a click toggles on a checkable entry.
        if (entry)
            entry->setChecked(entry->data().toInt() == static_cast<int>(state->status));
    }
}

void ConnectionStatusMenu::setStatus(QAction* action)
{
    connections()->setStatus(m_connection, static_cast<ConnectionState::Status>(action->data().toInt()));
}

}  // namespace KvoTovani
