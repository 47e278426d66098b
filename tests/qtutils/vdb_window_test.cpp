// The inspector window driven through keys and clicks: opening on the widget
// under the mouse, the tree's contents, property edits, and objects deleted
// behind the window's back.
#include "core/qtutils_static_roots.h"
#include "core/qtutils_vdb_optin.h"
#include "qt_wait.h"
#include "widgets/qtutils_vdb_open.h"
#include "widgets/qtutils_visualdebugger.h"

#include <QApplication>
#include <QDockWidget>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

QString address(const QObject* object)
{
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(object), 16).toUpper() + " ";
}

QList<QtUtils::VisualDebugger*> openInspectors()
{
    QList<QtUtils::VisualDebugger*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* inspector = qobject_cast<QtUtils::VisualDebugger*>(widget))
            found.append(inspector);
    return found;
}

void closeInspectors()
{
    for (QtUtils::VisualDebugger* inspector : openInspectors())
        delete inspector;
}

QTreeWidget* objectTree(QtUtils::VisualDebugger* inspector)
{
    auto* dock = inspector->findChild<QDockWidget*>(QStringLiteral("QtUtils::VisualDebugger::object_tree_dock"));
    return dock ? qobject_cast<QTreeWidget*>(dock->widget()) : nullptr;
}

QTreeWidget* properties(QtUtils::VisualDebugger* inspector)
{
    return inspector->findChild<QTreeWidget*>(QStringLiteral("QtUtils::VisualDebugger::properties"));
}

QList<QTreeWidgetItem*> itemsOf(QTreeWidget* tree, const QObject* object)
{
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).startsWith(address(object)))
            items.append(*it);
    return items;
}

QTreeWidgetItem* propertyItem(QtUtils::VisualDebugger* inspector, const QString& name)
{
    QTreeWidget* tree = properties(inspector);
    for (int index = 0; index < tree->topLevelItemCount(); ++index)
        if (tree->topLevelItem(index)->text(0) == name)
            return tree->topLevelItem(index);
    return nullptr;
}

// Opens an inspector on the object and waits until it shows that object.
QtUtils::VisualDebugger* inspect(QObject* object)
{
    auto* inspector = new QtUtils::VisualDebugger(object);
    const bool shown = qt_test::waitUntil([&] {
        QTreeWidgetItem* current = objectTree(inspector)->currentItem();
        return current && current->text(0).startsWith(address(object)) && propertyItem(inspector, "objectName");
    });
    return shown ? inspector : nullptr;
}

void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

// The inspector's window paints large areas, which Qt fills on its global
// thread pool in uninstrumented code behind locks the thread sanitizer cannot
// see; it reports races among those pool threads. These tests run no threads
// of their own, so the thread-sanitizer build leaves them to the others.
#if defined(__SANITIZE_THREAD__)
constexpr bool paints_on_qt_pool_unseen = true;
#else
constexpr bool paints_on_qt_pool_unseen = false;
#endif

class KeyRecorder : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Presses of V; QTest also presses the modifier keys themselves.
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_V)
            ++presses;
        QPushButton::keyPressEvent(event);
    }
};

class Inspector : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (paints_on_qt_pool_unseen)
            GTEST_SKIP() << "Qt's parallel raster fills are opaque to the thread sanitizer";
        m_window.setObjectName(QStringLiteral("Main"));
        m_window.setWindowTitle(QStringLiteral("Chats"));
        auto* layout = new QVBoxLayout(&m_window);
        m_button = new KeyRecorder(QStringLiteral("Take"), &m_window);
        layout->addWidget(m_button);
        m_window.show();
    }
    void TearDown() override { closeInspectors(); }

    QWidget m_window;
    KeyRecorder* m_button = nullptr;
};

TEST_F(Inspector, DeveloperKeyOpensOnTheEnteredWidget)
{
    QtUtils::enableVisualDebugger();
    enter(m_button);
    QTest::keyPress(m_button, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(m_button->presses, 0);
    ASSERT_EQ(openInspectors().size(), 1);
    QtUtils::VisualDebugger* inspector = openInspectors().first();
    ASSERT_TRUE(qt_test::waitUntil([&] { return objectTree(inspector)->currentItem() != nullptr; }));
    QTreeWidgetItem* selected = objectTree(inspector)->currentItem();
    EXPECT_TRUE(selected->text(0).startsWith(address(m_button))) << qPrintable(selected->text(0));
    ASSERT_NE(selected->parent(), nullptr);
    EXPECT_TRUE(selected->parent()->text(0).startsWith(address(&m_window)));
    EXPECT_EQ(selected->parent()->parent(), nullptr);

    QTest::keyPress(m_button, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(openInspectors().size(), 2);
}

TEST_F(Inspector, OtherKeysPassOn)
{
    QtUtils::enableVisualDebugger();
    enter(m_button);
    QTest::keyPress(m_button, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QTest::keyPress(m_button, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_button->presses, 2);
    EXPECT_TRUE(openInspectors().isEmpty());
}

TEST_F(Inspector, WithoutAnEnteredWidgetTheKeyIsConsumed)
{
    QtUtils::enableVisualDebugger();
    {
        QPushButton gone;
        enter(&gone);
    }
    QTest::keyPress(m_button, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(m_button->presses, 0);
    qt_test::runFor(50);
    EXPECT_TRUE(openInspectors().isEmpty());
}

class NestedValue : public QtUtils::VisualDebuggerInspectable {
public:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect) override
    {
        inspect->addMember(QStringLiteral("depth"), 2);
    }
};

class Reporting : public QObject {
    Q_OBJECT

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
    {
        inspect->addMember(QStringLiteral("count"), 3);
        NestedValue nested;
        inspect->addNested(QStringLiteral("nested"), nested);
    }
};

TEST_F(Inspector, MembersComeBeforeChildren)
{
    Reporting reporting;
    QObject child(&reporting);
    QtUtils::VisualDebugger* inspector = inspect(&reporting);
    ASSERT_NE(inspector, nullptr);
    const QList<QTreeWidgetItem*> items = itemsOf(objectTree(inspector), &reporting);
    ASSERT_EQ(items.size(), 1);
    QTreeWidgetItem* item = items.first();
    ASSERT_EQ(item->childCount(), 3);
    EXPECT_EQ(item->child(0)->text(0), "{count} int=3");
    EXPECT_EQ(item->child(1)->text(0), "{nested}");
    ASSERT_EQ(item->child(1)->childCount(), 1);
    EXPECT_EQ(item->child(1)->child(0)->text(0), "{depth} int=2");
    EXPECT_TRUE(item->child(2)->text(0).startsWith(address(&child)));

    // Reports outside a walk have nowhere to go.
    inspector->addMember(QStringLiteral("late"), 1);
    NestedValue nested;
    inspector->addNested(QStringLiteral("late"), nested);
    EXPECT_EQ(item->childCount(), 3);
}

TEST_F(Inspector, EditingPropertiesWritesThemBack)
{
    QtUtils::VisualDebugger* inspector = inspect(&m_window);
    ASSERT_NE(inspector, nullptr);
    QTreeWidgetItem* title = propertyItem(inspector, "windowTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(1), "Chats");
    title->setText(1, QStringLiteral("Waiting clients"));
    EXPECT_EQ(m_window.windowTitle(), "Waiting clients");
    title->setText(0, QStringLiteral("renamed"));
    EXPECT_EQ(title->text(0), "windowTitle");
    EXPECT_EQ(propertyItem(inspector, "size")->text(1),
              QStringLiteral("%1, %2").arg(m_window.width()).arg(m_window.height()));
}

TEST_F(Inspector, ValueThatDoesNotConvertLeavesTheProperty)
{
    QSpinBox spin;
    spin.setMaximum(99);
    QtUtils::VisualDebugger* inspector = inspect(&spin);
    ASSERT_NE(inspector, nullptr);
    propertyItem(inspector, "maximum")->setText(1, QStringLiteral("many"));
    EXPECT_EQ(spin.maximum(), 99);
    propertyItem(inspector, "maximum")->setText(1, QStringLiteral("50"));
    EXPECT_EQ(spin.maximum(), 50);
}

TEST(InspectorRoots, StaticRootThatIsTheTopLevelWindowIsListedOnce)
{
    if (paints_on_qt_pool_unseen)
        GTEST_SKIP() << "Qt's parallel raster fills are opaque to the thread sanitizer";
    // Registered roots are never removed, hence a static object here.
    static QWidget* const lasting = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Inside"), lasting);
    QtUtils::visualDebuggerAddStaticRoot(lasting);
    QtUtils::VisualDebugger* inspector = inspect(button);
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(itemsOf(objectTree(inspector), lasting).size(), 1);
    EXPECT_EQ(itemsOf(objectTree(inspector), button).size(), 1);
    delete inspector;
}

TEST_F(Inspector, SecretFieldShowsTheMaskEverywhere)
{
    auto* field = new QLineEdit(QStringLiteral("hunter2"), &m_window);
    field->setEchoMode(QLineEdit::Password);
    QtUtils::VisualDebugger* inspector = inspect(field);
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(propertyItem(inspector, "text")->text(1), "********");
    EXPECT_EQ(propertyItem(inspector, "displayText")->text(1), "********");
    EXPECT_EQ(inspector->findChild<QTextBrowser*>()->toPlainText(), "********");
    for (QTreeWidget* tree : {objectTree(inspector), properties(inspector)})
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            for (int column = 0; column < tree->columnCount(); ++column)
                EXPECT_FALSE((*it)->text(column).contains("hunter2"));
}

TEST_F(Inspector, DeadObjectIsNotViewedAndRefreshDropsIt)
{
    auto* doomed = new QPushButton(QStringLiteral("Doomed"), &m_window);
    QtUtils::VisualDebugger* inspector = inspect(m_button);
    ASSERT_NE(inspector, nullptr);
    QTreeWidget* tree = objectTree(inspector);
    ASSERT_EQ(itemsOf(tree, doomed).size(), 1);
    QTreeWidgetItem* doomed_item = itemsOf(tree, doomed).first();
    const QString doomed_address = address(doomed);
    delete doomed;

    tree->setCurrentItem(doomed_item);
    qt_test::runFor(50);
    EXPECT_EQ(propertyItem(inspector, "text")->text(1), "Take");

    inspector->refresh();
    bool listed = false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        listed = listed || (*it)->text(0).startsWith(doomed_address);
    EXPECT_FALSE(listed);
}

}  // namespace

#include "vdb_window_test.moc"
