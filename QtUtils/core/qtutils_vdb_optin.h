// Opting a class into the object inspector.
//
// Any QObject subclass may declare this public slot:
//     void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
// It is found at run time by its normalised signature, which is why the
// argument type is written with its namespace: without it the lookup fails
// and the inspector silently shows no fields. The slot calls addMember once
// per field, using the field's identifier so what the inspector shows can be
// found in the code; lists and maps go through QtUtils_makeQVariant so they
// can be expanded. A member that is a value type (no meta-object) implements
// VisualDebuggerInspectable and is handed over with addNested, which puts its
// own fields under a branch of their own.
//
// Ownership: the caller keeps the VisualDebuggerInspect; the inspected object
// must not hold on to it after returning. GUI thread only. Throws nothing of
// its own.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

class QObject;

namespace QtUtils {

class VisualDebuggerInspect;

// For value types that have no meta-object, so the inspector cannot find a
// slot on them and needs a virtual call instead.
class VisualDebuggerInspectable {
public:
    virtual ~VisualDebuggerInspectable();
    virtual void qtutils_vdb_inspect(VisualDebuggerInspect* inspect);
    // A one-line summary for the object's branch; the default returns an
    // invalid QVariant, meaning the type has none.
    virtual QVariant qtutils_vdb_self();
};

// The receiving end, kept abstract so the model side can report its members
// without depending on the window that shows them.
class VisualDebuggerInspect {
public:
    virtual ~VisualDebuggerInspect();
    virtual void addMember(QString name, QVariant value) = 0;
    virtual void addNested(QString name, VisualDebuggerInspectable& object) = 0;
};

// Calls the slot directly, never queued, because inspect is only valid
// during the call. Returns false, calling nothing, for a null object or a
// class without the slot.
bool invokeInspect(QObject* object, VisualDebuggerInspect* inspect);

}  // namespace QtUtils

Q_DECLARE_METATYPE(QtUtils::VisualDebuggerInspect*)
