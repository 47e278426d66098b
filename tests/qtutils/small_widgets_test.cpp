// Time-range chooser, completion list, non-editable model and the link
// handling of the text view.
#include "core/qtutils_noneditable_model.h"
#include "qt_wait.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"
#include "widgets/qtutils_completer.h"
#include "widgets/qtutils_textwidget.h"
#include "widgets/qtutils_timerange.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using test_support::run_process;

struct range_widgets {
    QComboBox box;
    QDateTimeEdit from;
    QDateTimeEdit to;
    QLineEdit tied;
};

// Each preset on days whose weeks and months end awkwardly, as the editors
// show them with the day fixed, against an oracle built on Python's datetime.
TEST(TimeRange, PresetsMatchTheDatetimeOracle)
{
    const char* days[] = {
        "2024-02-26",  // a Monday
        "2024-03-03",  // a Sunday
        "2024-05-01",  // the 1st
        "2023-12-31",  // 31 December
        "2024-02-29",  // 29 February
    };
    for (const char* day : days) {
        SCOPED_TRACE(day);
        range_widgets w;
        QtUtils::TimeRange range("test", &w.box, &w.from, &w.to, false);
        const QDate today = QDate::fromString(QString::fromLatin1(day), Qt::ISODate);
        // Fixes the day the presets count from, so the result doesn't depend on when the test
        // runs.
        range.setToday([today] { return today; });
        std::string shown;
        // The presets are the ids from 0 up to custom. A preset added below custom is tested here
        // at once, and the oracle then has to print a line for it.
        for (int id = 0; id < QtUtils::TimeRange::custom; ++id) {
            range.setRange(id);
            range.refresh();
            const auto text = [](const QDateTimeEdit& edit) {
                return edit.dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
            };
            // One line per preset, as "id from to". The whole string is compared with the oracle's
            // output, so both sides must agree on the date format, the single blanks and the last
            // newline.
            shown += std::to_string(id) + " " + text(w.from) + " " + text(w.to) + "\n";
        }
        const auto oracle =
            run_process({"/usr/bin/env", "python3", TEST_SOURCE_DIR "/qtutils/timerange_oracle.py", day});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        EXPECT_EQ(shown, oracle.out);
    }
}

TEST(TimeRange, CustomKeepsTheEditorsAndMakesThemUsable)
{
    // The range either hides the editors or disables them while a preset is selected; the same
    // steps must hold in both modes.
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hide mode" : "enable mode");
        range_widgets w;
        QtUtils::TimeRange range("test", &w.box, &w.from, &w.to, hide);
        range.addLabel(&w.tied, true);
        // In hide mode this reads the widget's own hidden flag rather than isVisible(), which
        // would also depend on a parent being shown.
        const auto usable = [&](QWidget& widget) { return hide ? !widget.isHidden() : widget.isEnabled(); };
        // A new QDateTimeEdit shows 1 January 2000, so today's date in it means that the range has
        // filled the editors.
        ASSERT_TRUE(qt_test::waitUntil([&] { return w.from.date() == QDate::currentDate(); }));
        EXPECT_FALSE(usable(w.from));
        EXPECT_FALSE(usable(w.to));
        // The tied widget works the other way round from the editors: usable with a preset, not
        // with custom.
        EXPECT_TRUE(usable(w.tied));

        const QDateTime chosen(QDate(2001, 2, 3), QTime(4, 5));
        range.setRange(QtUtils::TimeRange::custom);
        ASSERT_TRUE(qt_test::waitUntil([&] { return usable(w.from); }));
        w.from.setDateTime(chosen);
        w.to.setDateTime(chosen.addDays(1));
        // Gives a refresh that is still pending the time to run. If one overwrote the editors in
        // custom mode, get() below would no longer return the chosen times.
        qt_test::runFor(300);
        EXPECT_TRUE(range.isCustomSelected());
        EXPECT_TRUE(usable(w.to));
        EXPECT_FALSE(usable(w.tied));
        QDateTime from;
        QDateTime to;
        range.get(from, to);
        EXPECT_EQ(from, chosen);
        EXPECT_EQ(to, chosen.addDays(1));

        // Preset 1 begins at yesterday's midnight, so going back to it must replace the 2001 date
        // left in the editor.
        range.setRange(1);
        ASSERT_TRUE(qt_test::waitUntil([&] { return !usable(w.from); }));
        EXPECT_EQ(w.from.dateTime(), QDate::currentDate().addDays(-1).startOfDay());
    }
}

TEST(TimeRange, SelectingTheSamePresetRefreshesAgain)
{
    range_widgets w;
    QtUtils::TimeRange range("test", &w.box, &w.from, &w.to, false);
    QSignalSpy refreshed(&range, &QtUtils::TimeRange::updateGui);
    ASSERT_TRUE(qt_test::waitUntil([&] { return refreshed.count() > 0; }));
    // Lets the updates that follow construction die down, so that a higher count below can only
    // come from setRange().
    qt_test::runFor(300);
    const auto before = refreshed.count();
    range.setRange(0);
    EXPECT_TRUE(qt_test::waitUntil([&] { return refreshed.count() > before; }));
}

// Counts the Down keys that reach the line edit itself.
struct recording_edit : QLineEdit {
    int downs = 0;

    void keyPressEvent(QKeyEvent* event) override
    {
        // The comparison adds 1 for Down and 0 for other keys. A Down that the completer consumes
        // never gets here, so downs tells who had the key.
        downs += event->key() == Qt::Key_Down;
        QLineEdit::keyPressEvent(event);
    }
};

struct StaticCompleterKeys : ::testing::Test {
    recording_edit edit;
    QListView view;
    QStringListModel model{QStringList{"alpha", "beta"}};
    QtUtils::StaticCompleter* completer = nullptr;

    void SetUp() override
    {
        // setModel() gives the view a new selection model, so it comes before the completer is
        // built on the view. The completer isn't deleted here; it goes with its view, as
        // GoesWithItsView checks.
        view.setModel(&model);
        completer = new QtUtils::StaticCompleter(&edit, &view);
    }
};

TEST_F(StaticCompleterKeys, KeysInTheLineEditAndTheList)
{
    QSignalSpy activated(completer, qOverload<QString>(&QtUtils::StaticCompleter::activated));
    QSignalSpy cancelled(completer, &QtUtils::StaticCompleter::cancel);
    QSignalSpy highlighted(completer, &QtUtils::StaticCompleter::highlighted);

    QTest::keyClick(&edit, Qt::Key_Down);
    // The completer took the key: the edit saw no Down, and the first row became current and was
    // announced once.
    EXPECT_EQ(edit.downs, 0);
    EXPECT_EQ(view.currentIndex().row(), 0);
    ASSERT_EQ(highlighted.count(), 1);
    EXPECT_EQ(highlighted.at(0).at(0).toString(), "alpha");

    struct key_case {
        Qt::Key key;
        int activated;
        int cancelled;
    };
    // Left, Right and Space edit the line: they hand the keys back without
    // cancelling. Tab and Shift+Tab end the list as Escape does.
    const key_case cases[] = {
        {Qt::Key_Return, 1, 0}, {Qt::Key_Enter, 1, 0}, {Qt::Key_Escape, 0, 1},
        {Qt::Key_Left, 0, 0},   {Qt::Key_Right, 0, 0}, {Qt::Key_Space, 0, 0},
        {Qt::Key_Tab, 0, 1},    {Qt::Key_Backtab, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Spies keep adding up, so each case starts from empty ones.
        activated.clear();
        cancelled.clear();
        // The second row, so that "beta" below shows that the current row is handed over and not
        // simply the first.
        view.setCurrentIndex(model.index(1, 0));
        QTest::keyClick(&view, c.key);
        EXPECT_EQ(activated.count(), c.activated);
        EXPECT_EQ(cancelled.count(), c.cancelled);
        if (c.activated) {
            EXPECT_EQ(activated.at(0).at(0).toString(), "beta");
        }
        // Whichever way the list is left, cancelled or not, no row may stay selected.
        EXPECT_FALSE(view.selectionModel()->hasSelection());
    }
}

// With nothing to enter, the key must pass through to the line edit instead of being swallowed.
TEST_F(StaticCompleterKeys, DownWithNoCandidatesStaysInTheLineEdit)
{
    model.setStringList({});
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.downs, 1);
    EXPECT_FALSE(view.currentIndex().isValid());
}

TEST_F(StaticCompleterKeys, DownEntersTheListAsTheOwnerLeftItWhenAskedFirst)
{
    // An empty list filled when Down asks is entered; a full one emptied
    // then is not.
    model.setStringList({});
    // The connection is kept so that the second half can drop this slot; there the list starts out
    // holding "gamma" and is only emptied.
    auto connection =
        QObject::connect(completer, &QtUtils::StaticCompleter::entering, [&] { model.setStringList({"gamma"}); });
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.downs, 0);
    EXPECT_EQ(view.currentIndex().data().toString(), "gamma");

    QObject::disconnect(connection);
    QObject::connect(completer, &QtUtils::StaticCompleter::entering, [&] { model.setStringList({}); });
    QTest::keyClick(&edit, Qt::Key_Down);
    // The count is still 0 from the first half, so 1 means that this second Down reached the edit.
    EXPECT_EQ(edit.downs, 1);
}

TEST_F(StaticCompleterKeys, GoesWithItsView)
{
    auto* other = new QListView;
    other->setModel(&model);
    // The edit outlives the view here, so only the view's deletion can take the completer along.
    // QPointer turns null when its object is destroyed.
    QPointer<QtUtils::StaticCompleter> alive = new QtUtils::StaticCompleter(&edit, other);
    delete other;
    EXPECT_TRUE(qt_test::waitUntil([&] {
        // processEvents() doesn't carry out deleteLater(), so the condition delivers those
        // deletions itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }));
}

// The line edit and the list in one shown, active window: each key goes to
// whatever has the keyboard, as a person's would. The owner selects the word
// a row would replace while the list has the keys, as the chat pane does.
struct StaticCompleterTyping : ::testing::Test {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    QListView* view = new QListView(&window);
    // Where Tab would take the keys on, as a Send button beside the input.
    QPushButton* button = new QPushButton(QStringLiteral("Send"), &window);
    QStringListModel model{QStringList{"Sure, I will", "Sure, I can"}};

    void SetUp() override
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(edit);
        column->addWidget(view);
        column->addWidget(button);
        view->setModel(&model);
        // Neither Tab nor a click can move the focus into the list now; only an explicit
        // setFocus() can, which Down has to bring about.
        view->setFocusPolicy(Qt::NoFocus);
        auto* completer = new QtUtils::StaticCompleter(edit, view);
        QObject::connect(completer, &QtUtils::StaticCompleter::highlighted, edit, [this] {
            // In "Sure, I" the word "I" is the one character at index 6. It is selected only while
            // the list has the keys, so a highlight at another time leaves the edit alone.
            if (view->hasFocus())
                edit->setSelection(6, 1);
        });
        window.show();
        QApplication::setActiveWindow(&window);
        // hasFocus() is true only inside the active window, so without this the focus checks would
        // mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // "Sure, I" typed, then Down.
    void enter()
    {
        edit->setText(QStringLiteral("Sure, I"));
        // Puts the cursor behind the "I", at position 7, without selecting; this is where typing
        // must go on later.
        edit->end(false);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Down);
        ASSERT_TRUE(view->hasFocus());
        // The selection also shows that highlighted was emitted after the focus had moved, since
        // the slot does nothing before that.
        ASSERT_EQ(edit->selectedText(), QStringLiteral("I"));
    }

    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // The focus widget is looked up for every key, because the key before may have moved the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    static void type(const QString& text)
    {
        // Sent one by one: the first character may go to the list and move the focus to the edit,
        // and the rest must follow it there. A single keyClicks() call would send them all to the
        // list.
        for (const QChar each : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(each));
    }
};

TEST_F(StaticCompleterTyping, KeysThatEditTextAfterDownGoToTheLineEdit)
{
    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    // Fills the places in the table where no key is pressed.
    constexpr Qt::Key none = Qt::Key_unknown;
    const struct {
        const char* name;
        Qt::Key first;
        Qt::Key second;
        Qt::KeyboardModifiers modifiers;
        const char* typed;
        const char* text;
    } cases[] = {
        {"letters", none, none, {}, "xyz", "Sure, Ixyz"},
        {"letters on the second row", Qt::Key_Down, none, {}, "abc", "Sure, Iabc"},
        {"a blank and a word", none, none, {}, " we", "Sure, I we"},
        {"Backspace", Qt::Key_Backspace, none, {}, "", "Sure, "},
        {"Left and a letter", Qt::Key_Left, none, {}, "x", "Sure, xI"},
        {"Home and a letter", Qt::Key_Home, none, {}, "x", "xSure, I"},
        {"Left and Delete", Qt::Key_Left, Qt::Key_Delete, {}, "", "Sure, "},
        {"a paste", Qt::Key_V, none, Qt::ControlModifier, "", "Sure, I pasted"},
        {"Escape and a letter", Qt::Key_Escape, none, {}, "x", "Sure, Ix"},
        {"Tab and a letter", Qt::Key_Tab, none, {}, "x", "Sure, Ix"},
        {"Shift+Tab and a letter", Qt::Key_Backtab, none, Qt::ShiftModifier, "x", "Sure, Ix"},
        {"Down, Tab and a letter", Qt::Key_Down, Qt::Key_Tab, {}, "x", "Sure, Ix"},
    };
    // Each expected text depends on the selection being dropped first. For "xyz", the cursor
    // returns to position 7 and the text becomes "Sure, Ixyz"; with "I" still selected, it would
    // be overwritten and give "Sure, xyz". For Left and "x", the cursor goes from 7 to 6, giving
    // "Sure, xI". After Tab, an "x" that went to the button would leave "Sure, I".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets text, cursor and focus anew, so one window can serve all cases.
        enter();
        for (const Qt::Key each : {c.first, c.second}) {
            if (each != none)
                key(each, c.modifiers);
        }
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_FALSE(view->selectionModel()->hasSelection());
    }
}

TEST_F(StaticCompleterTyping, TheRowWithTheKeysGoneTheyGoBackToTheLineEdit)
{
    enter();
    key(Qt::Key_Down);
    ASSERT_EQ(view->currentIndex().data().toString(), QStringLiteral("Sure, I can"));
    // Searched anew, the row is still offered: the keys stay on it.
    model.setStringList({"Sure thing", "Sure, I can"});
    // setStringList() resets the model, and with it the view's current index, so the completer has
    // to make the row current again.
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("Sure, I can"));
    // The row gone, the keys are back and the text is as typed.
    model.setStringList({"Sure thing"});
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("Sure, I"));
    // With "I" still selected, the "t" below would replace it and give "Sure, t".
    EXPECT_FALSE(edit->hasSelectedText());
    type(QStringLiteral("t"));
    EXPECT_EQ(edit->text(), QStringLiteral("Sure, It"));

    // Removed rows that leave no current row.
    enter();
    // Only "Sure thing" was left, so this empties the list through row removal, a different model
    // signal from the reset above.
    model.removeRows(0, 1);
    EXPECT_TRUE(edit->hasFocus());
    // Goes to the edit, which has the focus again; no row may be put into the text.
    key(Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("Sure, I"));

    // Searched anew right after Down, on the row Down made current.
    model.setStringList({"Sure, I will", "Sure, I can"});
    enter();
    model.setStringList({"Sure, I will", "Sure, I can"});
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("Sure, I will"));
}

TEST(NonEditableModel, FlagsAreSelectableAndEnabledOnly)
{
    QtUtils::NonEditableModel model(nullptr);
    model.appendRow(new QStandardItem("row"));
    // A QStandardItem is by default also editable and open to drag and drop. Comparing the whole
    // value, not single bits, shows that those flags are gone, for the invalid root index as well.
    const Qt::ItemFlags expected = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    EXPECT_EQ(model.flags(QModelIndex()), expected);
    EXPECT_EQ(model.flags(model.index(0, 0)), expected);
}

// An xdg-open stand-in first on PATH that appends its argument to a file.
class TextWidgetLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string script = dir.path() + "/xdg-open";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it can be run. Each call adds one line to the record.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
        ::chmod(script.c_str(), 0700);
        // Copied into a string, since the setenv() below may invalidate the pointer that getenv()
        // returns.
        old_path = std::getenv("PATH");
        ::setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
    }

    void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }

    QStringList opened() const
    {
        QFile file(QString::fromStdString(record));
        // The record doesn't exist until the first link is opened; that counts as nothing opened.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    test_support::scratch_dir dir{"opener"};
    // Members are initialised in the order of declaration, so this must stay below dir.
    std::string record = dir.path() + "/opened";
    std::string old_path;
};

// Activates the link of the view's first anchor by keyboard, as a user would.
void activateOnlyLink(QtUtils::TextWidget& view, const QString& href)
{
    // arg() replaces only the %1 of the pattern; percent signs within href, such as %20, go in
    // unchanged.
    view.setHtml(QStringLiteral("<p>before <a href=\"%1\">the link</a> after</p>").arg(href));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Return);
}

TEST_F(TextWidgetLinks, TextWidgetOpensOnlyWebAndMailLinks)
{
    QtUtils::TextWidget view(nullptr);
    view.show();
    const char* allowed[] = {"http://example.net/a%20b?q=%C3%A9", "mailto:ann@example.net?subject=hi%20there"};
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.net/x"};
    // The refused links go first, so that one opened late would still turn up in the exact
    // comparison at the end.
    for (const char* href : refused) {
        activateOnlyLink(view, QString::fromLatin1(href));
        EXPECT_TRUE(view.toPlainText().contains("the link"));
    }
    QStringList expected;
    for (const char* href : allowed) {
        activateOnlyLink(view, QString::fromLatin1(href));
        EXPECT_TRUE(view.toPlainText().contains("the link"));
        expected << QString::fromLatin1(href);
        // The opener is a separate process, so waiting for each line before the next link keeps
        // the record in the expected order.
        ASSERT_TRUE(qt_test::waitUntil([&] { return opened().size() == expected.size(); })) << href;
    }
    // Leaves time for a surplus opening, of a refused link or of an allowed one twice, to be
    // recorded.
    qt_test::runFor(300);
    EXPECT_EQ(opened(), expected);
}

}  // namespace
