// How an object lists its members for the live object inspector.
//
// A Qt object class opts in with a public slot
//     void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
// The inspector looks the slot up by its normalised signature, so the
// parameter type must carry its namespace or the lookup misses it and the
// object shows as empty. Inside, the class reports each field with
// inspect->addMember, under the name the field has in the source so a reader
// can match the two, and wraps containers with QtUtils_makeQVariant so the
// inspector can expand them; a field that is a plain value type hands itself
// over with inspect->addNested, which gives it its own branch.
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

// Runs the object's slot synchronously, since inspect lives only for this
// call; false, with nothing called, when the class never opted in.
bool invokeInspect(QObject* object, VisualDebuggerInspect* inspect);

}  // namespace QtUtils

Q_DECLARE_METATYPE(QtUtils::VisualDebuggerInspect*)
