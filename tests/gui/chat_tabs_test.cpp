// The chat tabs in the main window, fed by the registry's chat signals as
// the test emits them: opening, focusing and closing tabs, lines and typing
// for their chat only, the global selection per change of focus, moving the
// current tab and the tab titles.
#include "gui_fixture.h"
#include "tab_measures.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "model/tovani_icons.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_waiting_lines.h"

#include "widgets/qtutils_typing_pause.h"

#include <QtGui/QColor>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

using KvoTovani::ChatsWidget;
using KvoTovani::ChatWidget;
using KvoTovani::connections;

// What the chats widget received has passed the layout gate, in order, to
// the panes.
bool handedBack()
{
    return gui_test::waitFor([] { return KvoTovani::layoutGate().waiting() == 0; });
}

class ChatTabs : public gui_test::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        makeWindow();
        seam = &addConnection();
        tabs = window->getChatsWidget();
    }

    QString focused() const
    {
        int connection = -1;
        QString chat;
        return tabs->getFocusedChat(connection, chat) ? QStringLiteral("%1:%2").arg(connection).arg(chat) : QString();
    }

    // Waits until the tabs' last refresh saw `key` focused.
    bool settledOn(const QString& key)
    {
        return gui_test::waitFor([&] { return tabs->m_last_focus == key; });
    }

    QStringList transcript(const QString& chat) const
    {
        QStringList blocks;
        ChatWidget* pane = tabs->paneOf(seam->id, chat);
        for (QTextBlock block = pane->transcript()->document()->begin(); block.isValid(); block = block.next())
            blocks << block.text();
        return blocks;
    }

    // Chat c1 open with its visitor v1 (named `visitorNick`) and the
    // supporter ann ("Ann"), who both may type in it.
    void openChatWithTypists(const QString& visitorNick)
    {
        seam->state->clients[QStringLiteral("v1")] = {{QStringLiteral("nick"), visitorNick},
                                                      {QStringLiteral("chatsid"), QStringLiteral("c1")}};
        seam->state->users[QStringLiteral("ann")] = {{QStringLiteral("nick"), QStringLiteral("Ann")}};
        openChat(*seam, QStringLiteral("c1"));
    }

    QString typingLine(const QString& chat) const
    {
        return tabs->paneOf(seam->id, chat)
            ->findChild<QLineEdit*>(QStringLiteral("KvoTovani::ChatWidget::typing"))
            ->text();
    }

    connections_test::SeamConnection* seam = nullptr;
    ChatsWidget* tabs = nullptr;
};

TEST_F(ChatTabs, RegistrySignalsOpenFocusAndCloseTabs)
{
    auto* registry = connections();
    QSignalSpy focusChanges(tabs, &ChatsWidget::chatFocusChanged);
    QSignalSpy selections(KvoTovani::select(), &KvoTovani::Select::changed);
    const QString first = QStringLiteral("%1:c1").arg(seam->id);
    const QString second = QStringLiteral("%1:c2").arg(seam->id);

    emit registry->chatJoinedBackground(seam->id, QStringLiteral("c1"));
    // The first tab is current whatever the mode; the focus key follows.
    ASSERT_TRUE(settledOn(first));
    emit registry->chatJoinedBackground(seam->id, QStringLiteral("c2"));
    emit registry->chatJoined(seam->id, QStringLiteral("c1"));  // already open: neither moved nor focused
    gui_test::settle();
    EXPECT_EQ(tabOrder(), (QStringList{"c1", "c2"}));
    EXPECT_EQ(focused(), first);

    // Focused from the event loop, at a pause in the typing.
    emit registry->chatJoinedAlready(seam->id, QStringLiteral("c2"));
    ASSERT_TRUE(settledOn(second));
    EXPECT_EQ(focused(), second);
    // Refreshes without a change of focus select nothing more.
    for (int turn = 0; turn < 3; ++turn)
        tabs->refresh();
    EXPECT_EQ(selections.count(), 2);
    EXPECT_EQ(focusChanges.count(), 2);
    EXPECT_EQ(KvoTovani::select()->m_id, QStringLiteral("c2"));
    EXPECT_EQ(KvoTovani::select()->m_type, KvoTovani::Select::Type::OpenChat);

    emit registry->chatLeft(seam->id, QStringLiteral("c2"));
    ASSERT_TRUE(settledOn(first));
    emit registry->chatLeft(seam->id, QStringLiteral("c1"));
    emit registry->chatLeft(seam->id, QStringLiteral("c1"));  // no tab: nothing
    ASSERT_TRUE(settledOn(QString()));
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(focusChanges.count(), 4);
    // Closing the last tab selects nothing.
    EXPECT_EQ(selections.count(), 3);
}

struct BurstCase {
    const char* name;
    // What happens right after the burst, before the event loop turns.
    std::function<void(ChatsWidget&, int connection)> after;
    // The chat current once the tabs have settled.
    const char* current;
    // Whether its input has the keys then (a clicked tab keeps them).
    bool inputHasKeys;
};

class ChatTabBursts : public ChatTabs, public ::testing::WithParamInterface<BurstCase> {};

// Each switch of the current tab walks every pane's widgets, so a burst of
// joined chats switches it once, to the last one joined, whose input gets
// the keys; a focus asked for after the burst wins over it.
TEST_P(ChatTabBursts, ABurstOfJoinsSwitchesTheTabOnce)
{
    const BurstCase& row = GetParam();
    emit connections()->chatJoinedBackground(seam->id, QStringLiteral("b"));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(gui_test::waitFor([&] { return window->isActiveWindow(); }));
    ASSERT_TRUE(settledOn(QStringLiteral("%1:b").arg(seam->id)));
    QSignalSpy switches(tabs, &QTabWidget::currentChanged);
    constexpr int burst = 30;
    for (int chat = 0; chat < burst; ++chat) {
        seam->state->mychats.insert(QStringLiteral("c%1").arg(chat));
        emit connections()->chatJoined(seam->id, QStringLiteral("c%1").arg(chat));
    }
    row.after(*tabs, seam->id);
    const QString current = QString::fromLatin1(row.current);
    ASSERT_TRUE(settledOn(QStringLiteral("%1:%2").arg(seam->id).arg(current))) << row.name;
    gui_test::settle();
    EXPECT_EQ(tabs->count(), burst + 1) << row.name;
    EXPECT_LE(switches.count(), 1) << row.name;
    if (row.inputHasKeys) {
        EXPECT_TRUE(gui_test::waitFor([&] { return tabs->paneOf(seam->id, current)->input()->hasFocus(); }))
            << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatTabBursts,
    ::testing::Values(BurstCase{"nothing more", [](ChatsWidget&, int) {}, "c29", true},
                      BurstCase{"a chat joined again",
                                [](ChatsWidget&, int connection) {
                                    emit connections()->chatJoinedAlready(connection, QStringLiteral("b"));
                                },
                                "b", true},
                      BurstCase{"the first tab clicked",
                                [](ChatsWidget& tabs, int) {
                                    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {},
                                                      tabs.tabBar()->tabRect(0).center());
                                },
                                "b", false},
                      BurstCase{"the last chat left",
                                [](ChatsWidget&, int connection) {
                                    emit connections()->chatLeft(connection, QStringLiteral("c29"));
                                    emit connections()->chatJoinedBackground(connection, QStringLiteral("c29"));
                                },
                                "b", false}),
    [](const ::testing::TestParamInfo<BurstCase>& param) { return "Case" + std::to_string(param.index); });

struct DraftCase {
    const char* name;
    // What the current chat's input holds when the other chat is opened.
    const char* draft;
    // Whether the keyboard is elsewhere in the window then (the supporter
    // joining from a list): the chat comes in front as without a draft.
    bool keysElsewhere;
    // How the input then comes to hold nothing to send.
    std::function<void(QLineEdit&)> empty;
};

class ChatTabDrafts : public ChatTabs, public ::testing::WithParamInterface<DraftCase> {
protected:
    // The test's keys come as typed; their pause is short here.
    void SetUp() override
    {
        ChatTabs::SetUp();
        QtUtils::setTypingPauseMs(100);
    }
    void TearDown() override
    {
        QtUtils::setTypingPauseMs(pause);
        ChatTabs::TearDown();
    }

    const int pause = QtUtils::typingPauseMs();
};

// A chat opened while the current chat's input, which has the keyboard,
// holds a draft waits behind it, its tab marked as one with new text, until
// the input holds nothing to send; then it comes in front, seen.
TEST_P(ChatTabDrafts, AChatOpenedOverADraftComesInFrontOnceTheInputIsEmpty)
{
    const DraftCase& row = GetParam();
    // Online, so that Return sends.
    seam->connection->setSeamConnected(true);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(gui_test::waitFor([&] { return window->isActiveWindow(); }));
    openChat(*seam, QStringLiteral("c1"));
    const QString first = QStringLiteral("%1:c1").arg(seam->id);
    const QString second = QStringLiteral("%1:c2").arg(seam->id);
    QLineEdit* input = tabs->paneOf(seam->id, QStringLiteral("c1"))->input();
    ASSERT_TRUE(gui_test::waitFor([&] { return input->hasFocus(); }));
    QTest::keyClicks(input, QString::fromLatin1(row.draft));
    if (row.keysElsewhere)
        tabs->tabBar()->setFocus();
    const auto marked = [&] { return tabs->tabBar()->tabTextColor(1) == QColor(255, 0, 0); };

    seam->state->mychats.insert(QStringLiteral("c2"));
    emit connections()->chatJoined(seam->id, QStringLiteral("c2"));
    if (!row.keysElsewhere) {
        ASSERT_TRUE(gui_test::waitFor(marked)) << row.name;
        QTest::keyClicks(input, QStringLiteral(" and"));
        gui_test::settle();
        EXPECT_EQ(focused(), first) << row.name;
        EXPECT_TRUE(input->hasFocus()) << row.name;
        row.empty(*input);
    }
    ASSERT_TRUE(settledOn(second)) << row.name;
    EXPECT_TRUE(gui_test::waitFor([&] { return tabs->paneOf(seam->id, QStringLiteral("c2"))->input()->hasFocus(); }))
        << row.name;
    EXPECT_TRUE(gui_test::waitFor([&] { return !marked(); })) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatTabDrafts,
                         ::testing::Values(DraftCase{"sent", "I have checked", false,
                                                     [](QLineEdit& input) { QTest::keyClick(&input, Qt::Key_Return); }},
                                           DraftCase{"cleared", "I have checked", false,
                                                     [](QLineEdit& input) {
                                                         QTest::keyClick(&input, Qt::Key_A, Qt::ControlModifier);
                                                         QTest::keyClick(&input, Qt::Key_Backspace);
                                                     }},
                                           DraftCase{"a comment sent, its marks left", "//I have checked", false,
                                                     [](QLineEdit& input) { QTest::keyClick(&input, Qt::Key_Return); }},
                                           DraftCase{"the keys elsewhere", "I have checked", true, {}}),
                         [](const ::testing::TestParamInfo<DraftCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

// One turn of the event loop builds at most panesPerTurn panes; the joins
// beyond wait, in order, and keep what arrives for them until their pane is
// built. A planted build of every pane at once fails the first count.
TEST_F(ChatTabs, ABurstOfJoinsBuildsItsPanesAcrossTurns)
{
    auto* registry = connections();
    constexpr int burst = 2 * ChatsWidget::panesPerTurn + 10;
    const QString last = QStringLiteral("c%1").arg(burst - 1);
    const QString left = QStringLiteral("c%1").arg(burst - 2);
    const QString cleared = QStringLiteral("c%1").arg(burst - 3);
    const QDateTime time = QDateTime::fromSecsSinceEpoch(0);
    const auto line = [&](const QString& chat, const char* text, const QString& sender = QString()) {
        emit registry->chatLine(seam->id, chat, time, QString::fromLatin1(text), sender, 0);
    };
    seam->state->clients[QStringLiteral("v1")] = {{QStringLiteral("nick"), QStringLiteral("Vic")},
                                                  {QStringLiteral("chatsid"), last}};
    QStringList joined;
    for (int chat = 0; chat < burst; ++chat) {
        joined << QStringLiteral("c%1").arg(chat);
        emit registry->chatJoined(seam->id, joined.last());
    }
    // Joined again while it waits: neither moved nor focused.
    emit registry->chatJoined(seam->id, joined.at(ChatsWidget::panesPerTurn));
    line(last, "one");
    emit registry->clientTyping(seam->id, last, QStringLiteral("v1"), QStringLiteral("typing"));
    line(last, "two", QStringLiteral("ann"));
    emit registry->chatLeft(seam->id, left);
    line(left, "lost");
    line(cleared, "gone");
    emit registry->clearChat(seam->id, cleared);
    line(cleared, "kept");

    EXPECT_EQ(tabs->count(), ChatsWidget::panesPerTurn);
    EXPECT_EQ(window->findChildren<ChatWidget*>().size(), ChatsWidget::panesPerTurn);
    EXPECT_EQ(tabs->paneOf(seam->id, last), nullptr);

    ASSERT_TRUE(settledOn(QStringLiteral("%1:%2").arg(seam->id).arg(last)));
    gui_test::settle();
    joined.removeOne(left);
    EXPECT_EQ(tabOrder(), joined);
    EXPECT_EQ(transcript(last), (QStringList{"one", "two"}));
    EXPECT_EQ(typingLine(last), QStringLiteral("Vic: typing"));
    EXPECT_EQ(transcript(cleared), QStringList{"kept"});
    EXPECT_TRUE(gui_test::waitFor([&] { return tabs->tabText(burst - 2) == QStringLiteral("Vic"); }));
}

// A pane builds only what it shows: no completion list without canned
// responses, no transfer menu in a chat the supporter does not hold, and
// the hover's button and menu only once a line is hovered. Each would be a
// widget (the menus top-level windows) per open chat.
TEST_F(ChatTabs, AJoinedChatsPaneBuildsNoHiddenParts)
{
    const qsizetype windows = QApplication::topLevelWidgets().size();
    openChat(*seam, QStringLiteral("c1"));
    ChatWidget* pane = tabs->paneOf(seam->id, QStringLiteral("c1"));
    ASSERT_NE(pane, nullptr);
    pane->addLine(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("hello"));
    gui_test::settle();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_TRUE(pane->findChildren<QMenu*>().isEmpty());
    EXPECT_TRUE(pane->findChildren<QAbstractItemView*>().isEmpty());
    EXPECT_EQ(pane->findChild<QToolButton*>(QStringLiteral("KvoTovani::ChatHover::button")), nullptr);
}

TEST_F(ChatTabs, LinesAndTypingGoToTheirChatOnly)
{
    auto* registry = connections();
    openChatWithTypists(QStringLiteral("<b>Vic</b>"));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(0);

    emit registry->chatLine(seam->id, QStringLiteral("nochat"), time, QStringLiteral("lost"), QString(), 0);
    emit registry->clientTyping(seam->id, QStringLiteral("nochat"), QStringLiteral("v1"), QStringLiteral("lost"));
    emit registry->chatLine(seam->id, QStringLiteral("c1"), time, QStringLiteral("<p>a</p><p>b</p>"), QString(), 1);
    emit registry->clientTyping(seam->id, QStringLiteral("c1"), QStringLiteral("v1"), QStringLiteral("hel"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(tabOrder(), QStringList{"c1"});
    EXPECT_EQ(transcript(QStringLiteral("c1")), (QStringList{"a", "b"}));
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QStringLiteral("<b>Vic</b>: hel"));

    // The line is found only from its last block.
    QTextDocument* document = tabs->paneOf(seam->id, QStringLiteral("c1"))->transcript()->document();
    EXPECT_EQ(KvoTovani::chatLineOf(document->lastBlock().previous()), nullptr);
    ASSERT_NE(KvoTovani::chatLineOf(document->lastBlock()), nullptr);
    EXPECT_EQ(KvoTovani::chatLineOf(document->lastBlock())->html(), QStringLiteral("<p>a</p><p>b</p>"));

    emit registry->supporterTyping(seam->id, QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("//x"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QStringLiteral("Ann: //x"));
    emit registry->supporterTyping(seam->id, QStringLiteral("c1"), QStringLiteral("ann"), QString());
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QString());

    emit registry->clearChat(seam->id, QStringLiteral("c1"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(document->toPlainText(), QString());
}

// A typing notice is a state: behind a line still being measured, each
// notice of a person takes the place of the one of theirs waiting, counted
// in the connection's ledger until it shows; the newest shows.
TEST_F(ChatTabs, TypingNoticesBehindASlowLineKeepOnlyTheNewest)
{
    auto* registry = connections();
    openChatWithTypists(QStringLiteral("Vic"));
    const QString slow = QStringLiteral("<table><tr><td>").repeated(8) + QStringLiteral("word ").repeated(1000) +
        QStringLiteral("</td></tr></table>").repeated(8);
    emit registry->chatLine(seam->id, QStringLiteral("c1"), QDateTime::fromSecsSinceEpoch(0), slow, QString(), 0);
    const QString filler = QStringLiteral("typing ").repeated(1000);
    for (int notice = 0; notice < 800; ++notice) {
        emit registry->clientTyping(seam->id, QStringLiteral("c1"), QStringLiteral("v1"),
                                    QString::number(notice) + QLatin1Char(' ') + filler);
        emit registry->supporterTyping(seam->id, QStringLiteral("c1"), QStringLiteral("ann"),
                                       QStringLiteral("//") + QString::number(notice));
    }
    const std::shared_ptr<KvoTovani::WaitingLines> waiting = seam->state->m_waitingLines;
    EXPECT_EQ(KvoTovani::layoutGate().waiting(), 3);
    EXPECT_EQ(waiting->lines(), 3);
    EXPECT_GE(seam->state->m_ledger->held(), waiting->bytes());
    EXPECT_GE(waiting->bytes(), 2 * filler.size());
    EXPECT_LT(waiting->bytes(), 4 * (slow.size() + filler.size()));
    ASSERT_TRUE(handedBack());
    EXPECT_TRUE(typingLine(QStringLiteral("c1")).startsWith(QStringLiteral("Ann: //799")))
        << typingLine(QStringLiteral("c1")).left(40).toStdString();
    EXPECT_EQ(waiting->lines(), 0);
    EXPECT_EQ(waiting->chats(), 0);
}

// A closed chat's lines not yet measured are measured for nobody: the
// gate forgets them, and the other chats' lines do not wait behind them.
TEST_F(ChatTabs, AClosedChatsLinesLeaveTheGate)
{
    auto* registry = connections();
    openChat(*seam, QStringLiteral("c1"));
    openChat(*seam, QStringLiteral("c2"));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(0);
    const QString dear = QStringLiteral("<table><tr><td>").repeated(8) + QStringLiteral("word ").repeated(3000) +
        QStringLiteral("</td></tr></table>").repeated(8);
    for (int line = 0; line < 30; ++line)
        emit registry->chatLine(seam->id, QStringLiteral("c1"), time, dear, QString(), 0);
    emit registry->clientTyping(seam->id, QStringLiteral("c1"), QStringLiteral("v1"), QStringLiteral("hel"));
    emit registry->chatLine(seam->id, QStringLiteral("c2"), time, QStringLiteral("<p>still here</p>"), QString(), 0);
    emit registry->chatLeft(seam->id, QStringLiteral("c1"));
    EXPECT_LE(KvoTovani::layoutGate().waiting(), 1);
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(transcript(QStringLiteral("c2")), QStringList{"still here"});
}

TEST_F(ChatTabs, ATypingNoticeEndsWhenTheTypistsLineArrives)
{
    auto* registry = connections();
    openChatWithTypists(QStringLiteral("Anna Berg"));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(0);
    auto line = [&](const QString& sender) {
        emit registry->chatLine(seam->id, QStringLiteral("c1"), time, QStringLiteral("a line"), sender, 0);
    };

    emit registry->clientTyping(seam->id, QStringLiteral("c1"), QStringLiteral("v1"), QStringLiteral("Could you send"));
    line(QStringLiteral("ann"));
    line(QString());
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QStringLiteral("Anna Berg: Could you send"));
    line(QStringLiteral("v1"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QString());

    emit registry->supporterTyping(seam->id, QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("//x"));
    line(QStringLiteral("v1"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QStringLiteral("Ann: //x"));
    line(QStringLiteral("ann"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QString());
    // A notice that comes after the line shows again, though the line
    // waited to be measured.
    line(QStringLiteral("ann"));
    emit registry->supporterTyping(seam->id, QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("//y"));
    ASSERT_TRUE(handedBack());
    EXPECT_EQ(typingLine(QStringLiteral("c1")), QStringLiteral("Ann: //y"));
}

TEST_F(ChatTabs, TheCannedPanelsTextButtonsInsertIntoTheFocusedChat)
{
    seam->state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("Q&A for you")}});
    emit connections()->m_canned_changed.signal({});
    for (const char* chat : {"a", "b"})
        emit connections()->chatJoinedBackground(seam->id, QString::fromLatin1(chat));
    tabs->setCurrentIndex(1);
    ChatWidget* pane = tabs->paneOf(seam->id, QStringLiteral("b"));
    pane->setText(QStringLiteral("See"));
    QToolButton* button = nullptr;
    ASSERT_TRUE(gui_test::waitFor([&] {
        for (QToolButton* each : window->findChildren<QToolButton*>()) {
            if (each->text() == QLatin1String("Q&&A for you"))
                button = each;
        }
        return button != nullptr;
    }));
    button->click();
    EXPECT_EQ(pane->input()->text(), QStringLiteral("SeeQ&A for you "));
    EXPECT_EQ(tabs->paneOf(seam->id, QStringLiteral("a"))->input()->text(), QString());
    EXPECT_EQ(tabs->currentText(), QStringLiteral("SeeQ&A for you "));
}

TEST_F(ChatTabs, TitlesShowAmpersandsLiterally)
{
    seam->state->clients[QStringLiteral("v1")] = {{QStringLiteral("nick"), QStringLiteral("Tom & Jerry")},
                                                  {QStringLiteral("chatsid"), QStringLiteral("c1")}};
    openChat(*seam, QStringLiteral("c1"));
    ASSERT_TRUE(gui_test::waitFor([&] { return tabs->tabText(0) == QStringLiteral("Tom && Jerry"); }))
        << tabs->tabText(0).toStdString();
}

// A refresh sets only what changed: each set lays the whole bar out, so with
// many chats open, setting every tab at every change held the window. The
// model is changed here as the protocol changes it, noting what changed.
TEST_F(ChatTabs, ARefreshLaysTheBarOutOnlyForWhatChanged)
{
    for (int chat = 0; chat < 20; ++chat) {
        const QString id = QStringLiteral("c%1").arg(chat);
        seam->state->clients[QStringLiteral("v%1").arg(chat)] = {
            {QStringLiteral("nick"), QStringLiteral("Vic %1").arg(chat)}, {QStringLiteral("chatsid"), id}};
        emit connections()->chatJoinedBackground(seam->id, id);
    }
    window->show();
    ASSERT_TRUE(gui_test::waitFor([&] { return tabs->tabText(19) == QStringLiteral("Vic 19"); }));
    gui_test::settle();
    gui_test::TabMeasures style;
    const struct Restore {
        QTabBar* bar;
        ~Restore() { bar->setStyle(nullptr); }
    } restore{tabs->tabBar()};
    tabs->tabBar()->setStyle(&style);
    tabs->setTabText(0, tabs->tabText(0));
    const int oneLayout = std::exchange(style.asked, 0);
    ASSERT_GE(oneLayout, 20);

    tabs->refresh();
    EXPECT_EQ(style.asked, 0) << "nothing changed";

    seam->state->clients[QStringLiteral("v7")][QStringLiteral("nick")] = QStringLiteral("Victor");
    seam->state->m_viewChanges.noteClient(QStringLiteral("v7"));
    seam->state->m_viewChanges.noteChat(QStringLiteral("c7"));
    tabs->refresh();
    EXPECT_EQ(tabs->tabText(7), QStringLiteral("Victor"));
    EXPECT_LE(style.asked, oneLayout) << "one title changed";

    style.asked = 0;
    seam->state->chat_new_text.insert(QStringLiteral("c3"));
    seam->state->m_viewChanges.noteChat(QStringLiteral("c3"));
    tabs->refresh();
    EXPECT_EQ(tabs->tabBar()->tabTextColor(3), QColor(255, 0, 0));
    EXPECT_EQ(tabs->tabIcon(3).cacheKey(), KvoTovani::rowIcon(":/tovani_icons/exclamation.png").cacheKey());
    EXPECT_LE(style.asked, oneLayout) << "one icon and colour changed";
}

struct MoveCase {
    int current;
    int how;
    const char* order;  // after the move; the moved tab stays current
};

class ChatTabMoves : public ChatTabs, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ChatTabMoves, MovesTheCurrentTab)
{
    for (const char* chat : {"a", "b", "c"})
        emit connections()->chatJoinedBackground(seam->id, QString::fromLatin1(chat));
    const MoveCase& row = GetParam();
    const QString moved = tabOrder().at(row.current);
    tabs->setCurrentIndex(row.current);
    tabs->moveCurrentTab(row.how);
    EXPECT_EQ(tabOrder().join(QString()), QString::fromLatin1(row.order));
    EXPECT_EQ(focused(), QStringLiteral("%1:%2").arg(seam->id).arg(moved));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatTabMoves,
                         ::testing::Values(MoveCase{2, -2, "cab"}, MoveCase{1, -2, "bac"}, MoveCase{0, -2, "abc"},
                                           MoveCase{2, -1, "acb"}, MoveCase{0, -1, "abc"}, MoveCase{0, 1, "bac"},
                                           MoveCase{2, 1, "abc"}, MoveCase{0, 2, "bca"}, MoveCase{1, 2, "acb"},
                                           MoveCase{2, 2, "abc"}, MoveCase{1, 0, "abc"}, MoveCase{1, 3, "abc"}));

TEST_F(ChatTabs, TheInputKeepsTextKeysAndPassesTabMoves)
{
    for (const char* chat : {"a", "b"})
        emit connections()->chatJoinedBackground(seam->id, QString::fromLatin1(chat));
    tabs->setCurrentIndex(1);
    ChatWidget* pane = tabs->paneOf(seam->id, QStringLiteral("b"));
    QLineEdit* input = pane->input();
    input->setText(QStringLiteral("one two"));
    input->setCursorPosition(7);
    QTest::keyClick(input, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(input->cursorPosition(), 4);
    QTest::keyClick(input, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(input->cursorPosition(), 0);
    QTest::keyClick(input, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(input->cursorPosition(), 4);
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(input->cursorPosition(), 7);
    EXPECT_EQ(tabOrder(), (QStringList{"a", "b"}));
    QTest::keyClick(input, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabOrder(), (QStringList{"b", "a"}));
    QTest::keyClick(input, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(tabOrder(), (QStringList{"a", "b"}));
}

}  // namespace
