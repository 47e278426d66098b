// What the window enables, shows and ticks for each selection, focused chat
// tab and number of connections, and the Invite user submenu.
#include "gui_fixture.h"

#include <QtWidgets/QStatusBar>

namespace gui_test {
namespace {

// The kinds of selection a table row can ask for. Nothing has no counterpart in Select::Type, so
// the test clears the selection for it instead of making one.
enum class Selected { Nothing, Supporter, Client, OpenChat, PastChat };

// One row of the table: the situation to set up, then what the window must show in it. The name is
// used as the test's name and has to be unique.
struct StateCase {
    const char* name;
    Selected selected;
    bool chatTab;
    int connectionCount;
    // Expected:
    bool startChat;
    // True in each row where a chat can be started or a tab is open: PastChatSelectedWithATab has
    // it through the tab alone, ClientSelected through the selection alone.
    bool chatButton;
    // True exactly in the rows with two connections, as one global status needs no menu of its own
    // for a single connection.
    bool statusMenu;
};

// "Start chat" follows the selection, everything about a chat follows the
// focused tab, the Status menu the number of connections.
const StateCase stateCases[] = {
    {"NothingAtAll", Selected::Nothing, false, 1, false, false, false},
    {"SupporterSelected", Selected::Supporter, false, 1, true, true, false},
    {"ClientSelected", Selected::Client, false, 1, true, true, false},
    {"OpenChatSelected", Selected::OpenChat, false, 1, true, true, false},
    {"PastChatSelected", Selected::PastChat, false, 1, false, false, false},
    {"PastChatSelectedWithATab", Selected::PastChat, true, 1, false, true, false},
    {"ClientSelectedWithATab", Selected::Client, true, 1, true, true, false},
    {"NothingSelectedTwoConnections", Selected::Nothing, false, 2, false, false, true},
    {"TabTwoConnections", Selected::PastChat, true, 2, false, true, true},
};

class WindowState : public GuiTest, public ::testing::WithParamInterface<StateCase> {};

// Builds the situation in a fixed order, connections, window, tab and selection, and then compares
// the actions, tool buttons and menu with the table row.
TEST_P(WindowState, ActionsFollowSelectionTabAndConnections)
{
    const StateCase& c = GetParam();
    auto& seam = addConnection();
    if (c.connectionCount > 1)
        addConnection(QStringLiteral("second"));
    KvoTovani::Gui& gui = makeWindow();
    // The tab is opened before the selection is made, so that the selection under test is the last
    // thing to change.
    if (c.chatTab)
        openChat(seam, QStringLiteral("c1"));
    using Type = KvoTovani::Select::Type;
    const std::pair<Selected, Type> kinds[] = {{Selected::Supporter, Type::Supporter},
                                               {Selected::Client, Type::Client},
                                               {Selected::OpenChat, Type::OpenChat},
                                               {Selected::PastChat, Type::PastChat}};
    for (const auto& [selected, type] : kinds) {
        // No widget is named as the owner, as no list takes part here. The test sets up nothing
        // with the id x1: the kind alone has to decide what is enabled.
        if (c.selected == selected)
            KvoTovani::select()->select(nullptr, type, seam.id, QStringLiteral("x1"));
    }
    // Only the widget that holds the selection can clear it, so the current holder is passed,
    // whoever that is.
    if (c.selected == Selected::Nothing)
        KvoTovani::select()->noneSelected(KvoTovani::select()->m_widget);
    // The window is not told to refresh here; it has to follow the selection and the tab by
    // itself.
    settle();

    EXPECT_EQ(action("action_Start_chat")->isEnabled(), c.startChat);
    EXPECT_EQ(button("&Chat")->isEnabled(), c.chatButton);
    // These follow the tab and not the selection: with ClientSelected they stay disabled although
    // a chat could be started.
    for (const char* name : {"action_Ignore_chat", "actionSave_the_chat", "actionSend_the_chat_by_email"})
        EXPECT_EQ(action(name)->isEnabled(), c.chatTab) << name;
    for (const char* text : {"&Invite", "Client &history", "&Files"})
        EXPECT_EQ(button(text)->isEnabled(), c.chatTab) << text;
    // The menu's action is asked, because a menu that is merely closed is not visible itself.
    EXPECT_EQ(barMenu("&Status")->menuAction()->isVisible(), c.statusMenu);
    EXPECT_FALSE(action("action_Call")->isVisible()) << "this desktop has no telephony";
    EXPECT_FALSE(action("actionChat_info")->isVisible()) << "no connection has a chat-information page";
    // Checks one direction only. Without a tab the action must be disabled; with a tab either
    // state passes.
    EXPECT_FALSE(action("action_Remote_desktop")->isEnabled() && !c.chatTab);
    (void)gui;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowState, ::testing::ValuesIn(stateCases),
                         [](const auto& param) { return std::string(param.param.name); });

using WindowRefresh = GuiTest;

TEST_F(WindowRefresh, StatusMenuAppearsWhenASecondConnectionIsAdded)
{
    addConnection();
    makeWindow();
    EXPECT_FALSE(barMenu("&Status")->menuAction()->isVisible());
    addConnection(QStringLiteral("second"));
    // Called directly, so the check does not depend on when the window hears of the new
    // connection.
    window->refresh();
    EXPECT_TRUE(barMenu("&Status")->menuAction()->isVisible());
}

TEST_F(WindowRefresh, StatusActionsTickTheGlobalStatus)
{
    addConnection();
    makeWindow();
    // The order matters: the position of a name is the number of its status, from 0 for offline to
    // 3 for available, and the registry's status is compared with it below.
    const char* const names[] = {"action_Offline", "action_Unavailable", "action_Busy", "action_Available"};
    for (int status = 0; status <= 3; ++status) {
        action(names[status])->trigger();
        // The click ticks the entry at once; the others follow the registry's change.
        const bool onlyThatOne = waitFor([&] {
            // All four ticks must be right at the same moment, so a state in which the old and the
            // new entry are both ticked does not pass.
            for (int other = 0; other <= 3; ++other) {
                if (action(names[other])->isChecked() != (other == status))
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(onlyThatOne) << names[status];
        EXPECT_EQ(static_cast<int>(KvoTovani::connections()->status()), status);
    }
}

TEST_F(WindowRefresh, IgnoreChatIsTickedForAnIgnoredChat)
{
    auto& seam = addConnection();
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    EXPECT_FALSE(action("action_Ignore_chat")->isChecked());
    // Writing to the state directly announces nothing, so the window has to be refreshed by hand.
    seam.state->mychat_ignored.insert(QStringLiteral("c1"));
    window->refresh();
    EXPECT_TRUE(action("action_Ignore_chat")->isChecked());
}

TEST_F(WindowRefresh, ChatInfoShowsForAConnectionWithAnInformationPage)
{
    auto& seam = addConnection();
    auto* integration = new KvoTovani::IntegrationSettings(seam.state);
    integration->chatInfoLink = QStringLiteral("https://info.example/chat");
    // Set before the window is made, so the action is visible from the start. The page decides
    // whether it is visible, an open tab whether it is enabled.
    seam.state->m_integrationSettings = integration;
    makeWindow();
    EXPECT_TRUE(action("actionChat_info")->isVisible());
    EXPECT_FALSE(action("actionChat_info")->isEnabled());
    openChat(seam, QStringLiteral("c1"));
    EXPECT_TRUE(action("actionChat_info")->isEnabled());
}

TEST_F(WindowRefresh, InviteSubmenuListsTheOtherSupportersEscaped)
{
    auto& seam = addConnection();
    // u2 is entered before u1, yet Ann's entry must come first, so the order of the entries is not
    // that of their arrival.
    seam.state->users[QStringLiteral("u2")][QStringLiteral("nick")] = QStringLiteral("Zoe");
    seam.state->users[QStringLiteral("u1")][QStringLiteral("nick")] = QStringLiteral("Ann & Bob");
    makeWindow();
    QMenu* invite = button("&Invite")->menu()->actions().first()->menu();
    EXPECT_TRUE(opened(invite)->actions().isEmpty()) << "no chat tab is open";
    // Closed so that the next opening fills the menu again, now with a chat tab open.
    invite->close();

    openChat(seam, QStringLiteral("c1"));
    const QList<QAction*> entries = opened(invite)->actions();
    ASSERT_EQ(entries.size(), 2) << "the supporter himself is not offered";
    // A single & in a menu text marks the shortcut letter and is not shown, so the name's own &
    // has to be doubled.
    EXPECT_EQ(entries[0]->text(), "Ann && Bob");
    // The id travels in the entry's data, so neither the escaping nor two equal names can confuse
    // whom to invite.
    EXPECT_EQ(entries[0]->data().toString(), "u1");
    EXPECT_EQ(entries[0]->icon().cacheKey(), entries[1]->icon().cacheKey());
    // Two null icons would have equal keys too, so the comparison above means something only with
    // this check.
    EXPECT_FALSE(entries[0]->icon().isNull());
    EXPECT_EQ(entries[1]->text(), "Zoe");

    // Triggered while the submenu is still open, because the entries are gone once it closes.
    entries[0]->trigger();
    settle();
    EXPECT_FALSE(seam.sent->isEmpty());
    EXPECT_TRUE(seam.sent->join(QLatin1Char('\n')).contains(QLatin1String("u1")));
}

// The submenu holds entries only while it is open: a model change while it
// is closed makes none, opening it lists the model of that moment, and
// closing it drops them.
TEST_F(WindowRefresh, InviteSubmenuIsMadeOnlyWhileOpen)
{
    auto& seam = addConnection();
    // The numbers are padded to two digits, u00 to u49, so the order of the texts is the order of
    // the numbers and u50, added later, comes last.
    for (int user = 0; user < 50; ++user)
        seam.state->users[QStringLiteral("u%1").arg(user, 2, 10, QLatin1Char('0'))][QStringLiteral("nick")] =
            QStringLiteral("Supporter %1").arg(user, 2, 10, QLatin1Char('0'));
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    QMenu* invite = button("&Invite")->menu()->actions().first()->menu();
    // Counted after the tab is open, so that actions the tab may bring along belong to the
    // baseline. findChildren searches all levels below the window.
    const qsizetype actionsBefore = window->findChildren<QAction*>().size();
    seam.state->users[QStringLiteral("u50")][QStringLiteral("nick")] = QStringLiteral("Supporter 50");
    // The new supporter was written straight into the state, so the change is announced by hand.
    // The refresh after it tries the second way in which entries could be made too early.
    KvoTovani::connections()->m_changed.emitSignal();
    settle();
    window->refresh();
    EXPECT_TRUE(invite->actions().isEmpty());
    EXPECT_EQ(window->findChildren<QAction*>().size(), actionsBefore) << "a change made actions in a closed menu";

    // The 50 supporters from the loop and the one added while the menu was closed.
    ASSERT_EQ(opened(invite)->actions().size(), 51);
    EXPECT_EQ(invite->actions().last()->data().toString(), "u50");
    invite->close();
    settle();
    EXPECT_TRUE(invite->actions().isEmpty());
    // Back at the baseline: the entries were deleted, not just taken out of the menu.
    EXPECT_EQ(window->findChildren<QAction*>().size(), actionsBefore);
}

TEST_F(WindowRefresh, StartChatWithASelectedClientJoinsItsChat)
{
    auto& seam = addConnection();
    seam.state->clients[QStringLiteral("k7")][QStringLiteral("chatsid")] = QStringLiteral("chat-of-k7");
    makeWindow();
    KvoTovani::select()->select(nullptr, KvoTovani::Select::Type::PastChat, seam.id, QStringLiteral("old"));
    settle();
    // What was sent up to here is dropped, so whatever is found below comes from the trigger.
    seam.sent->clear();
    action("action_Start_chat")->trigger();
    settle();
    EXPECT_TRUE(seam.sent->isEmpty()) << "a past chat cannot be started";

    KvoTovani::select()->select(nullptr, KvoTovani::Select::Type::Client, seam.id, QStringLiteral("k7"));
    settle();
    action("action_Start_chat")->trigger();
    settle();
    // The chat's id appears nowhere in the selection, which holds k7 only, so it must have been
    // looked up in the client's data.
    EXPECT_TRUE(seam.sent->join(QLatin1Char('\n')).contains(QLatin1String("chat-of-k7")))
        << seam.sent->join("|").toStdString();
}

}  // namespace
}  // namespace gui_test
