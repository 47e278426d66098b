// Window and tool-button helpers on offscreen widgets.
#include "counter.h"
#include "qt_wait.h"

#include "widgets/qtutils_tool_buttons.h"
#include "widgets/qtutils_windows.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(Windows, EmbedWidgetMakesOrKeepsTheLayout)
{
    struct embed_case {
        int margin;
        int expected;  // the layout's left margin afterwards
    };
    // Margins 0 and 7 replace the 3 that the layout starts with, while -1 means leave the margins
    // alone, so 3 remains.
    for (const embed_case c : {embed_case{0, 0}, embed_case{7, 7}, embed_case{-1, 3}}) {
        QWidget container;
        auto* layout = new QVBoxLayout(&container);
        layout->setContentsMargins(3, 3, 3, 3);
        auto* child = new QLabel("child");
        QtUtils::embedWidget(&container, child, c.margin);
        EXPECT_EQ(container.layout(), layout);
        EXPECT_EQ(layout->contentsMargins().left(), c.expected) << c.margin;
        // indexOf gives -1 for a widget the layout does not hold, so 0 shows that the child went
        // into the existing layout as its first item.
        EXPECT_EQ(layout->indexOf(child), 0);
    }
    // A container without a layout must get a new QVBoxLayout with the margin on all four sides.
    // The child was made without a parent; the layout hands it to the container, which then
    // deletes it.
    QWidget bare;
    auto* child = new QLabel("child");
    QtUtils::embedWidget(&bare, child, 2);
    ASSERT_NE(bare.layout(), nullptr);
    EXPECT_NE(qobject_cast<QVBoxLayout*>(bare.layout()), nullptr);
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(child->parentWidget(), &bare);
}

TEST(Windows, EnablingReachesDirectChildrenOnly)
{
    QWidget parent;
    auto* direct = new QCheckBox(&parent);
    auto* holder = new QWidget(&parent);
    auto* grandchild = new QCheckBox(holder);
    holder->setEnabled(true);
    grandchild->setEnabled(true);
    QtUtils::setEnabledForAllChidren(&parent, false);
    EXPECT_FALSE(direct->isEnabled());
    EXPECT_FALSE(holder->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled());  // through its disabled parent
    // Qt enables a child again together with its parent unless the child was disabled explicitly.
    // Had the helper gone down to the grandchild, it would stay disabled here.
    holder->setEnabled(true);
    EXPECT_TRUE(grandchild->isEnabled());   // its own flag was left alone
    EXPECT_TRUE(parent.isEnabled());
}

TEST(Windows, ModalDialogDeletesItselfWhenClosed)
{
    // The dialog must be on the heap because closing it deletes it. QPointer turns null at that
    // moment, which is what the last line waits for.
    QPointer<QDialog> dialog = new QDialog;
    QtUtils::showModalDeleteOnClose(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    dialog->close();
    // Qt defers the deletion of a closed widget to the event loop, so the pointer need not be null
    // right after close.
    ASSERT_TRUE(qt_test::waitUntil([&] { return dialog.isNull(); }));
}

TEST(Windows, PutInFrontShowsAndRestores)
{
    QWidget window;
    window.showMinimized();
    QtUtils::putInFront(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    QWidget hidden;
    EXPECT_FALSE(QtUtils::isInFront(&hidden));
}

TEST(Windows, NotificationStyle)
{
    QWidget popup;
    QtUtils::notificationStyle(&popup);
    const Qt::WindowFlags flags = popup.windowFlags();
    // The window type is a value of several bits shared between types, so it is masked out and
    // compared as a whole; the two hints below are single flags and can be tested one by one.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::ToolTip);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
}

TEST(ToolButtons, FlatButtonCallsItsReceiver)
{
    QToolButton button;
    qt_test::Counter receiver;
    // SLOT makes this a connection by name that is resolved at run time; a wrong signature would
    // still compile and only show as a count of 0 after the click.
    QtUtils::flatToolButton(&button, &receiver, SLOT(hit()), "Go", QIcon());
    EXPECT_EQ(button.text(), "Go");
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(button.autoRaise());
    button.click();
    EXPECT_EQ(receiver.count, 1);

    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    QToolButton withIcon;
    QtUtils::flatToolButton(&withIcon, &receiver, SLOT(hit()), "Icon", QIcon(pixmap));
    EXPECT_FALSE(withIcon.icon().isNull());
}

TEST(ToolButtons, MenuButtonOpensItsMenuOnAClick)
{
    QToolButton button;
    QMenu menu;
    menu.addAction("entry");
    QtUtils::flatMenuToolButton(&button, &menu, "More", QIcon());
    EXPECT_EQ(button.menu(), &menu);
    // In this mode Qt opens the menu by itself only from the arrow part, and a click on the button
    // merely emits clicked. The click below therefore opens the menu only if the helper connected
    // the two.
    EXPECT_EQ(button.popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_TRUE(button.autoRaise());
    bool shown = false;
    // The handler has to be in place before the click, since click does not return until the menu
    // has closed. The signal comes before the menu is visible, which is why the close is queued
    // and not called directly.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        shown = true;
        // showMenu runs the menu's own loop; leave it at once.
        QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection);
    });
    button.show();
    button.click();
    EXPECT_TRUE(shown);
}

}  // namespace
