// The plug-in entry points of start-up and shut-down. This system has no
// plug-in host, so the plug-in table stays empty: loadPlugins() only lists
// the "plugins" folder, initializePlugins() and shutdownPlugins() find no
// table and do nothing.
//
// GUI thread only; nothing throws.
#pragma once

namespace KvoTovani {

void loadPlugins();
void initializePlugins();
void shutdownPlugins();

}  // namespace KvoTovani
