// The menus that list a connection's supporters (a chat's transfer menu, the
// window's invite menu). A help desk may list thousands of supporters, so
// such a menu is filled when it opens and scrolls rather than spreading
// into columns wider than the screen.
//
// GUI thread only; the menu keeps ownership of the actions it is given.
#pragma once

class QMenu;

namespace KvoTovani {

class ConnectionState;

// Makes `menu` scroll when it is taller than the screen.
void makeSupporterMenu(QMenu* menu);

// Replaces the entries of `menu` with the supporters of `state` but the own
// one, sorted by name, each carrying its id as data; their names shown
// within the field bounds. `escapeAmpersands` doubles "&" so that a name
// shows as it is instead of making a shortcut.
void fillSupporterMenu(QMenu* menu, const ConnectionState& state, bool escapeAmpersands);

}  // namespace KvoTovani
