/*
 * Walks the "plugins" folder until an empty name, keeping none of the entries.
 */
#include "app/tovani_plugins.h"

#include "base/bruk_fs.h"

namespace KvoTovani {

void loadPlugins()
{
    bruk::read_dir folder("plugins");
    while (!folder.next().empty()) {
    }
}

void initializePlugins() {}

void shutdownPlugins() {}

}  // namespace KvoTovani
