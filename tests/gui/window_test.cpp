// The main window as it opens: its parts by object name, its menus and
// buttons, the default layout that "Reset layout" brings back, and a layout
// that outlives a restart.
#include "gui_fixture.h"

#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_docks.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTreeView>

namespace gui_test {
namespace {

using Window = GuiTest;

// An entry serves twice: as the object name that finds the dock and as the class name its
// meta-object must report. A dock class without its own Q_OBJECT would report its base class
// instead, and the typed findChild calls further down could not tell the docks apart.
const char* const dockNames[] = {"KvoTovani::UserListDock", "KvoTovani::ClientListDock", "KvoTovani::DetailsDock",
                                 "KvoTovani::ChatHistoryDock", "KvoTovani::CannedDock"};

TEST_F(Window, PartsAreFoundByTheirObjectNames)
{
    KvoTovani::Gui& gui = makeWindow();
    EXPECT_EQ(gui.objectName(), "KvoTovani::Gui");
    EXPECT_TRUE(gui.isVisible()) << "without a tray the window shows at once";
    EXPECT_EQ(gui.windowTitle(), "Kvo Tovani 2.0.0");
    for (const char* name : dockNames) {
        auto* dock = child<QDockWidget>(name);
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_STREQ(dock->metaObject()->className(), name);
    }
    auto* toolBar = child<QToolBar>("mainToolbar");
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->windowTitle(), "Main toolbar");
    EXPECT_EQ(gui.toolBarArea(toolBar), Qt::TopToolBarArea);
    // menuBar() and statusBar() create an empty bar when the window has none, so a null test would
    // prove nothing. Comparing them with the named children shows that the window uses those very
    // bars.
    EXPECT_EQ(child<QMenuBar>("menu"), gui.menuBar());
    EXPECT_EQ(child<QStatusBar>("status"), gui.statusBar());
    EXPECT_NE(gui.getChatsWidget(), nullptr);
    EXPECT_EQ(gui.centralWidget(), gui.getChatsWidget());
    EXPECT_NE(gui.getChatHistoryWidget(), nullptr);
}

struct ActionCase {
    const char* name;
    const char* text;
    bool checkable;
    bool iconed;
};

const ActionCase actionCases[] = {
    {"action_Quit", "&Quit", false, true},
    {"action_Settings", "&Settings...", false, true},
    {"action_Start_chat", "&Start chat", false, true},
    {"action_Remote_desktop", "&Remote desktop", false, true},
    {"action_Available", "&Available", true, true},
    {"action_Busy", "&Busy", true, true},
    {"action_Unavailable", "&Unavailable", true, true},
    {"action_Offline", "&Offline", true, true},
    {"action_Ignore_chat", "&Ignore chat", true, true},
    {"actionChat_info", "Chat &info", false, true},
    {"actionCheck_for_updates", "Check for &updates", false, true},
    {"actionSend_file", "Send &file", false, true},
    {"action_Receive_file", "&Receive file", false, true},
    {"actionAbout", "&About", false, false},
    {"actionHelp", "&Help", false, false},
    {"action_Call", "Phone &call", false, true},
    {"actionSend_the_chat_by_email", "Send the chat by e-mail", false, true},
    {"actionSave_the_chat", "Save the chat", false, true},
};

TEST_F(Window, FormActionsHaveTheirTextsIconsAndTicks)
{
    makeWindow();
    for (const ActionCase& expected : actionCases) {
        QAction* found = action(expected.name);
        ASSERT_NE(found, nullptr) << expected.name;
        EXPECT_EQ(found->text(), expected.text) << expected.name;
        EXPECT_EQ(found->isCheckable(), expected.checkable) << expected.name;
        // An icon named in the form but missing from the resources draws nothing.
        EXPECT_EQ(!found->icon().pixmap(16, 16).isNull(), expected.iconed) << expected.name;
    }
}

TEST_F(Window, ToolBarHoldsTheButtonsInOrder)
{
    makeWindow();
    auto* toolBar = child<QToolBar>("mainToolbar");
    QStringList order;
    for (QAction* entry : toolBar->actions()) {
        // The five drop-down buttons are widgets of their own; the rest are the form's actions.
        auto* widget = qobject_cast<QToolButton*>(toolBar->widgetForAction(entry));
        // For a plain action the tool bar makes a button whose default action is the entry, so the
        // entry's text counts. A drop-down is a button put in as a widget: its default action is
        // not the entry, so its own text is taken. Thus "&Status" comes from the button and
        // "&Remote desktop" from the action.
        order << (widget && widget->defaultAction() != entry ? widget->text() : entry->text());
    }
    EXPECT_EQ(order,
              (QStringList{"&Status", "&Chat", "&Invite", "Client &history", "&Files", "&Remote desktop", "Phone &call",
                           "Chat &info"}));
    for (QAction* entry : toolBar->actions()) {
        auto* widget = qobject_cast<QToolButton*>(toolBar->widgetForAction(entry));
        ASSERT_NE(widget, nullptr);
        // Under the icon-only style a button keeps its text but does not draw it, so the list of
        // titles above would still match; the style has to be checked on its own.
        EXPECT_NE(widget->toolButtonStyle(), Qt::ToolButtonIconOnly) << widget->text().toStdString();
    }
}

TEST_F(Window, ButtonsOpenTheirMenus)
{
    makeWindow();
    const QStringList statuses{"&Available", "&Busy", "&Unavailable", "&Offline"};
    EXPECT_EQ(entries(button("&Status")->menu()), statuses);
    EXPECT_EQ(entries(button("&Chat")->menu()),
              (QStringList{"&Start chat", "&Ignore chat", "Save the chat", "Send the chat by e-mail"}));
    EXPECT_EQ(entries(button("&Invite")->menu()),
              (QStringList{"Invite user", "Copy invitation link to clipboard", "Send invitation by e-mail"}));
    EXPECT_EQ(entries(button("Client &history")->menu()),
              (QStringList{"Today", "Yesterday", "Last 7 days", "This week (Monday - Sunday)",
                           "Last week (Monday - Sunday)", "This month", "Last month", "Custom"}));
    EXPECT_EQ(entries(button("&Files")->menu()), (QStringList{"Send &file", "&Receive file"}));
}

TEST_F(Window, ClickOnAButtonOpensItsMenu)
{
    makeWindow();
    QToolButton* status = button("&Status");
    // The timer has to be queued before the click, because mouseClick does not return until the
    // menu's loop ends. `shown` is filled in from inside that loop and stays null when nothing
    // popped up; without the close() the loop would go on and the test would hang.
    QWidget* shown = nullptr;
    // The menu runs its own loop; look at what popped up, then close it.
    QTimer::singleShot(0, status, [&] {
        shown = QApplication::activePopupWidget();
        if (shown)
            shown->close();
    });
    // A point a third of the way across and halfway down, such as (30, 15) on a 90 x 30 button,
    // lies on the body and away from the right edge, where a split button has its arrow. The menu
    // must open from there too.
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(status->width() / 3, status->height() / 2));
    EXPECT_EQ(shown, status->menu());
}

TEST_F(Window, MenuBarHoldsFileStatusViewAndHelp)
{
    makeWindow();
    QStringList titles;
    for (QAction* entry : window->menuBar()->actions())
        titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Status", "&View", "&Help"}));
    EXPECT_EQ(entries(barMenu("&File")),
              (QStringList{"&Language", "&Settings...", "Check for &updates", "-", "&Quit"}));
    EXPECT_EQ(entries(barMenu("&Help")), (QStringList{"&About", "&Help"}));
    const QMenu* status = barMenu("&Status");
    // Fatal on a mismatch, because the next line calls first(), which needs a list that is not
    // empty.
    ASSERT_EQ(entries(status), QStringList{"&Global"});
    EXPECT_EQ(entries(status->actions().first()->menu()),
              (QStringList{"&Available", "&Busy", "&Unavailable", "&Offline"}));
    const QStringList view = entries(barMenu("&View"));
    for (const char* title : {"Users", "Clients", "Details", "Chat history", "Canned responses", "Main toolbar"})
        EXPECT_TRUE(view.contains(QString::fromLatin1(title))) << title;
    // The titles above may come in whatever order, but the end of the menu is pinned exactly: with
    // eight entries, mid(6) yields the separator and "&Reset layout". The size check keeps that
    // start index from going negative.
    ASSERT_GE(view.size(), 2);
    EXPECT_EQ(view.mid(view.size() - 2), (QStringList{"-", "&Reset layout"}));
}

// Where a person sees each dock: its area, whether it is a tab behind
// another, floating or hidden.
void expectDefaultLayout(KvoTovani::Gui& gui)
{
    // Lookup is by type, so the caller has to pass a window that holds a dock of each class, with
    // its layout settled, as the checks below read real geometry.
    auto* users = gui.findChild<KvoTovani::UserListDock*>();
    auto* clients = gui.findChild<KvoTovani::ClientListDock*>();
    auto* details = gui.findChild<KvoTovani::DetailsDock*>();
    auto* history = gui.findChild<KvoTovani::ChatHistoryDock*>();
    auto* canned = gui.findChild<KvoTovani::CannedDock*>();
    EXPECT_EQ(gui.dockWidgetArea(users), Qt::LeftDockWidgetArea);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(clients), static_cast<QDockWidget*>(details),
                              static_cast<QDockWidget*>(history), static_cast<QDockWidget*>(canned)})
        EXPECT_EQ(gui.dockWidgetArea(dock), Qt::BottomDockWidgetArea) << dock->objectName().toStdString();
    // isHidden() is false for a dock that merely sits behind another tab, so this loop covers the
    // canned responses too; which tab is in front is told by the visible regions further down.
    for (QDockWidget* dock : gui.findChildren<QDockWidget*>()) {
        EXPECT_FALSE(dock->isFloating()) << dock->objectName().toStdString();
        EXPECT_FALSE(dock->isHidden()) << dock->objectName().toStdString();
    }
    EXPECT_EQ(gui.tabifiedDockWidgets(history), QList<QDockWidget*>{canned});
    EXPECT_TRUE(gui.tabifiedDockWidgets(details).isEmpty());
    EXPECT_TRUE(gui.tabifiedDockWidgets(clients).isEmpty());
    // Details above the client list; both left of the tabs; the history tab in front.
    EXPECT_LE(details->geometry().bottom(), clients->geometry().top());
    // QRect::right() is left + width - 1, so a details dock 300 wide at x = 0 ends at 299 and a
    // history dock from 300 on passes. The line above relies on the same rule for bottom().
    EXPECT_LE(details->geometry().right(), history->geometry().left());
    EXPECT_FALSE(history->visibleRegion().isEmpty());
    EXPECT_TRUE(canned->visibleRegion().isEmpty());
    auto* toolBar = gui.findChild<QToolBar*>(QStringLiteral("mainToolbar"));
    EXPECT_EQ(gui.toolBarArea(toolBar), Qt::TopToolBarArea);
    EXPECT_FALSE(toolBar->isHidden());
}

TEST_F(Window, FirstStartShowsTheDefaultLayout)
{
    makeWindow();
    expectDefaultLayout(*window);
}

TEST_F(Window, ResetLayoutBringsBackTheDefaultAreasAndTabs)
{
    KvoTovani::Gui& gui = makeWindow();
    // The five changes upset different things that expectDefaultLayout looks at: an area, the
    // history tab group, floating, a hidden dock, a hidden tool bar. A reset that restored just
    // some of them would be caught.
    gui.addDockWidget(Qt::RightDockWidgetArea, gui.findChild<KvoTovani::UserListDock*>());
    gui.addDockWidget(Qt::TopDockWidgetArea, gui.findChild<KvoTovani::CannedDock*>());
    gui.findChild<KvoTovani::DetailsDock*>()->setFloating(true);
    gui.findChild<KvoTovani::ClientListDock*>()->hide();
    gui.findChild<QToolBar*>(QStringLiteral("mainToolbar"))->hide();
    settle();

    const QStringList view = entries(barMenu("&View"));
    // entries() lists separators as well, shown as "-", so the index of a title in it is also the
    // index of its action.
    barMenu("&View")->actions().at(view.indexOf("&Reset layout"))->trigger();
    settle();
    expectDefaultLayout(gui);
}

TEST_F(Window, MovedDockSurvivesARestart)
{
    makeWindow();
    window->addDockWidget(Qt::RightDockWidgetArea, window->findChild<KvoTovani::UserListDock*>());
    // Read after the dock has moved, so a value differing from it was stored with the dock already
    // on the right. With nothing stored yet this is an invalid QVariant, which differs from a
    // saved state too.
    const QVariant before = QSettings().value(QStringLiteral("KvoTovani::Gui#state"));
    // A change of the window's size makes the layout save itself.
    window->resize(window->width() - 10, window->height() - 10);
    ASSERT_TRUE(waitFor([&] { return QSettings().value(QStringLiteral("KvoTovani::Gui#state")) != before; }));
    // The first window has to be gone before the second is made, so that the second learns of the
    // move through the settings alone.
    window.reset();
    settle();

    makeWindow();
    EXPECT_EQ(window->dockWidgetArea(window->findChild<KvoTovani::UserListDock*>()), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(window->findChild<KvoTovani::DetailsDock*>()), Qt::BottomDockWidgetArea);
}

// A 1024 x 600 screen less a desktop panel and the window's title bar.
const QSize smallScreen(1024, 600 - 32 - 32);

// Shown, and wholly inside what its parents show of it.
void expectShownWhole(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible()) << widget->metaObject()->className();
    // Needed beside the comparison below: for a widget of no size both sides there are empty
    // rectangles and would be equal.
    EXPECT_FALSE(widget->rect().isEmpty()) << widget->metaObject()->className();
    // visibleRegion() is clipped by the parents, so a list 100 high of which a parent shows 60
    // gives a rectangle 60 high and fails. Bounding rectangles compare the outer extent, not gaps
    // inside it.
    EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect()) << widget->metaObject()->className();
}

TEST_F(Window, FitsASmallScreenWhereSuggestionsComingAndGoingMoveNothing)
{
    auto& seam = addConnection();
    seam.state->users[QStringLiteral("ann")][QStringLiteral("nick")] = QStringLiteral("Ann");
    // A canned response puts the completion list under the input.
    seam.state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("Your parcel is on its way")}});
    KvoTovani::Gui& gui = makeWindow();
    openChat(seam, QStringLiteral("c1"));
    // smallScreen works out at 1024 x 536. A window does not shrink below the minimum its layout
    // sets, so a hint above 536 would leave it taller than asked; the size is therefore compared
    // again after the resize.
    EXPECT_LE(gui.minimumSizeHint().height(), smallScreen.height());
    gui.resize(smallScreen);
    settle();
    EXPECT_EQ(gui.size(), smallScreen);

    auto* pane = gui.getChatsWidget()->findChild<KvoTovani::ChatWidget*>();
    ASSERT_NE(pane, nullptr);
    auto* splitter = pane->findChild<QSplitter*>(QStringLiteral("KvoTovani::ChatWidget::splitter"));
    ASSERT_NE(splitter, nullptr);
    auto* completions = pane->findChild<QTreeView*>();
    ASSERT_NE(completions, nullptr);
    // Enough lines to overflow the transcript at this height. Without a scroll range the bar's
    // value and maximum would both be 0, and the later checks that it stays at the bottom would
    // prove nothing.
    for (int line = 0; line < 30; ++line)
        pane->addLine(QDateTime::fromSecsSinceEpoch(line), QStringLiteral("line %1").arg(line));
    settle();
    // The list has its room under the input while it offers nothing.
    expectShownWhole(pane->transcript());
    expectShownWhole(pane->input());
    expectShownWhole(completions);
    const QImage shot = gui.grab().toImage();
    EXPECT_EQ(shot.size(), smallScreen);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const QString path = QStringLiteral(SCREENSHOT_DIR "/gui-main-window.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();

    // Reference positions, taken once the lines are in and the list is empty. The input is mapped
    // to the window, so a shift of a parent between them shows up as well.
    const QRect transcript = pane->transcript()->geometry();
    const QPoint input = pane->input()->mapTo(&gui, QPoint());
    QScrollBar* bar = pane->transcript()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Three growing prefixes of "Your parcel is on its way", one ending in a space, then an empty
    // input. The list must neither take room when it fills nor give it back when it empties.
    for (const char* typed : {"Your", "Your ", "Your p", ""}) {
        SCOPED_TRACE(typed);
        pane->input()->setText(QString::fromLatin1(typed));
        pane->completerUpdate();
        settle();
        expectShownWhole(completions);
        EXPECT_EQ(pane->transcript()->geometry(), transcript);
        EXPECT_EQ(pane->input()->mapTo(&gui, QPoint()), input);
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}

// Whatever it last had on a larger screen, the window starts inside the
// available area of its screen, its frame included.
TEST_F(Window, StartsInsideItsScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect room = screen->availableGeometry();
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved on a larger screen" : "first start");
        if (saved) {
            QMainWindow larger;
            // On an 800 x 600 area at (0, 0) this is a 1400 x 900 window at (200, 100), whose
            // right edge lies at 1600. A plain QMainWindow will do, since the format
            // saveGeometry() writes does not depend on the widget's class.
            larger.setGeometry(room.x() + 200, room.y() + 100, room.width() + 600, room.height() + 300);
            QSettings().setValue(QStringLiteral("KvoTovani::Gui#geometry"), larger.saveGeometry());
        }
        KvoTovani::Gui& gui = makeWindow();
        settle();
        // frameGeometry() includes title bar and borders, which geometry() leaves out; a client
        // area that just fits could still have its title bar off the screen.
        const QRect frame = gui.frameGeometry();
        EXPECT_TRUE(room.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " in " << room.width() << "x" << room.height();
        // Destroyed before the next pass writes its geometry, so nothing this window may store as
        // it closes can replace it.
        window.reset();
        settle();
    }
}

}  // namespace
}  // namespace gui_test
