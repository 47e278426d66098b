// The login item: an XDG autostart entry that starts the installed program
// when the user logs in.
//
// runOnStartup(add, arguments) first removes the entry
// $XDG_CONFIG_HOME/autostart/<application name>.desktop (XDG_CONFIG_HOME
// defaults to ~/.config) and, when add is true, writes it again (atomically:
// a new file renamed over the old) with Exec = the running executable
// followed by the arguments, quoted by the Desktop Entry rules. Only an
// installed copy registers itself, one whose executable has the marker file
// "<executable>.install" beside it; any other copy changes nothing and writes
// the debug line "Login items not changed - could not locate the running
// application bundle!". A failure to write is a warning. GUI thread; nothing
// throws.
#pragma once

#include <QStringList>

namespace QtUtils {

void runOnStartup(bool add, const QStringList& arguments);

}  // namespace QtUtils
