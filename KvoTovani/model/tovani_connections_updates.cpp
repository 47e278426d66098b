// Translation-table and update checks of the registry, in the form the
// registry needs until they are built: nothing is checked.
#include "model/tovani_connections.h"

namespace KvoTovani {

void Connections::checkTrEngines() {}

void Connections::thereWereUpdates() {}

void Connections::thereWereNoUpdates() {}

void Connections::checkForUpdatesManual() {}

void Connections::checkForUpdates() {}

}  // namespace KvoTovani
