// Persisted layout: when saves happen, what the column list restores, and the
// layout line on the clipboard.
#include "qt_wait.h"
#include "widgets/qtutils_persistent.h"

#include <QClipboard>
#include <QDataStream>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QResizeEvent>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A new QSettings for each read is enough to see fresh writes, since objects for the same settings
// within a process share their data.
QVariant stored(const QString& key)
{
    return QSettings().value(key);
}

class PersistentState : public ::testing::Test {
protected:
    // A layout left by an earlier test would otherwise be restored into widgets of the same name
    // or pass for a new save.
    void SetUp() override { QSettings().clear(); }
};

TEST_F(PersistentState, BurstOfResizesSavesOnceAfterTheInterval)
{
    QDialog dialog;
    dialog.setObjectName("Burst");
    QtUtils::persistentState(&dialog);
    dialog.show();
    dialog.resize(336, 200);
    ASSERT_TRUE(qt_test::waitUntil([&] { return dialog.width() == 336; }));
    // The save of that resize is waited for, so that no save left pending
    // from it can pass for the burst's.
    ASSERT_TRUE(qt_test::waitUntil([] {
        // Compares the width rather than mere presence, because showing the dialog may already
        // have saved a geometry of another size.
        QDialog saved;
        return saved.restoreGeometry(stored("Burst#geometry").toByteArray()) && saved.width() == 336;
    }));
    // With the key gone, its next appearance can come from the burst alone.
    QSettings().remove("Burst#geometry");

    // The burst arrives with no pass of the event loop in between, so no
    // machine is too slow for it to fit in the interval.
    for (int width = 300; width < 340; width += 4) {
        // Sent directly, the events are handled inside sendEvent and do not change the dialog's
        // real size. The widths run 300, 304 and so on up to 336, ten events, and the last agrees
        // with the width the dialog already has.
        QResizeEvent event(QSize(width, 200), QSize(width - 4, 200));
        QCoreApplication::sendEvent(&dialog, &event);
    }
    // The timer behind the save needs the event loop, which has not run since the key was removed,
    // so a value here would mean that a resize saved directly.
    EXPECT_FALSE(stored("Burst#geometry").isValid());
    ASSERT_TRUE(qt_test::waitUntil([] { return stored("Burst#geometry").isValid(); }));
    QDialog restored;
    restored.restoreGeometry(stored("Burst#geometry").toByteArray());
    EXPECT_EQ(restored.width(), 336);

    // Nothing more is written while nothing changes.
    QSettings().setValue("Burst#geometry", "mark");
    qt_test::runFor(400);
    EXPECT_EQ(stored("Burst#geometry").toString(), "mark");
}

TEST_F(PersistentState, CloseOkAndCancelSaveAtOnce)
{
    // The three ways a user can end a dialog; each must store the geometry without waiting for the
    // delayed save.
    const std::pair<const char*, std::function<void(QDialog&)>> ends[] = {
        {"close", [](QDialog& d) { d.close(); }},
        {"OK", [](QDialog& d) { d.accept(); }},
        {"Cancel", [](QDialog& d) { d.reject(); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        // The cases share the name "Ends", so without clearing, the value saved by one would
        // satisfy the check of the next.
        QSettings().clear();
        QDialog dialog;
        dialog.setObjectName("Ends");
        QtUtils::persistentState(&dialog);
        dialog.show();
        dialog.resize(321, 123);
        // Follows the resize with no pass of the event loop in between, so the delayed save cannot
        // be what stores 321 by 123.
        end(dialog);
        ASSERT_TRUE(stored("Ends#geometry").isValid());
        QDialog restored;
        restored.restoreGeometry(stored("Ends#geometry").toByteArray());
        EXPECT_EQ(restored.size(), QSize(321, 123));
    }
}

TEST_F(PersistentState, WidgetGoneBeforeItsSaveWritesNothing)
{
    // Held by pointer so that the dialog can be destroyed in the middle of the test, while its
    // save is still due.
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName("Gone");
    QtUtils::persistentState(dialog.get());
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    QCoreApplication::processEvents();
    // Drops what showing the dialog may have saved, so that the final check concerns the resize
    // below.
    QSettings().remove("Gone#geometry");
    dialog->resize(333, 222);
    QCoreApplication::processEvents();
    dialog.reset();
    // Gives a save that outlived its dialog the time to fire; it would then write the key or touch
    // a destroyed widget.
    qt_test::runFor(400);
    EXPECT_FALSE(stored("Gone#geometry").isValid());
}

// Builds a stored column list by hand. The stream version is fixed so that the bytes do not depend
// on the Qt release in use, and columnValues() has to read with the same one.
QByteArray columnBytes(const QList<QVariant>& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << values;
    return bytes;
}

QList<QVariant> columnValues(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QList<QVariant> values;
    in >> values;
    return values;
}

struct tree_fixture {
    // Declared before the view so that it is destroyed after it, and the view does not outlive its
    // model.
    QStandardItemModel model{1, 3};
    QTreeView view;

    tree_fixture()
    {
        view.setObjectName("Tree");
        view.setModel(&model);
        // A tree view's header stretches its last section by default, which would override the 40
        // set below for the third column.
        view.header()->setStretchLastSection(false);
        for (int i = 0; i < 3; ++i)
            view.header()->resizeSection(i, 40);
    }

    QList<int> sizes() const
    {
        QList<int> out;
        for (int i = 0; i < 3; ++i)
            out << view.header()->sectionSize(i);
        return out;
    }
};

TEST_F(PersistentState, ColumnsRestoreWhatTheyCan)
{
    struct column_case {
        const char* name;
        QList<QVariant> saved;
        QList<int> restored;
    };
    // Entries are matched to columns by position. In the third case "wide" leaves column 0 at 40,
    // the 80 goes to column 1, and the list leaves column 2 at 40, so a skipped entry does not
    // shift those after it. With five entries, 100 and 110 have no column and are ignored.
    const column_case cases[] = {
        {"fewer entries", {70}, {70, 40, 40}},
        {"extra entries", {70, 80, 90, 100, 110}, {70, 80, 90}},
        {"non-integers skipped", {QVariant("wide"), 80, QVariant(QStringList{"x"})}, {40, 80, 40}},
        {"nothing saved", {}, {40, 40, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before persistentState() is called, since the restoring happens within that call;
        // the sizes are compared right after it with no event loop pass.
        QSettings().setValue("Tree#columns", columnBytes(c.saved));
        tree_fixture tree;
        QtUtils::persistentState(&tree.view);
        EXPECT_EQ(tree.sizes(), c.restored);
    }
}

TEST_F(PersistentState, HiddenColumnIsSavedAtTheDefaultSize)
{
    tree_fixture tree;
    QtUtils::persistentState(&tree.view);
    tree.view.header()->resizeSection(0, 77);
    // Both header changes are made before the loop runs again, so the delayed save that is awaited
    // next contains the two together.
    tree.view.header()->hideSection(1);
    ASSERT_TRUE(qt_test::waitUntil([] { return stored("Tree#columns").isValid(); }));
    const QList<QVariant> saved = columnValues(stored("Tree#columns").toByteArray());
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].toInt(), 77);
    // A hidden section reports a size of 0; storing that would bring the column back with no width
    // once it is shown again.
    EXPECT_EQ(saved[1].toInt(), tree.view.header()->defaultSectionSize());
    EXPECT_EQ(saved[2].toInt(), 40);
}

TEST_F(PersistentState, LayoutLineOnTheClipboard)
{
    QMainWindow window;
    window.setObjectName("Main");
    QtUtils::persistentState(&window);
    window.show();
    // A known text makes it possible to tell that the first key press below copies nothing.
    QGuiApplication::clipboard()->setText("untouched");

    // An extra Alt must not match: the shortcut wants exactly Ctrl and Shift with R, and it acts
    // on the release of the key.
    QTest::keyRelease(&window, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");

    QTest::keyRelease(&window, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    // The line is meant to be pasted as code. It calls restoreState() without a version, whose
    // default is 0, so the state has to be saved with version 0 as well.
    const QString expected =
        QStringLiteral("restoreState(QByteArray::fromBase64(\"%1\")); restoreGeometry(QByteArray::fromBase64(\"%2\"));")
            .arg(QString::fromLatin1(window.saveState(0).toBase64()),
                 QString::fromLatin1(window.saveGeometry().toBase64()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(PersistentState, UnnamedAndUnsupportedWidgetsGetNothing)
{
    // Without an object name there is no settings key to build, so no helper object may be
    // attached, even though QDialog is a supported type.
    QDialog unnamed;
    QtUtils::persistentState(&unnamed);
    QWidget plain;
    plain.setObjectName("Plain");
    QtUtils::persistentState(&plain);
    EXPECT_TRUE(unnamed.findChildren<QtUtils::PersistentStateQWidget*>().isEmpty());
    // The plain widget has a name but is of an unsupported type. It starts with no children, so an
    // empty list proves that nothing was attached.
    EXPECT_TRUE(plain.children().isEmpty());
}

}  // namespace
