// The window-wide keys, closing the window, the single-instance commands and
// the staged shut-down.
#include "gui_fixture.h"

#include "core/qtutils_instanceipc.h"

#include "support/qt_message_capture.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

#include <future>

namespace gui_test {
namespace {

// The quit test counts the captured lines holding this text and takes each one as the sign of a
// quit.
const QString loginItemLine = QStringLiteral("Login items not changed");

// Counts lines, not occurrences: a line that holds the part twice still adds one.
int countLines(const test_support::QtMessageCapture& capture, const QString& part)
{
    int count = 0;
    for (const QString& line : capture.lines())
        count += line.contains(part) ? 1 : 0;
    return count;
}

// One key press and its expected outcome: `handled` is what globalKeyEvent must return, `order`
// the chats of tabOrder() joined by spaces.
struct MoveCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    const char* order;  // after the move of the middle tab "c3"
};

// The tabs start as c1 to c5 with c3 current at index 2. Ctrl+Left takes it to index 1, giving "c1
// c3 c2 c4 c5"; Ctrl+Home takes it to index 0 while the others keep their order. Rows that are not
// handled must leave the order as it was.
const MoveCase moveCases[] = {
    {"CtrlHomeToFirst", Qt::Key_Home, Qt::ControlModifier, true, "c3 c1 c2 c4 c5"},
    {"CtrlPageUpToFirst", Qt::Key_PageUp, Qt::ControlModifier, true, "c3 c1 c2 c4 c5"},
    {"CtrlEndToLast", Qt::Key_End, Qt::ControlModifier, true, "c1 c2 c4 c5 c3"},
    {"CtrlPageDownToLast", Qt::Key_PageDown, Qt::ControlModifier, true, "c1 c2 c4 c5 c3"},
    {"CtrlLeftOneLeft", Qt::Key_Left, Qt::ControlModifier, true, "c1 c3 c2 c4 c5"},
    {"CtrlRightOneRight", Qt::Key_Right, Qt::ControlModifier, true, "c1 c2 c4 c3 c5"},
    {"CtrlShiftRightStillMoves", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, true, "c1 c2 c4 c3 c5"},
    {"RightAloneIsNotTheWindows", Qt::Key_Right, Qt::NoModifier, false, "c1 c2 c3 c4 c5"},
    {"AltHomeIsNotTheWindows", Qt::Key_Home, Qt::AltModifier, false, "c1 c2 c3 c4 c5"},
    {"CtrlOtherKeyIsNotHandled", Qt::Key_K, Qt::ControlModifier, false, "c1 c2 c3 c4 c5"},
};

// GuiTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TabKeys : public GuiTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TabKeys, MoveTheCurrentTab)
{
    const MoveCase& c = GetParam();
    auto& seam = addConnection();
    makeWindow();
    for (const char* chat : {"c1", "c2", "c3", "c4", "c5"})
        openChat(seam, QString::fromLatin1(chat));
    // openChat returns once its chat is focused, so c5 is current after the loop and c3 has to be
    // selected here.
    window->getChatsWidget()->setCurrentIndex(2);

    // The event goes straight to the handler instead of through the event queue, so its return
    // value can be checked and the move must be done when the call returns.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(window->globalKeyEvent(&press), c.handled);
    EXPECT_EQ(tabOrder().join(QLatin1Char(' ')), QString::fromLatin1(c.order));
    int connection = -1;
    // The order alone does not prove this: after Ctrl+Home, a current index left at 2 would mean
    // c2, not c3.
    QString focused;
    ASSERT_TRUE(window->getChatsWidget()->getFocusedChat(connection, focused));
    EXPECT_EQ(focused, "c3") << "the moved tab stays the current one";
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, TabKeys, ::testing::ValuesIn(moveCases),
                         [](const auto& param) { return std::string(param.param.name); });

using WindowKeys = GuiTest;

TEST_F(WindowKeys, CtrlMMinimisesTheWindow)
{
    makeWindow();
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    // The window system may apply the new state later, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return window->isMinimized(); }));
}

TEST_F(WindowKeys, CtrlWLeavesTheChatOfTheCurrentTabAndKeepsTheWindow)
{
    auto& seam = addConnection();
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    // Drops what was sent while the chat opened, so that a line naming c1 can only come from after
    // the key press.
    seam.sent->clear();
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(seam.sent->join(QLatin1Char('\n')).contains(QLatin1String("c1"))) << seam.sent->join("|").toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(KvoTovani::connections()->shuttingDown());
}

TEST_F(WindowKeys, CtrlWWithoutATabClosesTheWindow)
{
    makeWindow();
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    settle();
    // Without a tray, closing the window is quitting.
    EXPECT_TRUE(KvoTovani::connections()->shuttingDown());
    EXPECT_FALSE(window->isVisible());
}

// The open tab matters: with it, Ctrl+W alone would leave c1 and keep the window, as the test
// above shows.
TEST_F(WindowKeys, CtrlShiftWClosesTheWindowEvenWithATab)
{
    auto& seam = addConnection();
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(KvoTovani::connections()->shuttingDown());
}

using WindowQuit = GuiTest;

TEST_F(WindowQuit, ClosingWithoutATrayQuitsOnceAndDisablesTheWindow)
{
    auto& seam = addConnection();
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    // The capture starts just before the close, so lines logged during the set-up are not counted.
    const test_support::QtMessageCapture capture;
    window->close();
    // No events are processed between close() and these checks: the window is disabled and the
    // shut-down begun before close() returns, while hiding may come later and is waited for below.
    EXPECT_FALSE(window->isEnabled());
    EXPECT_TRUE(KvoTovani::connections()->shuttingDown());
    EXPECT_TRUE(seam.sent->join(QLatin1Char('\n')).contains(QLatin1String("c1"))) << "the open chat is left";
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    settle();
    // The close that ends the shut-down must not start another quit.
    EXPECT_EQ(countLines(capture, loginItemLine), 1);
}

TEST_F(WindowQuit, QuitEndsAShutDownThatTheRegistryBegan)
{
    makeWindow();
    // The registry is already shutting down when the command arrives, so the quit must still close
    // the window rather than stop at a shut-down in progress.
    KvoTovani::connections()->shutDown();
    window->ipcCommand({"quit"});
    settle();
    EXPECT_FALSE(window->isVisible());
}

// Both flags describe the state after the command reaches a window that was hidden first, so
// `shown` false means that it stayed hidden.
struct CommandCase {
    const char* name;
    QStringList command;
    bool shown;
    bool quits;
};

const CommandCase commandCases[] = {
    {"ShowGuiBringsTheWindowBack", {"showGui"}, true, false},
    {"QuitShutsDown", {"quit"}, false, true},
    {"OnlyTheFirstWordCounts", {"showGui", "quit"}, true, false},
    {"EmptyCommandDoesNothing", {}, false, false},
    {"UnknownCommandIsIgnored", {"reboot"}, false, false},
    {"CaseMatters", {"Quit"}, false, false},
};

class InstanceCommands : public GuiTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InstanceCommands, ReachTheWindow)
{
    const CommandCase& c = GetParam();
    makeWindow();
    // Hidden first, so that being visible afterwards can only be the work of the command.
    window->hide();
    settle();
    window->ipcCommand(c.command);
    settle();
    EXPECT_EQ(window->isVisible(), c.shown);
    EXPECT_EQ(KvoTovani::connections()->shuttingDown(), c.quits);
}

INSTANTIATE_TEST_SUITE_P(Table, InstanceCommands, ::testing::ValuesIn(commandCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A plain TEST_F on the parameterised fixture: it runs once, outside the table, and must not call
// GetParam().
TEST_F(InstanceCommands, ASecondStartBringsTheHiddenWindowInFront)
{
    makeWindow();
    ASSERT_NE(QtUtils::instanceIPC(), nullptr);
    window->hide();
    settle();
    // The second start blocks until this process has read its command.
    auto sent = std::async(std::launch::async, [] { return QtUtils::InstanceIPC::sendCommand({"showGui"}); });
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
    // Polls with a zero timeout so that this thread keeps processing events; calling get() first
    // could block the very thread that has to read the command.
    EXPECT_TRUE(waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(sent.get(), QtUtils::InstanceIPC::Delivery::Delivered);
}

}  // namespace
}  // namespace gui_test
