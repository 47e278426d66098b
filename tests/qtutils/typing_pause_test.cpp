// Modal dialogs at a pause in the typing: a dialog given while keys come
// waits for the pause, one given with nothing typed shows, and once shown
// the keys of the typing going on reach the widget that has the keyboard
// under it, while a key after a pause answers the dialog, unless that
// widget holds a draft, or is an empty input and the key is no Return or
// Escape. The pause is the test's parameter; key presses carry their own
// event times.
#include "qt_wait.h"
#include "widgets/qtutils_typing_pause.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class TypingPause : public ::testing::Test {
protected:
    void SetUp() override
    {
        QtUtils::watchTyping();
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    }

    void TearDown() override
    {
        if (box)
            box->close();
        QtUtils::setTypingPauseMs(1000);
    }

    // A key as the window system delivers it: spontaneous, at its own time.
    static void press(QWidget* widget, Qt::Key key, const QString& text, quint64 time)
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            event.setTimestamp(time);
            QSpontaneKeyEvent::setSpontaneous(&event);
            qApp->notify(widget, &event);
        }
    }

    QMessageBox* give(const QString& text, QtUtils::DraftTest holdsDraft = {})
    {
        box = new QMessageBox(QMessageBox::Information, QStringLiteral("Note"), text, QMessageBox::Ok);
        QtUtils::showModalAtTypingPause(box, std::move(holdsDraft));
        return box;
    }

    // The box once shown, and at least `ms` later.
    bool shownFor(int ms)
    {
        QElapsedTimer since;
        return qt_test::waitUntil([&] {
            if (!box || !box->isVisible())
                return false;
            if (!since.isValid())
                since.start();
            return since.elapsed() >= ms;
        });
    }

    QLineEdit edit;
    QPointer<QMessageBox> box;
};

TEST_F(TypingPause, ABoxGivenWhileKeysComeWaitsForThePause)
{
    QtUtils::setTypingPauseMs(60000);
    press(&edit, Qt::Key_A, QStringLiteral("a"), 1000);
    give(QStringLiteral("first"));
    qt_test::runFor(600);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The pause reached (here: made shorter than the time since the key).
    QtUtils::setTypingPauseMs(1);
    ASSERT_TRUE(qt_test::waitUntil([&] { return box && box->isVisible(); }));
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

TEST_F(TypingPause, KeysOfTheTypingGoingOnReachTheInputNotTheBox)
{
    QtUtils::setTypingPauseMs(1);
    give(QStringLiteral("note"));
    ASSERT_TRUE(shownFor(0));
    // Half the pause after it showed: the box takes no keys during the test.
    QtUtils::setTypingPauseMs(60000);
    QWidget* button = box->focusWidget() ? box->focusWidget() : box.data();
    quint64 time = 1000;
    for (const QChar letter : QStringLiteral("us for")) {
        const Qt::Key key =
            letter == QLatin1Char(' ') ? Qt::Key_Space : static_cast<Qt::Key>(letter.toUpper().unicode());
        press(button, key, letter, time += 40);
    }
    press(button, Qt::Key_Return, QStringLiteral("\r"), time += 40);
    EXPECT_EQ(edit.text(), QStringLiteral("us for"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
}

TEST_F(TypingPause, AKeyAfterAPauseAnswersTheBox)
{
    // 200 ms: keys 100 ms or more apart are a pause.
    QtUtils::setTypingPauseMs(200);
    press(&edit, Qt::Key_X, QStringLiteral("x"), 4960);
    give(QStringLiteral("note"));
    ASSERT_TRUE(shownFor(100));
    QWidget* button = box->focusWidget() ? box->focusWidget() : box.data();
    // The typing goes on: 40 ms apart, the blank is the input's.
    press(button, Qt::Key_A, QStringLiteral("a"), 5000);
    press(button, Qt::Key_Space, QStringLiteral(" "), 5040);
    EXPECT_EQ(edit.text(), QStringLiteral("xa "));
    ASSERT_TRUE(box);
    // Then a pause, and Return is the box's.
    press(button, Qt::Key_Return, QStringLiteral("\r"), 5400);
    EXPECT_TRUE(qt_test::waitUntil([&] { return !box || !box->isVisible(); }));
    EXPECT_EQ(edit.text(), QStringLiteral("xa "));
}

// A key after a pause, over an input: a draft takes every key, Return too,
// and an empty input every key but those that end the box.
struct KeyOverInput {
    const char* name;
    // What the input holds when the key comes: a draft unless empty.
    const char* held;
    Qt::Key key;
    const char* text;
    bool answers;
    // What the input holds then.
    const char* after;
};

class TypingPauseOverInput : public TypingPause, public ::testing::WithParamInterface<KeyOverInput> {};

TEST_P(TypingPauseOverInput, OnlyTheKeysThatEndABoxOverAnEmptyInputAnswerIt)
{
    const KeyOverInput& row = GetParam();
    QtUtils::setTypingPauseMs(200);
    press(&edit, Qt::Key_X, QStringLiteral("x"), 4960);
    edit.setText(QString::fromLatin1(row.held));
    QSignalSpy returns(&edit, &QLineEdit::returnPressed);
    give(QStringLiteral("note"), [](const QWidget* widget) {
        const auto* input = qobject_cast<const QLineEdit*>(widget);
        return input && !input->text().isEmpty();
    });
    ASSERT_TRUE(shownFor(100));
    QWidget* button = box->focusWidget() ? box->focusWidget() : box.data();
    press(button, row.key, QString::fromLatin1(row.text), 5400);
    if (row.answers) {
        EXPECT_TRUE(qt_test::waitUntil([&] { return !box || !box->isVisible(); })) << row.name;
    } else {
        qt_test::runFor(300);
        EXPECT_TRUE(box && box->isVisible()) << row.name;
        EXPECT_EQ(returns.count(), row.key == Qt::Key_Return ? 1 : 0) << row.name;
    }
    EXPECT_EQ(edit.text(), QString::fromLatin1(row.after)) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingPauseOverInput,
    ::testing::Values(KeyOverInput{"a draft's blank", "half", Qt::Key_Space, " ", false, "half "},
                      KeyOverInput{"a draft's letter", "half", Qt::Key_F, "f", false, "halff"},
                      KeyOverInput{"a draft's Return", "half", Qt::Key_Return, "\r", false, "half"},
                      KeyOverInput{"a draft's Escape", "half", Qt::Key_Escape, "", false, "half"},
                      KeyOverInput{"an empty input's letter", "", Qt::Key_F, "f", false, "f"},
                      KeyOverInput{"an empty input's Return", "", Qt::Key_Return, "\r", true, ""},
                      KeyOverInput{"an empty input's Escape", "", Qt::Key_Escape, "", true, ""}),
    [](const ::testing::TestParamInfo<KeyOverInput>& param) { return "Case" + std::to_string(param.index); });

// The keys go to where the covered window has the keyboard now: a tab
// switched under the box has an input of its own.
TEST_F(TypingPause, KeysGoOnToTheFocusTheCoveredWindowHasNow)
{
    QWidget page;
    auto* first = new QLineEdit(&page);
    auto* second = new QLineEdit(&page);
    page.show();
    page.activateWindow();
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QtUtils::setTypingPauseMs(1);
    give(QStringLiteral("note"));
    ASSERT_TRUE(shownFor(0));
    QtUtils::setTypingPauseMs(60000);
    second->setFocus();
    QWidget* button = box->focusWidget() ? box->focusWidget() : box.data();
    press(button, Qt::Key_A, QStringLiteral("a"), 1000);
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(second->text(), QStringLiteral("a"));
}

}  // namespace
