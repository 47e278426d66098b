// One chat pane over a connection on the seam: the input rules, what is sent
// (read as the lines the connection queues), the comment button, typing
// notices, completion, the change of layout when canned responses arrive,
// the shared splitter and dropped files.
#include "gui_fixture.h"

#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "core/qtutils_throttled_signal.h"
#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include "support/scratch_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QRect>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using KvoTovani::ChatWidget;
using KvoTovani::ChatWidgetData;

const QString chat = QStringLiteral("c1");

// Each case starts with one pane for chat c1 on a connected login and an empty record of sent
// strings. Cases change the state directly, call refresh() on the pane to make it follow, and read
// what was queued through commands().
class ChatPane : public gui_test::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        seam = &addConnection();
        seam->connection->setSeamConnected(true);
        seam->state->mychats.insert(chat);
        pane = makePane();
        // The registry reports a new login's status on its next throttled
        // change pass, which a slow run reaches in the middle of a case; made
        // now, the report is not repeated and the cases read only the pane's.
        KvoTovani::connections()->handleStatus();
        ASSERT_EQ(seam->state->last_reported_status, KvoTovani::ConnectionState::Status::Available);
        // Drops what connecting and reporting the status have queued, so a case can compare the
        // sent strings from the first one on.
        seam->sent->clear();
    }

    void TearDown() override
    {
        // The panes go before the base class tears down. `pane` points into this list and must not
        // be used afterwards.
        panes.clear();
        GuiTest::TearDown();
    }

    // The data object is made first because the pane's constructor takes it. It then gets the
    // pointer back to its pane and becomes the pane's child, so it is deleted together with it.
    ChatWidget* makePane()
    {
        auto* chatData = new ChatWidgetData(seam->id, chat);
        panes.push_back(std::make_unique<ChatWidget>(chatData));
        chatData->pane = panes.back().get();
        chatData->setParent(panes.back().get());
        panes.back()->resize(500, 400);
        return panes.back().get();
    }

    QLineEdit* input() const { return pane->input(); }
    // Finds a button by its text including the shortcut mark, such as "&Send". It returns null if
    // there is none, and the callers use the result unchecked.
    QPushButton* pushButton(const QString& text) const
    {
        for (QPushButton* each : pane->findChildren<QPushButton*>()) {
            if (each->text() == text)
                return each;
        }
        return nullptr;
    }
    QString typingLine() const
    {
        return pane->findChild<QLineEdit*>(QStringLiteral("KvoTovani::ChatWidget::typing"))->text();
    }
    // Null while there are no canned responses, since the list is built only with them. Fetch it
    // after the refresh that brings the first one.
    QTreeView* completionView() const { return pane->findChild<QTreeView*>(); }

    // The pane shown and active in the layout with a completion list, which
    // can offer the one canned response `text`.
    void showWithCanned(const QString& text)
    {
        // A second call would replace the text, as the id is the same. Making the window active is
        // needed for hasFocus(), which is false for a widget in an inactive window.
        seam->state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), text}});
        pane->refresh();
        pane->show();
        QApplication::setActiveWindow(pane);
    }

    // The commands sent, each with its arguments as one list.
    QList<QStringList> commands(const QString& word) const
    {
        // The sent strings form one flat list, a command word followed by its arguments. From
        // "!chat-line", "c1", "a", "!chat-line", "c1", "b" the word "!chat-line" gives {c1, a} and
        // {c1, b}.
        QList<QStringList> found;
        const QStringList& lines = *seam->sent;
        for (int index = 0; index < lines.size(); ++index) {
            if (lines.at(index) != word)
                continue;
            // A typing notice has three arguments: the chat, the text and a flag. The chat line
            // and the chat comment have two, the chat and the text; a command of another length
            // would be cut wrongly here.
            const int arguments = word == QLatin1String("!i-am-typing") ? 3 : 2;
            found << lines.mid(index + 1, arguments);
        }
        return found;
    }

    connections_test::SeamConnection* seam = nullptr;
    // Owns the panes by pointer, so the addresses makePane() hands out stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<ChatWidget>> panes;
    ChatWidget* pane = nullptr;
};

// One input with everything the pane derives from it: whether it is a comment or may become one,
// the text behind the comment mark, where that text starts, the lines to send and whether sending
// is allowed.
struct InputCase {
    const char* name;
    const char* input;
    bool comment;
    // Also true for a lone "/", with or without blanks before it, which the next key may turn into
    // a comment. It is true in every row that is a comment.
    bool partial;
    const char* real;
    // The index in the input at which the real text begins. In "  // hello" two blanks and two
    // slashes come first, so it is 4; it is 0 when the input is no comment.
    int offset;
    QStringList lines;
    bool sendable;
};

// GoogleTest finds this function by the argument's type and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const InputCase& row, std::ostream* out)
{
    *out << row.name;
}

// Blanks before "//" go with the mark, all others are kept. Lines end at LF or CR LF, while a lone
// CR stays in the text. Blanks alone give no line, yet a single line break gives two empty ones,
// which may be sent.
const InputCase inputCases[] = {
    {"Plain", "hello", false, false, "hello", 0, {"hello"}, true},
    {"CommentAfterBlanks", "  // hello", true, true, " hello", 4, {" hello"}, true},
    {"CommentAfterNoBreakSpace", "\xc2\xa0//x", true, true, "x", 3, {"x"}, true},
    {"BareComment", "//", true, true, "", 2, {}, false},
    {"OneSlash", "/", false, true, "/", 0, {"/"}, true},
    {"BlankAndSlash", " /", false, true, " /", 0, {" /"}, true},
    {"SlashAndText", "/x", false, false, "/x", 0, {"/x"}, true},
    {"SlashesInside", "x//y", false, false, "x//y", 0, {"x//y"}, true},
    {"SecondSlashesStay", "//a//b", true, true, "a//b", 2, {"a//b"}, true},
    {"Blanks", "   ", false, false, "   ", 0, {}, false},
    {"BlanksAroundKept", "  hi  ", false, false, "  hi  ", 0, {"  hi  "}, true},
    {"Empty", "", false, false, "", 0, {}, false},
    {"CrLfAndLf", "a\r\nb\n", false, false, "a\r\nb\n", 0, {"a", "b", ""}, true},
    {"LoneCarriageReturn", "a\rb", false, false, "a\rb", 0, {"a\rb"}, true},
    {"LineBreakAlone", "\n", false, false, "\n", 0, {"", ""}, true},
    {"MultiLineComment", "// a\nb", true, true, " a\nb", 2, {" a", "b"}, true},
};

class ChatPaneInput : public ChatPane, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ChatPaneInput, FollowsTheRules)
{
    const InputCase& row = GetParam();
    pane->setText(QString::fromUtf8(row.input));
    // A line edit could have altered the line breaks. The rows with "\n" and "\r" mean something
    // only if the input holds them unchanged.
    ASSERT_EQ(input()->text(), QString::fromUtf8(row.input));
    EXPECT_EQ(pane->is_comment(), row.comment);
    EXPECT_EQ(pane->is_partial_comment(), row.partial);
    // Starts at -1, which no row expects, so a call that leaves the offset unset is noticed.
    int offset = -1;
    EXPECT_EQ(pane->real_text(&offset), QString::fromUtf8(row.real));
    EXPECT_EQ(offset, row.offset);
    EXPECT_EQ(pane->currentLines(), row.lines);
    // The text the canned panel takes skips empty lines.
    QStringList nonEmpty = row.lines;
    // For "a\r\nb\n" the lines to send are "a", "b" and an empty one, while the text for the
    // canned panel is "a\nb".
    nonEmpty.removeAll(QString());
    EXPECT_EQ(pane->currentText(), nonEmpty.join(QStringLiteral("\n")));
    // Follows the lines and not the joined text: for "\n" currentText() is empty, but there are
    // two lines to send.
    EXPECT_EQ(pane->anyCurrentText(), row.sendable);
    EXPECT_EQ(pane->canSend(), row.sendable);
    EXPECT_EQ(pushButton(QStringLiteral("&Send"))->isEnabled(), row.sendable);
    EXPECT_EQ(pushButton(QStringLiteral("&Comment"))->isChecked(), row.comment);

    seam->sent->clear();
    // Emitting the signal runs the pane's handler whatever the state of the Send button, so the
    // rows that may not be sent test the handler's own check.
    emit input()->returnPressed();
    const QString word = row.comment ? QStringLiteral("!chat-comment") : QStringLiteral("!chat-line");
    // One command for each line, empty lines included. A row that cannot be sent has no lines, so
    // nothing at all is expected.
    QList<QStringList> expected;
    for (const QString& line : row.lines)
        expected << QStringList{chat, line};
    EXPECT_EQ(commands(word), expected);
    // After a comment the input keeps "//", so the next line is a comment again; after a normal
    // line it is empty. An input that was refused stays as it was typed.
    if (row.sendable)
        EXPECT_EQ(input()->text(), row.comment ? QStringLiteral("//") : QString());
    else
        EXPECT_EQ(input()->text(), QString::fromUtf8(row.input));
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique,
// which is why the row names are written as one word.
INSTANTIATE_TEST_SUITE_P(Cases, ChatPaneInput, ::testing::ValuesIn(inputCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ChatPane, SendingAnnouncesTheEmptiedInput)
{
    pane->setText(QStringLiteral("  // hello"));
    // Setting the text may queue a typing notice of its own. Only what the click on Send queues is
    // to be read.
    seam->sent->clear();
    pushButton(QStringLiteral("&Send"))->click();
    EXPECT_EQ(commands(QStringLiteral("!chat-comment")), (QList<QStringList>{{chat, QStringLiteral(" hello")}}));
    // Checked first because last() must not be called on an empty list.
    ASSERT_FALSE(commands(QStringLiteral("!i-am-typing")).isEmpty());
    // The final "1" marks an input that is a comment or the start of one. The announced text is
    // the "//" left after sending, not the comment just sent.
    EXPECT_EQ(commands(QStringLiteral("!i-am-typing")).last(), (QStringList{chat, QStringLiteral("//"), "1"}));
    EXPECT_TRUE(pushButton(QStringLiteral("&Comment"))->isChecked());
}

TEST_F(ChatPane, NothingIsSentWhileLoggedOut)
{
    seam->state->logged_in = false;
    pane->refresh();
    // Typing is still possible while logged out; only sending is not. The text has to survive
    // every attempt below.
    QTest::keyClicks(input(), QStringLiteral("hi"));
    EXPECT_FALSE(pushButton(QStringLiteral("&Send"))->isEnabled());
    EXPECT_FALSE(pushButton(QStringLiteral("&Comment"))->isEnabled());
    QTest::keyClick(input(), Qt::Key_Return);
    pushButton(QStringLiteral("&Send"))->click();
    pushButton(QStringLiteral("&Comment"))->click();
    // The list is compared as a whole, so a typing notice for the keys above would fail the case
    // just as a sent line would.
    EXPECT_EQ(*seam->sent, QStringList());
    EXPECT_EQ(input()->text(), QStringLiteral("hi"));
}

TEST_F(ChatPane, CommentButtonTogglesAndKeepsTheCursor)
{
    QPushButton* button = pushButton(QStringLiteral("&Comment"));
    struct {
        const char* before;
        int cursor;
        const char* after;
        int cursorAfter;
    } const cases[] = {
        {"hello", 5, "//hello", 7},   {"//hello", 7, "hello", 5},   {"hello", 0, "//hello", 2},
        {"  //hello", 1, "hello", 0}, {"  //hello", 9, "hello", 5},
    };
    // Adding the mark moves the cursor by 2, even from position 0. Removing it takes the leading
    // blanks along: in "  //hello" position 9 becomes 9 - 4 = 5, and position 1, inside the
    // removed part, becomes 0.
    for (const auto& row : cases) {
        pane->setText(QString::fromLatin1(row.before));
        // Set after the text, because setText() puts the cursor at the end.
        input()->setCursorPosition(row.cursor);
        button->click();
        EXPECT_EQ(input()->text(), QString::fromLatin1(row.after)) << row.before;
        EXPECT_EQ(input()->cursorPosition(), row.cursorAfter) << row.before;
        EXPECT_EQ(button->isChecked(), QString::fromLatin1(row.after).startsWith(QLatin1String("//")));
    }
}

TEST_F(ChatPane, QuickKeysGiveTwoTypingNotices)
{
    QTest::keyClicks(input(), QStringLiteral("ab/"));
    ASSERT_TRUE(gui_test::waitFor([&] { return commands(QStringLiteral("!i-am-typing")).size() >= 2; }));
    // The first key is announced at once, the other two together when the period ends, so "ab"
    // never goes out alone. The slash follows letters and starts no comment, hence "0".
    EXPECT_EQ(commands(QStringLiteral("!i-am-typing")),
              (QList<QStringList>{{chat, QStringLiteral("a"), "0"}, {chat, QStringLiteral("ab/"), "0"}}));
    seam->sent->clear();
    QTest::keyClick(input(), Qt::Key_Backspace);
    QTest::keyClicks(input(), QStringLiteral(" "));
    // The Backspace is announced immediately as "ab". The blank falls into the period this notice
    // has started and is still waiting.
    EXPECT_EQ(commands(QStringLiteral("!i-am-typing")), (QList<QStringList>{{chat, QStringLiteral("ab"), "0"}}));
    pane->setText(QStringLiteral(" /"));
    ASSERT_TRUE(gui_test::waitFor([&] { return commands(QStringLiteral("!i-am-typing")).size() >= 2; }));
    // What goes out at the end of the period is the input of that moment, so the blank typed
    // before is never announced. Blank and slash may become a comment, hence "1".
    EXPECT_EQ(commands(QStringLiteral("!i-am-typing")).last(), (QStringList{chat, QStringLiteral(" /"), "1"}));
}

TEST_F(ChatPane, CompletionReplacesTheWordAtTheCursor)
{
    struct {
        const char* before;
        int cursor;
        const char* taken;
        const char* after;
    } const cases[] = {
        {"hello wor", 2, "hello there", "hello there  wor"},
        {"hello wor", 9, "world", "hello world "},
        {"// ab", 5, "abc ", "// abc "},
        {"x ", 2, "y", "x y "},
    };
    // The whole word around the cursor is replaced, not only the part before it: in "hello wor" at
    // 2 "hello" goes. The added blank and the one already there make two. A suggestion that ends
    // in a blank gets no second one, and with no word at the cursor the text is inserted.
    for (const auto& row : cases) {
        pane->setText(QString::fromLatin1(row.before));
        input()->setCursorPosition(row.cursor);
        pane->complete(QString::fromLatin1(row.taken));
        EXPECT_EQ(input()->text(), QString::fromLatin1(row.after)) << row.before;
    }
    struct {
        const char* before;
        const char* inserted;
        const char* after;
    } const inserts[] = {
        {"abc", "x", "abcx "},
        {"abc", "x ", "abcx "},
        {"", "x", "x "},
        {"", " ", " "},
    };
    // Inserted text follows the same rule for its blank: "x" and "x " both end in exactly one, and
    // a text that is only a blank stays one blank.
    for (const auto& row : inserts) {
        pane->setText(QString::fromLatin1(row.before));
        input()->end(false);
        pane->insertText(QString::fromLatin1(row.inserted));
        EXPECT_EQ(input()->text(), QString::fromLatin1(row.after)) << row.before << "+" << row.inserted;
    }
}

TEST_F(ChatPane, CompletionSearchesTheWordWithTheBeginningBoost)
{
    auto& canned = seam->state->canned;
    canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("say price later")}});
    canned.insert(QStringLiteral("r2"), {{QStringLiteral("text"), QStringLiteral("price list")}});
    canned.insert(QStringLiteral("r3"), {{QStringLiteral("text"), QStringLiteral("nothing here")}});
    emit KvoTovani::connections()->m_canned_changed.signal({});
    // The refresh builds the list, so the view can only be fetched after it.
    pane->refresh();
    QTreeView* view = completionView();
    auto rows = [&] {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out << view->model()->index(row, 0).data().toString();
        return out;
    };
    QTest::keyClicks(input(), QStringLiteral("pri"));
    ASSERT_TRUE(gui_test::waitFor([&] { return rows().size() == 2; }));
    // Both texts contain "pri", but "price list" begins with it and therefore comes first,
    // although it was stored second.
    EXPECT_EQ(rows(), (QStringList{"price list", "say price later"}));
    // The word's position, not the text, decides the boost.
    QTest::keyClicks(input(), QStringLiteral(" x"));
    // The word at the cursor is now "x", which none of the three responses contains. Searching for
    // the whole input would be a different question.
    ASSERT_TRUE(gui_test::waitFor([&] { return rows().isEmpty(); }));
    QTest::keyClick(input(), Qt::Key_Backspace);
    ASSERT_TRUE(gui_test::waitFor([&] { return rows().isEmpty(); }));
    // A blank under the cursor touches no word: nothing is offered.
    EXPECT_EQ(input()->text(), QStringLiteral("pri "));
}

// A first key matches most responses: the list shows the best first and,
// scrolled to its end, the rest in the search's order.
TEST_F(ChatPane, AListScrolledPastItsFirstRowsShowsTheRestInOrder)
{
    auto& canned = seam->state->canned;
    // Each of the 40 texts contains an "e", and some begin with one, so the boost has something to
    // sort. Response 0 is "every eel reply 00", response 1 "see one reply 01"; the two-digit
    // number makes every text unique.
    for (int n = 0; n < 40; ++n)
        canned.insert(QStringLiteral("r%1").arg(n),
                      {{QStringLiteral("text"), QStringLiteral("%1 %2 reply %3")
                                                    .arg(n % 3 ? QStringLiteral("see") : QStringLiteral("every"))
                                                    .arg(n % 5 ? QStringLiteral("one") : QStringLiteral("eel"))
                                                    .arg(n, 2, 10, QLatin1Char('0'))}});
    // The only response without an "e", so the list must hold 40 rows and not 41.
    canned.insert(QStringLiteral("x"), {{QStringLiteral("text"), QStringLiteral("nothing to add")}});
    pane->refresh();
    pane->show();
    QApplication::setActiveWindow(pane);
    input()->setFocus();
    QTreeView* view = completionView();
    QTest::keyClicks(input(), QStringLiteral("e"));
    ASSERT_TRUE(gui_test::waitFor([&] { return view->model()->rowCount() == 40; }));
    // The expected order comes from the same kind of search, run here directly on the same
    // responses, so the case does not repeat the scoring rules.
    QList<KvoTovani::CannedSearch::Result> expected;
    KvoTovani::CannedSearch(QStringLiteral("e"), KvoTovani::CannedSearch::SortBy::Score,
                            {KvoTovani::CannedSearch::Boost::Beginning})
        .search(expected, &canned);
    ASSERT_EQ(expected.size(), 40);
    // Asks the view what lies at a point, which ties the scroll position to the model. Where there
    // is no row it gives -1 and an empty text.
    const auto shownAt = [&](QPoint at) {
        const QModelIndex index = view->indexAt(at);
        return std::make_pair(index.row(), index.data().toString());
    };
    const auto [firstRow, first] = shownAt(QPoint(4, 2));
    EXPECT_EQ(firstRow, 0);
    EXPECT_EQ(first, KvoTovani::cannedText(expected.first().record));
    view->scrollToBottom();
    gui_test::settle();
    // The rows in view are past the first ones and the last is among them.
    const QModelIndex lastIndex = view->model()->index(39, 0);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(lastIndex).center()));
    const auto [topRow, top] = shownAt(QPoint(4, 2));
    // Proves that the list has really scrolled; otherwise the comparison below would only look at
    // the first rows again.
    EXPECT_GT(topRow, 20);
    EXPECT_EQ(top, KvoTovani::cannedText(expected.at(topRow).record));
    EXPECT_EQ(shownAt(view->visualRect(lastIndex).center()).second, KvoTovani::cannedText(expected.last().record));
    for (int row = 0; row < 40; ++row)
        EXPECT_EQ(view->model()->index(row, 0).data().toString(),
                  KvoTovani::cannedText(expected.at(row).record))
            << row;
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(pane->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-pane-completion-end.png")));
}

TEST_F(ChatPane, OnlySuggestionsForTheTextInTheInputAreTaken)
{
    showWithCanned(QStringLiteral("order sent"));
    input()->setFocus();
    QTreeView* view = completionView();
    QTest::keyClicks(input(), QStringLiteral("order"));
    ASSERT_TRUE(gui_test::waitFor([&] { return view->model()->rowCount() == 1; }));
    // Text put into the input, as the canned panel and the window do, is
    // not searched; the list still answers "order".
    pane->setText(QStringLiteral("Where is it"));
    // Down hands the keys to the list even though its row answers the old word. The refusal has to
    // come when that row is taken.
    QTest::keyClick(input(), Qt::Key_Down);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(gui_test::waitFor([&] { return input()->hasFocus(); }));
    EXPECT_EQ(input()->text(), QStringLiteral("Where is it"));
    // The outdated row is gone as well, so it cannot be taken by a second try.
    EXPECT_EQ(view->model()->rowCount(), 0);

    // Typing starts a new search, for the word "ord" at the cursor. Taking the row then replaces
    // only this word and leaves "Where is it" alone.
    QTest::keyClicks(input(), QStringLiteral(" ord"));
    ASSERT_TRUE(gui_test::waitFor([&] { return view->model()->rowCount() == 1; }));
    QTest::keyClick(input(), Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(gui_test::waitFor([&] { return input()->hasFocus(); }));
    EXPECT_EQ(input()->text(), QStringLiteral("Where is it order sent "));
}

TEST_F(ChatPane, DownRightAfterTypingTakesSuggestionsForWhatWasTyped)
{
    seam->state->canned.insert(QStringLiteral("r2"), {{QStringLiteral("text"), QStringLiteral("ordinary hours")}});
    seam->state->canned.insert(QStringLiteral("r3"), {{QStringLiteral("text"), QStringLiteral("ordinal numbers")}});
    showWithCanned(QStringLiteral("order sent"));
    input()->setFocus();
    QTreeView* view = completionView();
    QTest::keyClicks(input(), QStringLiteral("ord"));
    // All three responses match "ord". The rows on show are therefore outdated as soon as the next
    // letters arrive.
    ASSERT_TRUE(gui_test::waitFor([&] { return view->model()->rowCount() == 3; }));
    // The keys come faster than the throttled search: no event is handled
    // between the last letter and Down.
    QTest::keyClicks(input(), QStringLiteral("ina"));
    auto* throttle =
        pane->findChild<QtUtils::ThrottledSignal*>(QStringLiteral("KvoTovani::ChatWidget::completionThrottle"));
    ASSERT_NE(throttle, nullptr);
    // Starts counting after the letters, before any event is handled, so the one signal it waits
    // for is the delayed search and not an earlier one.
    QSignalSpy throttled(throttle, &QtUtils::ThrottledSignal::signal);
    QTest::keyClick(input(), Qt::Key_Down);
    ASSERT_TRUE(view->hasFocus());
    // "order sent" no longer matches "ordina", so two rows mean that Down has searched at once
    // instead of using the three old rows.
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("ordinal numbers"));
    // Moves off the first row, since only then can it be seen whether the late search throws the
    // selection back to the top.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("ordinary hours"));
    // The throttled search still comes once its interval ends; it must
    // leave the row the keys are on.
    ASSERT_TRUE(gui_test::waitFor([&] { return throttled.count() > 0; }));
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("ordinary hours"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(gui_test::waitFor([&] { return input()->hasFocus(); }));
    EXPECT_EQ(input()->text(), QStringLiteral("ordinary hours "));
}

// Keys typed right after Return in the list, and handled before the event
// loop comes back, go after the suggestion.
TEST_F(ChatPane, KeysTypedRightAfterTakingASuggestionFollowIt)
{
    showWithCanned(QStringLiteral("Parcels usually arrive"));
    input()->setFocus();
    QTreeView* view = completionView();
    QTest::keyClicks(input(), QStringLiteral("Hi! Parc"));
    ASSERT_TRUE(gui_test::waitFor([&] { return view->model()->rowCount() == 1; }));
    QTest::keyClick(input(), Qt::Key_Down);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Return);
    // The keys go to whatever has the focus at this moment. If the list gave it back only from the
    // event loop, they would land in the list and be lost to the input.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" Anything else?"));
    // There are two blanks after "arrive": one is added by the completion, the other is the first
    // key typed. "Hi! " stays because only the word "Parc" is replaced.
    EXPECT_EQ(input()->text(), QStringLiteral("Hi! Parcels usually arrive  Anything else?"));
}

TEST_F(ChatPane, AClickBesideTheControlsGivesTheInputTheKeys)
{
    showWithCanned(QStringLiteral("hello"));
    // The list shows only while it offers something: one row, with room
    // below it.
    input()->setFocus();
    QTest::keyClicks(input(), QStringLiteral("hel"));
    ASSERT_TRUE(gui_test::waitFor([&] { return completionView()->model()->rowCount() == 1; }));
    gui_test::settle();
    QWidget* list = completionView()->viewport();
    const QPoint belowTheRows(4, list->height() - 4);
    ASSERT_TRUE(list->isVisible());
    // Makes sure that the point lies below the single row. A click on the row itself would be a
    // different case.
    ASSERT_FALSE(completionView()->indexAt(belowTheRows).isValid());
    auto* typing = pane->findChild<QLineEdit*>(QStringLiteral("KvoTovani::ChatWidget::typing"));
    const struct {
        const char* name;
        QWidget* target;
        QPoint at;
    } cases[] = {
        {"the pane's margin", pane, QPoint(2, pane->height() / 2)},
        {"the completion list below its rows", list, belowTheRows},
        {"the typing line", typing, typing->rect().center()},
    };
    for (const auto& row : cases) {
        // The focus is moved away before each click; otherwise the input would still have it from
        // the row before and the check would prove nothing.
        pane->transcript()->setFocus();
        ASSERT_FALSE(input()->hasFocus());
        QTest::mouseClick(row.target, Qt::LeftButton, {}, row.at);
        // Before the event loop turns: keys typed right after the click may
        // already wait behind it.
        EXPECT_TRUE(input()->hasFocus()) << row.name;
    }
}

TEST_F(ChatPane, TheFirstCannedResponseChangesTheLayoutAndKeepsEverything)
{
    seam->state->clients[QStringLiteral("v1")] = {{QStringLiteral("nick"), QStringLiteral("Vic")},
                                                  {QStringLiteral("chatsid"), chat}};
    seam->state->users[QStringLiteral("ann")] = {{QStringLiteral("nick"), QStringLiteral("Ann & Co")}};
    seam->state->was_client_chat.insert(chat);
    seam->state->chat_supporter[chat] = QStringLiteral("me");
    pane->refresh();
    pane->show();
    pane->addLine(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("first <--!TIMESTAMP!-->"));
    pane->spy(QStringLiteral("Vic"), QStringLiteral("typing"));
    // Guarded pointers, so that a widget replaced by a new one during the change of layout shows
    // up as null, even if the new one looks the same.
    QPointer<QWidget> transcript = pane->transcript();
    QPointer<QWidget> inputLine = input();
    auto* transfer = pane->findChild<QMenu*>();
    QPointer<QMenu> transferMenu = transfer;
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(gui_test::entries(gui_test::opened(transfer)), QStringList{"Ann & Co"});
    transfer->close();
    // The platform hands the menu its activation from the event loop; once
    // that has passed, the pane can take the keys and keep them.
    gui_test::settle();
    EXPECT_EQ(pane->findChild<QSplitter*>(), nullptr);
    // Without responses no list is built.
    EXPECT_EQ(completionView(), nullptr);

    QApplication::setActiveWindow(pane);
    input()->setFocus();
    QTest::keyClicks(input(), QStringLiteral("ab"));
    // Only "a" has been announced so far; the "b" waits for the end of the period, and that wait
    // has to outlast the rebuild.
    ASSERT_EQ(commands(QStringLiteral("!i-am-typing")).size(), 1);
    // The typing period is running when the layout changes.
    seam->state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("hello")}});
    pane->refresh();
    gui_test::settle();
    auto* splitter = pane->findChild<QSplitter*>(QStringLiteral("KvoTovani::ChatWidget::splitter"));
    ASSERT_NE(splitter, nullptr);
    // The pointers were taken before the change, so this shows that the same transcript and input
    // were moved into the splitter. A deleted widget would give null and fail.
    EXPECT_TRUE(splitter->isAncestorOf(transcript));
    EXPECT_TRUE(splitter->isAncestorOf(inputLine));
    // Under the input, the list has its room whether it offers something or not.
    EXPECT_TRUE(completionView()->isVisibleTo(pane));
    EXPECT_FALSE(transferMenu.isNull());
    EXPECT_EQ(pane->transcript()->document()->toPlainText(), QStringLiteral("first 1 Jan 1970 00:00:00"));
    EXPECT_EQ(input()->text(), QStringLiteral("ab"));
    // A widget moved to another parent can lose the focus on the way, so the pane has to see that
    // the input has it afterwards.
    EXPECT_TRUE(input()->hasFocus());
    EXPECT_EQ(typingLine(), QStringLiteral("Vic: typing"));
    // The second notice can only come if the running period was neither dropped nor restarted with
    // an announcement of its own.
    ASSERT_TRUE(gui_test::waitFor([&] { return commands(QStringLiteral("!i-am-typing")).size() == 2; }));
    EXPECT_EQ(commands(QStringLiteral("!i-am-typing")).last(), (QStringList{chat, QStringLiteral("ab"), "0"}));

    // Losing the last response goes back to one column, again keeping all.
    seam->state->canned.clear();
    // The way back removes the splitter, so the transcript and the input have to leave it first or
    // they would be deleted with it.
    pane->refresh();
    gui_test::settle();
    EXPECT_EQ(pane->findChild<QSplitter*>(), nullptr);
    EXPECT_EQ(input()->text(), QStringLiteral("ab"));
    EXPECT_EQ(pane->transcript()->document()->toPlainText(), QStringLiteral("first 1 Jan 1970 00:00:00"));

    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(pane->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-pane.png")));
}

TEST_F(ChatPane, SupporterBarFollowsTheChatsSupporter)
{
    // The name is written as HTML to show that the label prints it letter by letter. With
    // automatic detection it would appear as "Ann" in italics.
    seam->state->users[QStringLiteral("ann")] = {{QStringLiteral("nick"), QStringLiteral("<i>Ann</i>")}};
    seam->state->was_client_chat.insert(chat);
    pane->show();
    auto* label = pane->findChild<QLabel*>();
    QToolButton* take = nullptr;
    QToolButton* transfer = nullptr;
    // The buttons are told apart by their texts, and both must be found before the checks below
    // use them.
    for (QToolButton* each : pane->findChildren<QToolButton*>()) {
        if (each->text() == QLatin1String("&Take over chat"))
            take = each;
        if (each->text() == QLatin1String("&Transfer chat"))
            transfer = each;
    }
    ASSERT_TRUE(label && take && transfer);
    pane->refresh();
    EXPECT_EQ(label->text(), QStringLiteral("No supporter"));
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(take->isVisible());
    EXPECT_FALSE(transfer->isVisible());

    seam->state->chat_supporter[chat] = QStringLiteral("ann");
    pane->refresh();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("Supporter: <i>Ann</i>"));
    EXPECT_FALSE(label->font().bold());
    take->click();
    // The click's command has to be the very first thing sent since the set-up, so the refreshes
    // before it must not have queued anything.
    EXPECT_EQ(seam->sent->mid(0, 2), (QStringList{"!take-chat", chat}));

    seam->state->chat_supporter[chat] = QStringLiteral("me");
    pane->refresh();
    // With the chat in this login's own hands there is nothing to take over, so the two buttons
    // swap places.
    EXPECT_FALSE(take->isVisible());
    EXPECT_TRUE(transfer->isVisible());
    seam->sent->clear();
    gui_test::opened(transfer->menu())->actions().value(0)->trigger();
    EXPECT_EQ(seam->sent->mid(0, 3), (QStringList{"!transfer-chat", chat, "ann"}));

    // The bar belongs to chats with a client. Once the chat is no longer one, the label goes,
    // whoever the supporter is.
    seam->state->was_client_chat.clear();
    pane->refresh();
    EXPECT_FALSE(label->isVisible());
}

// The transfer menu holds entries only while it is open: changes of the model
// while it is closed make none in any pane, opening it lists every other
// supporter by name with the one supporter icon, an entry chosen fires before
// the entries go, and closing it drops them.
TEST_F(ChatPane, TransferMenuIsMadeOnlyWhileOpen)
{
    // Names run against the ids: u0 is "Supporter 99" and u49 is "Supporter 50". A menu sorted by
    // id could not pass for one sorted by name.
    for (int user = 0; user < 50; ++user)
        seam->state->users[QStringLiteral("u%1").arg(user)] = {
            {QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(99 - user)}};
    seam->state->was_client_chat.insert(chat);
    seam->state->chat_supporter[chat] = QStringLiteral("me");
    ChatWidget* other = makePane();
    // Counts the actions of both panes together, so entries made in the pane whose menu stays
    // closed would be noticed too.
    const auto actions = [&] { return pane->findChildren<QAction*>().size() + other->findChildren<QAction*>().size(); };
    pane->refresh();
    const qsizetype before = actions();
    for (int change = 0; change < 3; ++change) {
        seam->state->users[QStringLiteral("new%1").arg(change)] = {{QStringLiteral("nick"), QStringLiteral("New")}};
        // The state was changed directly, so the change has to be announced by hand.
        KvoTovani::connections()->m_changed.emitSignal();
        gui_test::settle();
    }
    EXPECT_EQ(actions(), before) << "a change of the model made actions in closed menus";

    QMenu* menu = pane->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = gui_test::opened(menu)->actions();
    // 50 supporters from the loop above and 3 from the changes make 53.
    ASSERT_EQ(entries.size(), 53) << "every supporter but the pane's own";
    EXPECT_EQ(entries.first()->text(), QStringLiteral("New"));
    EXPECT_EQ(entries.last()->text(), QStringLiteral("Supporter 99"));
    // The entry carries the id as its data. The text could not serve for this, as three supporters
    // here are all named "New".
    EXPECT_EQ(entries.last()->data().toString(), QStringLiteral("u0"));
    EXPECT_FALSE(entries.last()->icon().isNull());
    // Equal cache keys mean that the entries share one icon instead of each loading a copy.
    EXPECT_EQ(entries.first()->icon().cacheKey(), entries.last()->icon().cacheKey());
    // Exactly 53 more for the two panes together: the other pane's menu has made none.
    EXPECT_EQ(actions(), before + 53);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(menu->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-transfer-menu.png")));

    seam->sent->clear();
    // Chosen by key as a user would do it, so the menu closes in the same step. The command must
    // still be sent although closing drops the entries.
    menu->setActiveAction(entries.last());
    QTest::keyClick(menu, Qt::Key_Return);
    gui_test::settle();
    EXPECT_EQ(seam->sent->mid(0, 3), (QStringList{"!transfer-chat", chat, "u0"}));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(menu->actions().isEmpty());
    // The count is back at its start, so the entries were deleted and not merely taken out of the
    // menu.
    EXPECT_EQ(actions(), before);
}

// A menu of more supporters than the screen holds scrolls within the screen
// instead of spreading into columns wider than it, and keeps every entry in
// order.
TEST_F(ChatPane, TransferMenuOfManySupportersFitsTheScreen)
{
    const int supporters = 300;
    // The numbers are padded to three digits, so the order by name is also the order by number and
    // the first and last entries are known.
    for (int user = 0; user < supporters; ++user)
        seam->state->users[QStringLiteral("u%1").arg(user, 3, 10, QLatin1Char('0'))] = {
            {QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(user, 3, 10, QLatin1Char('0'))}};
    seam->state->was_client_chat.insert(chat);
    seam->state->chat_supporter[chat] = QStringLiteral("me");
    pane->refresh();

    QMenu* menu = gui_test::opened(pane->findChild<QMenu*>());
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), supporters);
    EXPECT_EQ(entries.first()->text(), QStringLiteral("Supporter 000"));
    EXPECT_EQ(entries.last()->text(), QStringLiteral("Supporter 299"));
    const QRect screen = menu->screen()->availableGeometry();
    EXPECT_LE(menu->height(), screen.height());
    // A single column of these short names is far narrower than half the screen, while a menu that
    // spread 300 entries over columns would not be.
    EXPECT_LT(menu->width(), screen.width() / 2) << "entries spread into columns";
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(menu->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-transfer-menu-many.png")));
    menu->close();
}

TEST_F(ChatPane, UntilTheSupporterSizesItTheSplitterFollowsTheHeightAlone)
{
    seam->state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("hello")}});
    // The heights a pane went through before its last, as a window being
    // laid out, restored and maximised goes through them.
    const struct {
        const char* name;
        std::vector<int> heights;
    } cases[] = {
        {"straight to 600", {600}},        {"small first", {150, 600}}, {"larger first", {900, 600}},
        {"growing", {180, 240, 320, 600}}, {"straight to 240", {240}},  {"around to 240", {120, 500, 240}},
    };
    // Keeps the sizes of the first pane that ended at a given height. Every later pane with the
    // same last height is compared with these.
    std::map<int, QList<int>> first;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ChatWidget* each = makePane();
        each->refresh();
        for (int height : row.heights) {
            // Resized before it is shown, and settled after each height, so the layout really
            // passes through every step instead of only the last.
            each->resize(400, height);
            each->show();
            gui_test::settle();
        }
        auto* splitter = each->findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        const QList<int> sizes = splitter->sizes();
        // emplace inserts only if the height is new and otherwise returns the known entry. The
        // first pane for 600 and for 240 is thus compared with itself, the others with it.
        const auto [known, added] = first.emplace(row.heights.back(), sizes);
        EXPECT_EQ(sizes, known->second);
        // The list shows two whole rows at least (a small screen's pane is
        // 240 high); on a small pane the transcript keeps most of the room.
        auto* list = each->findChild<QTreeView*>();
        ASSERT_NE(list, nullptr);
        EXPECT_GE(list->viewport()->height(), 2 * list->fontMetrics().height());
        // At 240 the transcript must have at least two thirds of the shared room, for example 120
        // against 60.
        if (row.heights.back() < 300) {
            EXPECT_GE(sizes.at(0), 2 * sizes.at(1));
        }
        each->hide();
    }

    // Once the supporter moved the handle, a new height keeps the list's
    // room (in proportion), not the default.
    ChatWidget* moved = makePane();
    moved->refresh();
    moved->resize(400, 600);
    moved->show();
    gui_test::settle();
    auto* splitter = moved->findChild<QSplitter*>();
    // Handle 1 lies between the transcript and the list. QSplitter keeps handle 0 hidden, so it
    // cannot be dragged.
    QWidget* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // Dragging up by 120 pixels gives the list about that much more room.
    QTest::mouseMove(handle, grip - QPoint(0, 120));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 120));
    const int room = splitter->sizes().at(1);
    // Confirms that the drag has worked before anything is built on it. Asking for 100 of the 120
    // pixels leaves some slack for limits and rounding.
    ASSERT_GT(room, first.at(600).at(1) + 100);
    moved->resize(400, 700);
    gui_test::settle();
    EXPECT_GE(splitter->sizes().at(1), room);
}

TEST_F(ChatPane, SplitterSizesAreSharedAndKept)
{
    seam->state->canned.insert(QStringLiteral("r1"), {{QStringLiteral("text"), QStringLiteral("hello")}});
    pane->refresh();
    ChatWidget* other = makePane();
    // Both panes get the same size, because equal sizes of the two splitters can only be expected
    // at equal heights.
    for (ChatWidget* each : {pane, other}) {
        each->resize(400, 600);
        each->show();
    }
    gui_test::settle();
    auto* splitter = pane->findChild<QSplitter*>();
    auto* otherSplitter = other->findChild<QSplitter*>();
    ASSERT_TRUE(splitter && otherSplitter);
    QWidget* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 120));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 120));
    const QList<int> sizes = splitter->sizes();
    // The other pane may take the sizes over later, from the event loop, so this waits instead of
    // comparing at once.
    ASSERT_TRUE(gui_test::waitFor([&] { return otherSplitter->sizes() == sizes; }));
    // The sizes must be in the settings before the third pane is made, as it reads them from
    // there.
    ASSERT_TRUE(gui_test::waitFor(
        [&] { return KvoTovani::settingsStore()->contains(QStringLiteral("KvoTovani::ChatWidget::splitter#state")); }));
    // The other pane keeps them too when its height changes.
    other->resize(400, 700);
    gui_test::settle();
    EXPECT_GE(otherSplitter->sizes().at(1), sizes.at(1));
    // A new pane takes the saved sizes.
    ChatWidget* third = makePane();
    // Again 400 by 600, the height at which the sizes were saved, so they can be compared exactly
    // and not only in proportion.
    third->resize(400, 600);
    third->show();
    gui_test::settle();
    EXPECT_EQ(third->findChild<QSplitter*>()->sizes(), sizes);
}

TEST_F(ChatPane, OnlyADroppedLocalFileIsOffered)
{
    const test_support::scratch_dir scratch("chat-drop");
    const QString folder = QString::fromStdString(scratch.path());
    const QString file = folder + QStringLiteral("/notes.txt");
    {
        // The inner block destroys the QFile, which writes out and closes the file before it is
        // dropped.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("notes");
    }
    QWidget* viewport = pane->transcript()->viewport();
    // Sends the drop even when entering was refused, so a refused address must not be sent by the
    // drop either. It returns whether entering was accepted. The data lives on the stack until
    // both events are handled.
    auto drop = [&](const QUrl& url) {
        QMimeData data;
        data.setUrls({url});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
        gui_test::settle();
        return enter.isAccepted();
    };
    // A folder, an address on the web and a file that does not exist are refused in turn, and the
    // check after them shows that none has left a command.
    EXPECT_FALSE(drop(QUrl::fromLocalFile(folder)));
    EXPECT_FALSE(drop(QUrl(QStringLiteral("https://a.example/notes.txt"))));
    EXPECT_FALSE(drop(QUrl::fromLocalFile(folder + QStringLiteral("/missing.txt"))));
    EXPECT_EQ(*seam->sent, QStringList());
    EXPECT_TRUE(drop(QUrl::fromLocalFile(file)));
    ASSERT_EQ(seam->sent->count(QStringLiteral("!send-file")), 1) << seam->sent->join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seam->sent->contains(QStringLiteral("notes.txt")));
    // A text view would by itself insert the dropped address as text, so the pane has to keep the
    // drop away from it.
    EXPECT_EQ(pane->transcript()->document()->toPlainText(), QString());
}

TEST_F(ChatPane, NewLinesNeverJoinASelectionMadeBeforeThem)
{
    auto* view = pane->transcript();
    pane->show();
    const QDateTime time = QDateTime::fromSecsSinceEpoch(0);
    // Dragged over the last words of the transcript, each way, before a
    // plain line and before one that holds a table.
    const struct {
        const char* name;
        bool backward;
        const char* next;
    } cases[] = {
        {"forward", false, "Vic: Could you send the invoice?"},
        {"backward", true, "Vic: Could you send the invoice?"},
        {"forward before a table", false, "<table><tr><td>Invoice</td><td>4711</td></tr></table>"},
    };
    for (const auto& row : cases) {
        // Each row starts from an empty transcript, so "on Monday" is found in this row's line and
        // at the end of the document.
        pane->clear();
        pane->addLine(time, QStringLiteral("Vic: Where is my parcel?"));
        pane->addLine(time, QStringLiteral("Vic: It should have come on Monday"));
        gui_test::settle();
        QTextCursor words = view->document()->find(QStringLiteral("on Monday"));
        ASSERT_FALSE(words.isNull());
        QTextCursor start(view->document());
        start.setPosition(words.selectionStart());
        // Past the end of the line, where a reader lets go of a selection
        // that takes the line's last words.
        const QPoint begin = view->cursorRect(start).center() + QPoint(1, 0);
        const QPoint end(view->viewport()->width() - 4, begin.y());
        // Dragging backward swaps the two points. The loose end of the selection is then its
        // start, and the end of the document is where the press was made.
        const QPoint from = row.backward ? end : begin;
        const QPoint to = row.backward ? begin : end;
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        // Must hold before the new line comes, otherwise the later check would compare with a
        // selection that was never made.
        ASSERT_EQ(view->selectedText(), QStringLiteral("on Monday")) << row.name;

        // The selection ends where the new text goes in. A text cursor standing at the place of an
        // insertion moves along with it, so without care the selection would grow over the new
        // line.
        pane->addLine(time, QString::fromLatin1(row.next));
        gui_test::settle();
        EXPECT_EQ(view->selectedText(), QStringLiteral("on Monday")) << row.name;
        // The clipboard is checked as well, since it is the copied text that the reader finally
        // gets.
        view->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("on Monday")) << row.name;
    }
}

TEST_F(ChatPane, TheMouseOverALinkShowsItAtEveryDepthOfTheChat)
{
    auto* view = pane->transcript();
    const QUrl link(QStringLiteral("https://a.example/track"));
    // Puts the link 200 lines down, so a position reckoned without the scroll offset would miss
    // it.
    for (int line = 0; line < 200; ++line)
        pane->addLine(QDateTime::currentDateTime(), QStringLiteral("line %1").arg(line));
    pane->addLine(QDateTime::currentDateTime(),
                  QStringLiteral("see <a href=\"%1\">the page</a> here").arg(link.toString()));
    pane->show();
    gui_test::settle();
    QTextCursor onLink = view->document()->find(QStringLiteral("the page"));
    ASSERT_FALSE(onLink.isNull());
    // Setting a position drops the selection and places the cursor two letters into the link, so
    // the point lies well inside it.
    onLink.setPosition(onLink.selectionStart() + 2);
    const QPoint linkPoint = view->cursorRect(onLink).center();
    const QPoint plainPoint = linkPoint - QPoint(view->cursorRect(onLink).height() * 3, 0);
    // The signal is overloaded in some Qt versions, so the variant with the address is named
    // explicitly.
    QSignalSpy highlighted(view, qOverload<const QUrl&>(&QTextBrowser::highlighted));
    auto move = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    // Starts off the link. Nothing has changed yet, so this move must not be reported, which the
    // count of two below confirms.
    move(plainPoint);
    move(linkPoint);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    move(linkPoint + QPoint(1, 0));
    move(plainPoint);
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    move(plainPoint + QPoint(0, 1));
    // Only the changes are reported: onto the link and off it.
    ASSERT_EQ(highlighted.size(), 2);
    EXPECT_EQ(highlighted.at(0).at(0).toUrl(), link);
    // Leaving the link is reported with an empty address, which tells listeners to remove what
    // they show.
    EXPECT_EQ(highlighted.at(1).at(0).toUrl(), QUrl());
}

TEST_F(ChatPane, TheTranscriptLoadsNoResourceTheServerNames)
{
    const test_support::scratch_dir scratch("chat-image");
    const QString image = QString::fromStdString(scratch.path()) + QStringLiteral("/x.png");
    // A real, readable image 8 pixels wide. A width of 1 below can then only mean that the view
    // did not load this file.
    ASSERT_TRUE(QIcon(QStringLiteral(":/tovani_icons/close.png")).pixmap(8, 8).save(image));
    auto* view = pane->transcript();
    // The view may answer with an image or with the bytes of one, so both are tried. If neither
    // gives an image the width is 0, which no check accepts.
    auto width = [&](const QUrl& url) {
        const QVariant loaded = view->loadResource(QTextDocument::ImageResource, url);
        QImage found = loaded.value<QImage>();
        if (found.isNull())
            found.loadFromData(loaded.toByteArray());
        return found.width();
    };
    EXPECT_EQ(width(QUrl::fromLocalFile(image)), 1);
    // The same file as a bare path without a scheme, which is how the src attribute in the line
    // below names it.
    EXPECT_EQ(width(QUrl(image)), 1);
    EXPECT_EQ(width(QUrl(QStringLiteral("http://a.example/x.png"))), 1);
    // Pictures built into the program are still loaded, here with their true width of 32.
    EXPECT_EQ(width(QUrl(QStringLiteral("qrc:/tovani_icons/close.png"))), 32);
    const QVariant sheet = view->loadResource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(image));
    EXPECT_EQ(sheet.toString(), QString());
    EXPECT_EQ(sheet.toByteArray(), QByteArray());
    // /dev/zero never ends, so a view that tried to read it would not come back. That the case
    // goes on at all is part of the check.
    pane->addLine(QDateTime::currentDateTime(), QStringLiteral("<img src=\"%1\"><img src=\"/dev/zero\">x").arg(image));
    pane->show();
    gui_test::settle();
    // Only the last character is compared, because each image stands in the text as a character of
    // its own before the "x".
    EXPECT_EQ(pane->transcript()->document()->toPlainText().right(1), QStringLiteral("x"));
    // Asks the document as well, since it is the document that fetches the images of a line while
    // laying it out.
    EXPECT_EQ(
        pane->transcript()->document()->resource(QTextDocument::ImageResource, QUrl(image)).value<QImage>().width(), 1);
}

}  // namespace
