#include "model/tovani_inspector_root.h"

#include <QtCore/QDebug>
#include <QtCore/QObject>

namespace KvoTovani {

// The inspector keeps no roots yet; the object shows through its slot alone.
void addInspectorRoot(QObject* root)
{
    qDebug() << "Inspector root:" << root->metaObject()->className();
}

}  // namespace KvoTovani
