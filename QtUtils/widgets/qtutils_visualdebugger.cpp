/*
 * Shows the parent-child trees of live QObjects in a window and, for the selected object, its
 * properties, methods, model, text and image. A refresh collects the root objects, walks them into
 * the tree and picks a current item; that change arrives queued in viewItem, which fills the
 * panes, and an edit in the properties pane is written to the object by changeProperty. Two maps
 * tie tree rows to objects and property names, and are emptied together with the rows they are
 * keyed by. During the walk, m_openItems is the stack of items under which objects report their
 * own members.
 */
#include "widgets/qtutils_visualdebugger.h"

#include "core/qtutils_static_roots.h"
#include "core/qtutils_strings.h"
#include "ui_qtutils_visualdebugger.h"
#include "widgets/qtutils_persistent.h"
#include "widgets/qtutils_textwidget.h"
#include "widgets/qtutils_vdb_extract.h"
#include "widgets/qtutils_vdb_member.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRect>
#include <QScreen>
#include <QSignalBlocker>
#include <QSize>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace QtUtils {

namespace {

constexpr int preview_icon_size = 32;

// Qt stacks override cursors, so each set needs exactly one restore. The destructor gives it on
// every way out of the scope, and the deleted copy operations prevent a second one.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString accessWord(QMetaMethod::Access access)
{
    switch (access) {
    case QMetaMethod::Private:
        return QStringLiteral("private");
    case QMetaMethod::Protected:
        return QStringLiteral("protected");
    case QMetaMethod::Public:
        return QStringLiteral("public");
    }
    return QString();
}

QString kindWord(QMetaMethod::MethodType type)
{
    switch (type) {
    case QMetaMethod::Method:
        return QStringLiteral("method");
    case QMetaMethod::Signal:
        return QStringLiteral("signal");
    case QMetaMethod::Slot:
        return QStringLiteral("slot");
    case QMetaMethod::Constructor:
        return QString();
    }
    return QString();
}

// Decides by the variant's type, not its content. A rectangle is given by its edges, and QRect's
// right edge is left + width - 1: position 10,20 with size 30x40 reads 10, 20, 39, 59. A type that
// fits no case leaves the value cell empty.
QString propertyText(const QVariant& value)
{
    if (value.canConvert<QSize>()) {
        const QSize size = value.toSize();
        return QStringLiteral("%1, %2").arg(size.width()).arg(size.height());
    }
    if (value.canConvert<QRect>()) {
        const QRect rect = value.toRect();
        return QStringLiteral("%1, %2, %3, %4").arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QString();
}

}  // namespace

VisualDebugger::VisualDebugger(QObject* object) : m_ui(std::make_unique<Ui::QtUtilsVisualDebugger>()), m_object(object)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);

    m_objectTree = new QTreeWidget;
    m_objectTree->setHeaderHidden(true);
    auto* tree_dock = new QDockWidget(QStringLiteral("Object tree"), this);
    // QMainWindow's saveState and restoreState recognise a dock by its object name, so the name
    // must be unique within the window and stay the same between runs.
    tree_dock->setObjectName(QStringLiteral("QtUtils::VisualDebugger::object_tree_dock"));
    tree_dock->setWidget(m_objectTree);
    addDockWidget(Qt::LeftDockWidgetArea, tree_dock);

    m_properties = new QTreeWidget;
    m_properties->setObjectName(QStringLiteral("QtUtils::VisualDebugger::properties"));
    m_properties->setRootIsDecorated(false);
    m_properties->setAlternatingRowColors(true);
    m_properties->setColumnCount(2);
    m_properties->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    auto* properties_dock = new QDockWidget(QStringLiteral("Properties"), this);
    properties_dock->setObjectName(QStringLiteral("QtUtils::VisualDebugger::properties_dock"));
    properties_dock->setWidget(m_properties);
    addDockWidget(Qt::RightDockWidgetArea, properties_dock);

    m_centralWidget = new QWidget;
    auto* layout = new QVBoxLayout(m_centralWidget);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(6);
    m_imageLabel = new QLabel;
    m_imageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_textView = new TextWidget(nullptr);
    m_modelView = new QTreeView;
    layout->addWidget(m_imageLabel);
    layout->addWidget(m_textView);
    layout->addWidget(m_modelView);
    setCentralWidget(m_centralWidget);

    // Queued, so the tree has finished changing its current item (and any
    // rebuild) before the panes are filled.
    connect(m_objectTree, &QTreeWidget::currentItemChanged, this, &VisualDebugger::viewItem, Qt::QueuedConnection);
    // This signal also fires when code changes a row, not only when the user edits one;
    // changeProperty and the code that fills the rows have to allow for that.
    connect(m_properties, &QTreeWidget::itemChanged, this, &VisualDebugger::changeProperty);
    connect(m_ui->action_Refresh, &QAction::triggered, this, &VisualDebugger::refresh);

    setObjectName(QStringLiteral("QtUtils::VisualDebugger"));
    persistentState(this);
    persistentState(m_properties);

    show();
    // The walk starts from the event loop, after the constructor has returned. With this as the
    // context, the call is dropped if the window is deleted first.
    QTimer::singleShot(0, this, &VisualDebugger::refresh);
}

// Defined here because unique_ptr can delete the Ui object only where its type is complete.
VisualDebugger::~VisualDebugger() = default;

void VisualDebugger::refresh()
{
    const WaitCursor wait;
    // Emptied before the items go, so no key outlives its item. A queued viewItem for one of the
    // old items is turned away by its comparison with the current item.
    m_objects.clear();
    m_objectTree->clear();
    clean_object();

    QList<QObject*> roots;
    // The inspected object's root comes first, so its tree stands at the top; add_root drops the
    // roots that turn up again below.
    add_root(roots, m_object);
    for (QObject* root : visualDebuggerStaticRoots())
        add_root(roots, root);
    add_root(roots, QCoreApplication::instance());
    add_root(roots, QApplication::clipboard());
    for (QScreen* screen : QGuiApplication::screens())
        add_root(roots, screen);
    add_root(roots, QApplication::style());

    // Handed by reference through the whole recursion: the first item created is the fallback,
    // replaced when the item of m_object is reached.
    QTreeWidgetItem* selected = nullptr;
    for (QObject* root : roots)
        add_object(selected, root, nullptr);
    if (selected) {
        selected->setExpanded(true);
        // Making the item current is what leads to the panes being filled, through the queued
        // viewItem.
        m_objectTree->setCurrentItem(selected);
    }
}

void VisualDebugger::viewItem(QTreeWidgetItem* item)
{
    // The change was queued: an item the tree has replaced since may be gone.
    if (!item || item != m_objectTree->currentItem())
        return;
    statusBar()->showMessage(item->text(0));
    QObject* object = m_objects.value(item);
    if (!object)
        return;
    // Remembered for two users: changeProperty writes to this object, and the next refresh selects
    // it again.
    m_object = object;
    // Must come before add_metaobject, which only appends rows and would otherwise add them below
    // those of the previous object.
    clean_object();
    QStringList properties;
    QStringList methods;
    add_metaobject(object->metaObject(), object, properties, methods);

    QAbstractItemModel* model = vdbExtractModel(object);
    m_modelView->setModel(model);
    m_modelView->setVisible(model != nullptr);

    QString html;
    QString text;
    vdbExtractText(object, html, text);
    m_textView->setVisible(!html.isEmpty() || !text.isEmpty());
    m_textView->setHtml(html.isEmpty() ? text : html);

    QPixmap picture;
    QIcon icon;
    vdbExtractImage(object, picture, icon);
    m_imageLabel->setVisible(!picture.isNull() || !icon.isNull());
    // A null icon gives a null pixmap, so with neither image the label is empty as well as hidden.
    m_imageLabel->setPixmap(
        picture.isNull() ? icon.pixmap(preview_icon_size, preview_icon_size, QIcon::Normal, QIcon::Off) : picture);
}

void VisualDebugger::changeProperty(QTreeWidgetItem* item, int column)
{
    // The properties shown are those of the object viewed last, whatever the
    // tree's current item has become since.
    QObject* object = m_object;
    // Class headers and method rows are not in the map, so their changes end here, including those
    // made while the pane is being filled.
    const auto name = m_propertyNames.constFind(item);
    if (!object || name == m_propertyNames.cend())
        return;
    // The editable flag covers the whole row, so the name can be typed over too; it is put back,
    // with signals blocked so that this does not call the method again.
    if (column == 0) {
        const QSignalBlocker quiet(m_properties);
        item->setText(0, *name);
        return;
    }
    // The edit is handed over as a string, and setProperty converts it to the property's type:
    // "12" sets an int property to 12. Text that cannot be converted leaves the property as it
    // was.
    if (column == 1)
        object->setProperty(name->toLatin1().constData(), QVariant(item->text(1)));
}

void VisualDebugger::addMember(QString name, QVariant value)
{
    // The innermost open item receives the member. Outside an object's report there is none, and
    // the call does nothing.
    if (m_openItems.isEmpty())
        return;
    vdbMemberExtract(new QTreeWidgetItem(m_openItems.last()), name, value);
}

void VisualDebugger::addNested(QString name, VisualDebuggerInspectable& value)
{
    if (m_openItems.isEmpty())
        return;
    auto* item = new QTreeWidgetItem(m_openItems.last());
    vdbMemberExtract(item, name, value.qtutils_vdb_self());
    m_openItems.append(item);
    value.qtutils_vdb_inspect(this);
    m_openItems.removeLast();
}

// Climbs to the topmost ancestor, so a whole tree is shown whichever of its objects was given. Two
// widgets of the same window both lead to that window, which is listed once.
void VisualDebugger::add_root(QList<QObject*>& roots, QObject* object)
{
    if (!object)
        return;
    while (object->parent())
        object = object->parent();
    if (!roots.contains(object))
        roots.append(object);
}

void VisualDebugger::add_object(QTreeWidgetItem*& selected, QObject* object, QTreeWidgetItem* parent)
{
    if (!object)
        return;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_objectTree.data());
    item->setText(0, vdbObjectLabel(object));
    m_objects.insert(item, object);
    if (!selected || object == m_object)
        selected = item;
    if (!parent)
        item->setExpanded(true);
    if (object->isWidgetType() || qobject_cast<QLayout*>(object))
        item->setBackground(0, QColor(238, 238, 238));
    QPixmap picture;
    QIcon icon;
    vdbExtractImage(object, picture, icon);
    // The small tree icon prefers the icon to the picture, while the preview in viewItem prefers
    // the picture.
    if (!icon.isNull())
        item->setIcon(0, icon);
    else if (!picture.isNull())
        item->setIcon(0, QIcon(picture));

    // Makes this item the target of addMember while the object reports. The report runs before the
    // children are walked, so its members stand above the child objects.
    m_openItems.append(item);
    try {
        invokeInspect(object, this);
    } catch (const std::exception& error) {
        // An object's report must not end the walk or reach the event loop.
        qWarning().noquote() << "Inspecting" << object->metaObject()->className() << "failed:" << error.what();
    } catch (...) {
        qWarning().noquote() << "Inspecting" << object->metaObject()->className() << "failed";
    }
    m_openItems.removeLast();

    // The loop runs over its own copy, so a change to the parent's child list during the recursion
    // does not disturb the iteration.
    const QObjectList children = object->children();
    for (QObject* child : children)
        add_object(selected, child, item);
}

// Handles the superclass first, so the rows run from QObject down to the object's own class. A
// meta-object's counts include inherited entries; the two lists, shared by the whole recursion,
// skip what a base class has already shown. objectName thus appears under QObject and under no
// derived class.
void VisualDebugger::add_metaobject(const QMetaObject* meta, QObject* object, QStringList& properties,
                                    QStringList& methods)
{
    if (!meta)
        return;
    add_metaobject(meta->superClass(), object, properties, methods);

    auto* header = new QTreeWidgetItem(m_properties.data());
    header->setText(0, QString::fromLatin1(meta->className()));
    for (int column = 0; column < m_properties->columnCount(); ++column) {
        QFont font = header->font(column);
        font.setBold(true);
        header->setFont(column, font);
        header->setForeground(column, QColor(255, 255, 255));
        header->setBackground(column, QColor(102, 102, 102));
    }

    for (int index = 0; index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        const QString name = QString::fromLatin1(property.name());
        if (properties.contains(name))
            continue;
        properties.append(name);
        auto* item = new QTreeWidgetItem(m_properties.data());
        m_propertyNames.insert(item, name);
        // The row is already in the map, so without the blocker filling its value cell would reach
        // changeProperty, which would write the displayed text back into the object.
        const QSignalBlocker quiet(m_properties);
        const QVariant value = vdbPropertyValue(object, property.name());
        item->setText(0, name);
        item->setText(1, propertyText(value));
        // A value that cannot become an icon yields a null one, which shows nothing.
        item->setIcon(1, value.value<QIcon>());
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }

    for (int index = 0; index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        const QString signature = QString::fromLatin1(method.methodSignature());
        // Compares full signatures rather than names, so each overload gets a row of its own.
        if (methods.contains(signature))
            continue;
        methods.append(signature);
        // Signals are public in Qt 5 and later, so an access word would tell nothing about them.
        const bool is_signal = method.methodType() == QMetaMethod::Signal;
        auto* item = new QTreeWidgetItem(m_properties.data());
        item->setText(0,
                      join({is_signal ? QString() : accessWord(method.access()), kindWord(method.methodType())},
                           QStringLiteral(" ")));
        QFont font = item->font(0);
        font.setItalic(true);
        item->setFont(0, font);
        item->setText(1, signature);
    }
}

// The map is emptied along with its rows, since a new row could reuse the address of a deleted one
// and be taken for the old property. Setting a null model only detaches the view; the model itself
// belongs to others.
void VisualDebugger::clean_object()
{
    m_propertyNames.clear();
    m_properties->clear();
    m_modelView->setModel(nullptr);
    m_textView->clear();
    m_imageLabel->clear();
}

}  // namespace QtUtils
