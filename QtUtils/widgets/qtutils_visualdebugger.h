// The live object inspector's window: every live QObject of the process as a
// tree (the top-level ancestors of the object it was opened on, the static
// roots, the application, the clipboard, the screens and the style), each
// object's reported members above its children; selecting an object shows its
// properties (editable), its methods and a preview of its text, picture or
// item model.
//
// The window has no parent, deletes itself when closed and holds only guarded
// pointers to the objects it shows: an object that dies while the window is
// open keeps its item until the next refresh, and viewing that item does
// nothing. The tree is a snapshot taken by refresh() (F5). Line edits that
// hold a secret show "********" (widgets/qtutils_vdb_extract.h).
//
// GUI thread only. Nothing throws into Qt's event loop.
#pragma once

#include "core/qtutils_vdb_optin.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QLabel;
class QMetaObject;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class QtUtilsVisualDebugger;
}

namespace QtUtils {

class TextWidget;

class VisualDebugger : public QMainWindow, public VisualDebuggerInspect {
    Q_OBJECT

public:
    // Builds and shows the window on object (which may be null); the first
    // refresh runs from the event loop.
    explicit VisualDebugger(QObject* object);
    ~VisualDebugger() override;

    void addMember(QString name, QVariant value) override;
    void addNested(QString name, VisualDebuggerInspectable& value) override;

public slots:
    void refresh();
    // Shows the object of the object tree's current item; any other item
    // (one replaced since the change was queued) is ignored.
    void viewItem(QTreeWidgetItem* item);
    void changeProperty(QTreeWidgetItem* item, int column);

private:
    void add_root(QList<QObject*>& roots, QObject* object);
    void add_object(QTreeWidgetItem*& selected, QObject* object, QTreeWidgetItem* parent);
    void add_metaobject(const QMetaObject* meta, QObject* object, QStringList& properties, QStringList& methods);
    void clean_object();

    std::unique_ptr<Ui::QtUtilsVisualDebugger> m_ui;
    QPointer<QTreeWidget> m_objectTree;
    QPointer<QTreeWidget> m_properties;
    QPointer<QWidget> m_centralWidget;
    QPointer<TextWidget> m_textView;
    QPointer<QTreeView> m_modelView;
    QPointer<QLabel> m_imageLabel;
    QPointer<QObject> m_object;
    QMap<QTreeWidgetItem*, QPointer<QObject>> m_objects;
    QMap<QTreeWidgetItem*, QString> m_propertyNames;
    QList<QTreeWidgetItem*> m_openItems;
};

}  // namespace QtUtils
