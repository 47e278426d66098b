/*
 * Keeps the roots in a function-local static, built on first use; readers get a copy that later
 * registrations leave unchanged.
 */
#include "core/qtutils_static_roots.h"

namespace QtUtils {

namespace {

QList<QObject*>& staticRoots()
{
    static QList<QObject*> roots;
    return roots;
}

}  // namespace

void visualDebuggerAddStaticRoot(QObject* object)
{
    staticRoots().append(object);
}

QList<QObject*> visualDebuggerStaticRoots()
{
    return staticRoots();
}

}  // namespace QtUtils
