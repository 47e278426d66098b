// The two interfaces through which objects show their members in the live
// object inspector.
//
// A Qt object class shows its members through a public slot
//     void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
// spelled exactly so, with the namespace, because the inspector finds it by
// that signature and calls it directly; the slot calls inspect->addMember once
// per member (its own name in the class, its value as a QVariant, containers
// through QtUtils_makeQVariant) and inspect->addNested for members that are
// VisualDebuggerInspectable objects without a Qt base.
//
// The inspector owns the VisualDebuggerInspect it passes; the inspected
// object keeps no pointer to it after the call. GUI thread only. Throws
// nothing of its own.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

class QObject;

namespace QtUtils {

class VisualDebuggerInspect;

// A value type without a Qt base that can describe itself.
class VisualDebuggerInspectable {
public:
    virtual ~VisualDebuggerInspectable();
    virtual void qtutils_vdb_inspect(VisualDebuggerInspect* inspect);
    // The value shown on the object's own entry; invalid unless overridden.
    virtual QVariant qtutils_vdb_self();
};

// Implemented by the inspector window.
class VisualDebuggerInspect {
public:
    virtual ~VisualDebuggerInspect();
    virtual void addMember(QString name, QVariant value) = 0;
    virtual void addNested(QString name, VisualDebuggerInspectable& object) = 0;
};

// Calls object's qtutils_vdb_inspect slot with inspect, directly; false, with
// nothing called, when the object's class has no such slot.
bool invokeInspect(QObject* object, VisualDebuggerInspect* inspect);

}  // namespace QtUtils

Q_DECLARE_METATYPE(QtUtils::VisualDebuggerInspect*)
