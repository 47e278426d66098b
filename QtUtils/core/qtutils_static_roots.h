// The live object inspector's static roots: objects that the application
// registers so the inspector lists them (with their children) whatever widget
// it is opened on. Kept in the core library because the model side's
// singletons register themselves.
//
// The list holds plain pointers and never forgets one: only objects that live
// until the process ends may be registered. Registering twice lists the
// object twice here; the inspector lists each root once. GUI thread only;
// nothing throws except allocation failures.
#pragma once

#include <QList>

class QObject;

namespace QtUtils {

void visualDebuggerAddStaticRoot(QObject* object);
// The registered objects, in registration order.
QList<QObject*> visualDebuggerStaticRoots();

}  // namespace QtUtils
