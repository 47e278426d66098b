// KvoTovani::ConnectionStatusMenu: the Status menu's submenu of one
// connection, where the supporter sets that connection's own status.
//
// It takes the main window's four status actions (available, busy,
// unavailable, offline) as its entries and, at every refresh, their current
// texts and icons, so a language change reaches it; it ticks the entry of the
// connection's status and titles itself with the connection's name. A
// marker child on the connection records that the menu exists; the menu goes
// (deleteLater) when the connection object is destroyed.
//
// Ownership: the Status menu is its parent. GUI thread only; nothing throws.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

class QAction;

namespace KvoTovani {

class Gui;

class ConnectionStatusMenu : public QMenu {
    Q_OBJECT

public:
    ConnectionStatusMenu(QWidget* parent, Gui* window, int connection);

    // True when the connection exists and has no menu yet.
    static bool needsMenu(int connection);
    // An entry with the source's icon and text, data = status, checkable.
    QAction* add_action(QAction* source, int status);

    QPointer<Gui> m_window;
    const int m_connection;

public slots:
    void refresh();
    void setStatus(QAction* action);

private:
    // The window's status actions for 3, 2, 1 and 0, and this menu's entries
    // made from them.
    QList<QPointer<QAction>> m_sources;
    QList<QPointer<QAction>> m_actions;
};

}  // namespace KvoTovani
