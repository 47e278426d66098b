/*
 * Lets an inspector ask an object for its fields through a slot found by name in the meta-object,
 * while value types answer through virtual methods whose defaults report nothing.
 */
#include "core/qtutils_vdb_optin.h"

#include <QMetaMethod>
#include <QObject>

namespace QtUtils {

VisualDebuggerInspectable::~VisualDebuggerInspectable() = default;

void VisualDebuggerInspectable::qtutils_vdb_inspect(VisualDebuggerInspect*) {}

QVariant VisualDebuggerInspectable::qtutils_vdb_self()
{
    return QVariant();
}

VisualDebuggerInspect::~VisualDebuggerInspect() = default;

bool invokeInspect(QObject* object, VisualDebuggerInspect* inspect)
{
    if (!object)
        return false;
    const QMetaObject* meta = object->metaObject();
    // Looked up first, so that the many objects without the slot cost no warning.
    const int index = meta->indexOfSlot("qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect*)");
    if (index < 0)
        return false;
    // The index counts inherited methods too, so a slot declared in a base class also serves its
    // subclasses.
    return meta->method(index).invoke(object, Qt::DirectConnection, Q_ARG(QtUtils::VisualDebuggerInspect*, inspect));
}

}  // namespace QtUtils
