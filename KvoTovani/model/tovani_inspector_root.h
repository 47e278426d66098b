// Registers an object as a root of the live object inspector, which then
// lists it at its top level. GUI thread only; nothing throws.
#pragma once

class QObject;

namespace KvoTovani {

void addInspectorRoot(QObject* root);

}  // namespace KvoTovani
