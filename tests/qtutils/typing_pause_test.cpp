// Modal dialogs at a pause in the typing: a dialog given while keys come
// waits for the pause, one given with nothing typed shows, and once shown
// the keys of the typing going on reach the widget that had the keyboard,
// while a key after a pause answers the dialog. The pause is the test's
// parameter; key presses carry their own event times.
#include "qt_wait.h"
#include "widgets/qtutils_typing_pause.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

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

    QMessageBox* give(const QString& text)
    {
        box = new QMessageBox(QMessageBox::Information, QStringLiteral("Note"), text, QMessageBox::Ok);
        QtUtils::showModalAtTypingPause(box);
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

}  // namespace
