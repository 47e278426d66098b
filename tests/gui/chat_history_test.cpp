// The chat history panel: the pacing of its requests, the search over
// records and lines with texts fetched in batches, the list it shows, the
// selection and the history of one person, all through the registry's seam.
#include "list_fixture.h"

#include "app/tovani_chat_history.h"
#include "app/tovani_chat_line.h"
#include "app/tovani_details.h"
#include "core/qtutils_variant.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_document_budget.h"
#include "model/tovani_limits.h"
#include "model/tovani_request.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>

namespace gui_test {
namespace {

using KvoTovani::ChatHistoryWidget;
using KvoTovani::Request;
using Record = QMap<QString, QString>;

// One case of the word splitter. The expectation is a list rather than a set, so both the order
// and the number of words count; an empty list means the text holds no word at all.
struct WordsCase {
    // Becomes the suffix of the test's name, so it has to be unique among the cases and made of
    // characters GoogleTest accepts there: ASCII letters, digits and underscores.
    const char* name;
    // UTF-8, decoded by the test with fromUtf8; the words are decoded the same way, so both sides
    // go through one conversion.
    const char* text;
    std::vector<const char*> words;
};

class ChatSearchWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ChatSearchWords, SplitAtNonWordCharacters)
{
    QStringList expected;
    for (const char* word : GetParam().words)
        expected << QString::fromUtf8(word);
    EXPECT_EQ(KvoTovani::chatSearchWords(QString::fromUtf8(GetParam().text)), expected);
}

// In " a,b;;c-d " the blanks at both ends and the doubled semicolon give no empty words: the
// result is a, b, c and d, four words out of six separators. The first case would break if only
// ASCII letters counted as word characters.
const WordsCase wordsCases[] = {
    {"LettersBeyondAscii", "müller straße", {"müller", "straße"}},
    {"PunctuationSeparates", " a,b;;c-d ", {"a", "b", "c", "d"}},
    {"PunctuationAloneIsNoWord", "?! ,.-", {}},
    {"UnderscoreAndDigitsAreWordCharacters", "a_1 2", {"a_1", "2"}},
    {"Empty", "", {}},
};

// The lambda names each instance after its case; without it GoogleTest would number them, and a
// failure would not tell which text it was about.
INSTANTIATE_TEST_SUITE_P(Texts, ChatSearchWords, ::testing::ValuesIn(wordsCases),
                         [](const auto& wordsInfo) { return std::string(wordsInfo.param.name); });

// Packs records the way a reply carries them; the result goes to a request's emitData() or
// straight to the panel's receivedChats().
QVariant chatList(const QList<Record>& records)
{
    return QtUtils_makeQVariant(records);
}

// A chat record as the server sends it, every value a string. The time is not checked here, so a
// case can pass "soon" to get a chat without a usable time. A false client flag leaves is_client
// empty, which marks the chat as private, and the list hides it until private chats are switched
// on.
Record chat(const char* id, const char* created, const char* nick, bool client = true)
{
    return {{"httpSid", id},
            {"createdTime", created},
            {"nick", nick},
            {"supporter_nick", "Tom"},
            {"is_client", client ? "1" : ""}};
}

// Gives each test one connection and a fresh panel on it. Nothing answers by itself: a test waits
// for a request to appear, then ends it with emitData(), emitError() or timeout(), and waits again
// for the panel to follow.
class ChatHistory : public GuiTest {
protected:
    void SetUp() override
    {
        // The base comes first, then the connection, then the panel, and the tester last because
        // it needs the panel's model.
        GuiTest::SetUp();
        seam = &addConnection();
        panel = std::make_unique<ChatHistoryWidget>();
        // Only the pacing cases wait between history requests.
        panel->setRetrievalSpacing(std::chrono::milliseconds(0));
        // Follows the model through every insertion, removal and reset of a test and reports
        // broken model rules, such as wrong row counts around a change, as Qt warnings.
        tester = std::make_unique<QAbstractItemModelTester>(panel->m_model.data(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        // Tests may retrieve at once, so setup ends only when the panel offers the connection in
        // its combo box.
        ASSERT_TRUE(waitFor([&] { return ui<QComboBox>("connection")->count() == 1; }));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the tester goes before the panel whose model it watches, and the
        // panel before the base takes down what it set up.
        tester.reset();
        panel.reset();
        GuiTest::TearDown();
    }

    // The panel's control of that name.
    template <class T>
    T* ui(const char* name) const
    {
        // Null when the panel has no child of that name and type. The callers use the result
        // without a check, so renaming a control shows up here as a crash, not as a failed
        // expectation.
        return panel->findChild<T*>(QString::fromLatin1(name));
    }

    // The requests of that kind still waiting for their outcome, oldest first.
    QList<Request*> requests(const char* type) const
    {
        // The map sorts by the numeric id, which is what gives the order. As strings, "10" would
        // come before "9".
        QMap<int, Request*> found;
        for (const QPointer<Request>& each : std::as_const(seam->state->requests)) {
            // A request drops out as soon as its outcome was emitted, even while the object still
            // exists. Hence a loop that answers requests must run over a list taken beforehand,
            // and after one answer at(0) is already the next request.
            if (each && !each->m_emit && each->m_type == QLatin1String(type))
                found.insert(each->m_id.toInt(), each);
        }
        return found.values();
    }
    Request* historyRequest() const
    {
        const QList<Request*> running = requests("?chat-history-from-to");
        // The newest one, should an older request still be around; null when none is waiting.
        return running.isEmpty() ? nullptr : running.last();
    }

    // Retrieves and answers with the records; the list is rebuilt then.
    void retrieveWith(const QList<Record>& records)
    {
        // The assertions below end only this helper, not the test that called it; a test that
        // depends on the list checks ids() itself.
        panel->retrieveClicked();
        ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
        historyRequest()->emitData(chatList(records));
        // With records given, rows must appear too, so at least one of them has to be a chat the
        // list shows: records of private chats alone would wait in vain while those are hidden. An
        // empty reply has only the enabled panel as its sign.
        ASSERT_TRUE(waitFor([&] { return panel->isEnabled() && (records.isEmpty() || !ids().isEmpty()); }));
    }

    // Rows of the list: chat id, then the three columns.
    QStringList rows() const
    {
        // One string for each row, such as "a|1 Jan 1970 00:03:20|First|Tom", so that a whole list
        // compares in a single expectation. The id comes from the user role of the first column.
        QStringList out;
        const QAbstractItemModel* model = panel->m_model;
        for (int row = 0; row < model->rowCount(); ++row) {
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(model->index(row, 0).data(Qt::UserRole).toString(), model->index(row, 0).data().toString(),
                            model->index(row, 1).data().toString(), model->index(row, 2).data().toString());
        }
        return out;
    }
    QStringList ids() const
    {
        QStringList out;
        for (int row = 0; row < panel->m_model->rowCount(); ++row)
            out << panel->m_model->index(row, 0).data(Qt::UserRole).toString();
        return out;
    }

    void search(const char* text)
    {
        // The call of refresh() that follows starts the search directly, so a test does not depend
        // on what an edit of the line sets off by itself.
        ui<QLineEdit>("searchInput")->setText(QString::fromUtf8(text));
        panel->refresh();
    }

    // Counts all commands sent since the test began, ended ones included, whereas requests() sees
    // only those still waiting. An unchanged count is therefore the proof that nothing was asked
    // again.
    qsizetype sentCount(const char* command) const { return seam->sent->count(QString::fromLatin1(command)); }

    // Not owned: it points at the connection that SetUp added.
    connections_test::SeamConnection* seam = nullptr;
    // Held by pointer so that a test can destroy the panel early, in the middle of a download;
    // TearDown then finds it null.
    std::unique_ptr<ChatHistoryWidget> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The spacing between history requests is the test's: longer than any run
// while a request must wait, ended by the test when it may go.
constexpr std::chrono::hours spacingNoRunReaches{1};

// Two separate locks are checked: the whole panel is disabled while the request runs, the retrieve
// button alone stays disabled through the spacing that follows.
TEST_F(ChatHistory, PanelIsDisabledWhileTheHistoryRequestRunsAndPacesTheNext)
{
    panel->setRetrievalSpacing(spacingNoRunReaches);
    panel->retrieveClicked();
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !panel->isEnabled(); }));
    EXPECT_EQ(panel->m_list_connection, seam->id);

    historyRequest()->emitData(chatList({chat("a", "100", "Ann")}));
    // Enabled again although the spacing has just begun: the list can be used meanwhile.
    ASSERT_TRUE(waitFor([&] { return panel->isEnabled() && historyRequest() == nullptr; }));
    EXPECT_FALSE(ui<QPushButton>("retrieve")->isEnabled());
    EXPECT_EQ(ids(), QStringList({"a"}));

    // Within the spacing a retrieval waits for its end.
    panel->retrieve();
    // The retrieval is remembered, not refused. Nothing is sent and the old list stays until the
    // request really goes out.
    EXPECT_EQ(historyRequest(), nullptr);
    EXPECT_EQ(sentCount("?chat-history-from-to"), 1);
    EXPECT_EQ(ids(), QStringList({"a"}));
    // Shortening the spacing must release the waiting retrieval by itself; retrieve() is not
    // called a second time. The count of 2 below also shows that it was sent only once.
    panel->setRetrievalSpacing(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    EXPECT_EQ(sentCount("?chat-history-from-to"), 2);
    EXPECT_TRUE(ids().isEmpty()) << "a retrieval clears the list";
}

TEST_F(ChatHistory, RetrievalFromElsewhereCancelsTheRunningRequest)
{
    panel->setRetrievalSpacing(spacingNoRunReaches);
    panel->retrieveClicked();
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    // A guarded pointer, because the end of the cancelled request is seen by the object being
    // deleted; a plain pointer would dangle.
    QPointer<Request> first = historyRequest();
    // While a request runs, this call only cancels it. The count of 1 further down shows that no
    // second request was sent in its place.
    panel->retrieve();
    ASSERT_TRUE(waitFor([&] { return first.isNull(); }));
    // The cancelled request's end starts the spacing: the retrieval waits.
    panel->retrieve();
    EXPECT_EQ(historyRequest(), nullptr);
    EXPECT_EQ(sentCount("?chat-history-from-to"), 1);
    panel->setRetrievalSpacing(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    EXPECT_EQ(sentCount("?chat-history-from-to"), 2);
}

TEST_F(ChatHistory, SearchFetchesTextsTenAtATimeAndAppliesAfterTheLastBatch)
{
    QList<Record> records;
    // The ids are padded to two digits, c00 to c24. All chats share one time, so only the id is
    // left to order them, and padding makes that order the order of n.
    for (int n = 0; n < 25; ++n)
        records << chat(QStringLiteral("c%1").arg(n, 2, 10, QLatin1Char('0')).toLatin1().constData(), "100", "Ann");
    retrieveWith(records);
    ASSERT_EQ(ids().size(), 25);

    search("needle");
    // The 25 chats give two full batches and a rest of 5. Each round waits for exactly its batch,
    // so a panel that sent more at once, or sent the next batch before the last was answered,
    // would fail here.
    for (int batch : {10, 10, 5}) {
        ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == batch; })) << batch;
        EXPECT_FALSE(ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")->isEnabled());
        EXPECT_FALSE(ui<QPushButton>("retrieve")->isEnabled());
        EXPECT_EQ(ids().size(), 25) << "nothing applied before the last batch";
        // Taken once, before the first answer: requests() leaves out what was answered, so its
        // first element would change inside the loop.
        const QList<Request*> running = requests("?chat-text");
        for (Request* text : running) {
            // Every chat gets "hay". The first request of the first batch, when just 10 were sent,
            // also gets "<b>Need</b>LE", whose plain text is "NeedLE": the search for "needle" has
            // to look past the markup and the case to find c00.
            QList<Record> lines{{{"sent", "100"}, {"text", "<--!TXTS!-->hay<--!TXTE!-->"}}};
            // Only the first chat's lines hold the word.
            if (sentCount("?chat-text") == 10 && text == running.first())
                lines << Record{{"sent", "101"}, {"text", "<--!TXTS!--><b>Need</b>LE<--!TXTE!-->"}};
            text->emitData(QtUtils_makeQVariant(lines));
        }
    }
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"c00"}); })) << ids().join(' ').toStdString();
    EXPECT_EQ(sentCount("?chat-text"), 25);
    EXPECT_TRUE(ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")->isEnabled());

    // The lines are cached: a new search asks for nothing.
    search("hay ann");
    ASSERT_TRUE(waitFor([&] { return ids().size() == 25; }));
    EXPECT_EQ(sentCount("?chat-text"), 25);
}

// A search that drops or brings back a few rows edits them alone, so the
// rows that stay keep their selection; one that changes many replaces the
// list at once. Either way the list ends in time order.
TEST_F(ChatHistory, ListFollowsSearchesThatChangeFewOrManyRows)
{
    QList<Record> records;
    QStringList all;
    QStringList odd;
    for (int n = 0; n < 200; ++n) {
        const QByteArray id = QStringLiteral("c%1").arg(n, 3, 10, QLatin1Char('0')).toLatin1();
        const QByteArray created = QByteArray::number(1000 + n);
        // Chosen for the two sizes of change: "ann" misses only c100, so one row of 200 goes,
        // while "odd" keeps every second chat and drops 100 rows.
        const char* nick = n == 100 ? "Bob even" : n % 2 ? "Ann odd" : "Ann even";
        // Prepended, so the reply comes newest first and the list has to be sorted to equal the
        // ascending ids.
        records.prepend(chat(id.constData(), created.constData(), nick));
        all << QString::fromLatin1(id);
        if (n % 2)
            odd << QString::fromLatin1(id);
    }
    retrieveWith(records);
    ASSERT_EQ(ids(), all);
    auto* list = ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList");
    // Row 150 lies behind the row that "ann" removes. The chat c150 moves up to row 149, so a
    // selection kept by row number instead of by item would end on c151.
    list->selectionModel()->select(panel->m_model->index(150, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Answers whatever text requests are waiting with no lines, at each turn of the wait, so that
    // the batches follow each other to the last one. Later searches find all texts cached and use
    // it only to wait.
    const auto applied = [&](const QStringList& expected) {
        return waitFor([&] {
            for (Request* text : requests("?chat-text"))
                text->emitData(QtUtils_makeQVariant(QList<Record>()));
            return ids() == expected;
        });
    };
    QStringList withoutBob = all;
    withoutBob.removeOne(QStringLiteral("c100"));
    search("ann");
    ASSERT_TRUE(applied(withoutBob));
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    // Compared by chat id, since the row number has changed.
    EXPECT_EQ(list->selectionModel()->selectedRows().first().data(Qt::UserRole).toString(), "c150");

    search("");
    ASSERT_TRUE(applied(all));
    search("odd");
    ASSERT_TRUE(applied(odd));
    // The first row is c001 now. Reading a nick as well shows that the columns moved along with
    // the ids.
    EXPECT_EQ(panel->m_model->index(0, 1).data().toString(), "Ann odd");
    search("");
    ASSERT_TRUE(applied(all));
    EXPECT_EQ(panel->m_model->index(100, 1).data().toString(), "Bob even");
    // One fetch for each of the 200 chats, all made by the first search; the three that follow
    // work from the cache.
    EXPECT_EQ(sentCount("?chat-text"), 200);
}

// Opening a chat again drops its cached lines: the next search fetches them
// before it is applied.
TEST_F(ChatHistory, SearchFetchesTheLinesOfAChatOpenedAgain)
{
    // A reply of one line holding the text between the markers that the chat lines of these tests
    // use.
    const auto saying = [](const char* text) {
        return QtUtils_makeQVariant(QList<Record>{
            {{"sent", "1"}, {"text", QStringLiteral("<--!TXTS!-->%1<--!TXTE!-->").arg(QLatin1String(text))}}});
    };
    retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob")});
    search("hello");
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 2; }));
    for (Request* text : requests("?chat-text"))
        text->emitData(saying("hello"));
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").isEmpty(); }));
    ASSERT_EQ(ids(), QStringList({"a", "b"}));

    // Row 1 is chat b. Its lines, "hello", are dropped, while those of chat a stay cached, hence
    // the single request after the next search.
    panel->activated(panel->m_model->index(1, 0));
    search("bye");
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 1; }));
    EXPECT_EQ(ids(), QStringList({"a", "b"})) << "nothing applied before the lines are at hand";
    requests("?chat-text").first()->emitData(saying("bye"));
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"b"}); })) << ids().join(' ').toStdString();
    // Two fetches for the first search and one for b alone. The match on "bye" shows that the new
    // lines replaced the old ones.
    EXPECT_EQ(sentCount("?chat-text"), 3);
}

// A server's record can hold a name of megabytes: its cell shows the start
// of it, shortened, while a search still reads the whole name.
TEST_F(ChatHistory, ALongNameIsShortenedInItsCellAndFoundWhole)
{
    QString nick;
    // The numbered words add up to nearly 700,000 characters, and "zeppelin" comes after all of
    // them, far beyond what the cell shows.
    for (int n = 0; n < 100000; ++n)
        nick += QStringLiteral("w%1 ").arg(n);
    nick += QStringLiteral("zeppelin");
    Record longName = chat("a", "1", "");
    longName[QStringLiteral("nick")] = nick;
    retrieveWith({longName, chat("b", "2", "Bob")});
    const QString cell = panel->m_model->index(0, 1).data().toString();
    EXPECT_LE(cell.size(), 256);
    // The cell ends in three dots that are not part of the name; without them the rest must be an
    // exact start of it. The limit of 256 above includes the dots.
    EXPECT_TRUE(nick.startsWith(cell.chopped(3)));
    EXPECT_TRUE(cell.endsWith(QStringLiteral("...")));
    EXPECT_EQ(panel->m_model->index(1, 1).data().toString(), "Bob");

    search("zeppelin");
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 2; }));
    // Answered without lines, so that a match can come only from the name in the record.
    for (Request* text : requests("?chat-text"))
        text->emitData(QtUtils_makeQVariant(QList<Record>{}));
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"a"}); })) << ids().join(' ').toStdString();
}

TEST_F(ChatHistory, RetrievalDuringTextFetchesCancelsThem)
{
    retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob")});
    search("word");
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 2; }));
    // The spacing is zero in this test, so the retrieval goes out at once. The count of 2 at the
    // end includes the one that retrieveWith() made.
    panel->retrieve();
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    EXPECT_EQ(sentCount("?chat-history-from-to"), 2);
}

TEST_F(ChatHistory, FailedTextIsCachedEmptyAndNotAskedAgain)
{
    retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob word")});
    search("word");
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 2; }));
    // Two ways to fail, one for each chat. After the error the first request no longer counts as
    // waiting, so at(0) in the next statement is the other one.
    requests("?chat-text").at(0)->emitError(QStringLiteral("no lines"));
    requests("?chat-text").at(0)->timeout();
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"b"}); }));

    QList<Record> lines;
    // True with no lines: a failed text counts as at hand, which is why the search above could be
    // applied and b was found by its nick.
    EXPECT_TRUE(panel->getChatText(seam->id, QStringLiteral("a"), &lines, panel.get(), "refresh()"));
    EXPECT_TRUE(lines.isEmpty());
    search("word again");
    // Gives a request that should not exist time to be sent; without it the count could be read
    // too early and pass for the wrong reason.
    settle();
    EXPECT_EQ(sentCount("?chat-text"), 2);
}

TEST_F(ChatHistory, ListsEachChatOnceInTimeOrder)
{
    // Of the two records for b the first one counts, so its time is 200 and not 1. The record
    // without an id is left out, and the private chat p stays hidden for now. The time "soon" is
    // no number: z gets an empty time cell and sorts before the dated chats. The two chats at 200
    // seconds, shown as 00:03:20, are ordered by id.
    retrieveWith({chat("b", "200", "Second"), chat("a", "200", "First"), chat("b", "1", "Duplicate"),
                  chat("", "1", "No id"), chat("z", "soon", "No time"), chat("p", "50", "Private", false)});
    EXPECT_EQ(rows(),
              QStringList({"z||No time|Tom", "a|1 Jan 1970 00:03:20|First|Tom", "b|1 Jan 1970 00:03:20|Second|Tom"}));
    EXPECT_FALSE(panel->m_model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    panel->m_showPrivate->setChecked(true);
    // The private chat was in the reply already, so showing it needs only the check box and no new
    // retrieval. With its time of 50 it comes after z and before a.
    ASSERT_TRUE(waitFor([&] { return ids().size() == 4; }));
    EXPECT_EQ(ids(), QStringList({"z", "p", "a", "b"}));
    QMap<QString, QString> record;
    EXPECT_TRUE(panel->getChatMetaData(seam->id, QStringLiteral("b"), &record));
    EXPECT_EQ(record.value(QStringLiteral("nick")), "Second");
    // A null target asks only whether the record exists. The next line has a known chat id but
    // another connection: the id alone is not enough.
    EXPECT_FALSE(panel->getChatMetaData(seam->id, QStringLiteral("gone"), nullptr));
    EXPECT_FALSE(panel->getChatMetaData(seam->id + 1, QStringLiteral("b"), nullptr));
}

TEST_F(ChatHistory, SelectingAPastChatAndClearingItFromElsewhere)
{
    seam->state->users[QStringLiteral("me")][QStringLiteral("nick")] = QStringLiteral("Myself");
    retrieveWith({chat("a", "1", "Ann")});
    ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")
        ->selectionModel()
        ->select(panel->m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The three variables start with values other than the expected ones, so a getSelection() that
    // left them untouched would be noticed.
    KvoTovani::Select::Type type = KvoTovani::Select::Type::Supporter;
    int connection = -1;
    QString id;
    // Read without waiting: selecting a row must have reached the global selection by the time
    // select() returns. The actions may follow later, hence the wait below.
    ASSERT_TRUE(KvoTovani::select()->getSelection(type, connection, id));
    EXPECT_EQ(type, KvoTovani::Select::Type::PastChat);
    EXPECT_EQ(connection, seam->id);
    EXPECT_EQ(id, "a");
    ASSERT_TRUE(waitFor([&] { return panel->m_saveAction->isEnabled(); }));
    EXPECT_TRUE(panel->m_emailAction->isEnabled());
    EXPECT_FALSE(panel->m_joinAction->isEnabled()) << "nobody is in the chat any more";

    // Stands for another list that takes over the selection. The panel must give up both its
    // selected row and its current index; a leftover current index would still mark a chat that is
    // no longer selected.
    QWidget elsewhere;
    KvoTovani::select()->select(&elsewhere, KvoTovani::Select::Type::Client, seam->id, QStringLiteral("x"));
    EXPECT_FALSE(ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")->selectionModel()->hasSelection());
    EXPECT_FALSE(ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")->currentIndex().isValid());
    ASSERT_TRUE(waitFor([&] { return !panel->m_saveAction->isEnabled(); }));
    EXPECT_FALSE(panel->m_emailAction->isEnabled());
}

// A past chat whose every line is within the line bounds but whose lines
// together are taller than Qt's layout ever finishes (120 lines, each a
// span of 48 pt over 4,000 rows, shortened to a line's height): the details
// pane shows its newest lines
// within the budget of one document, also once it is made narrow, and the
// window goes on answering.
TEST_F(ChatHistory, APastChatOfTallLinesStaysWithinTheDetailsPanesBudget)
{
    // A local object, so the pane is gone before TearDown destroys the panel it was given.
    KvoTovani::Details details;
    details.setPastChats(panel.get());
    details.resize(600, 400);
    details.show();
    retrieveWith({chat("a", "1", "Ann")});
    ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList")
        ->selectionModel()
        ->select(panel->m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 1; }));
    // The 3,999 repetitions plus the final row make the 4,000 rows of one line.
    const QString tall = QStringLiteral("<--!TXTS!--><span style=\"font-size:48pt\">") +
        QStringLiteral("row<br>").repeated(3999) + QStringLiteral("row</span><--!TXTE!-->");
    QList<Record> lines;
    // The number put before the text makes each line recognisable in the pane: the oldest starts
    // with "0row", the newest with "119row".
    for (int line = 0; line < 120; ++line)
        lines << Record{{"sent", QString::number(100 + line)}, {"text", QString::number(line) + tall}};
    requests("?chat-text").first()->emitData(QtUtils_makeQVariant(lines));
    // The lines are measured on the gate's workers first: in a sanitizer
    // build on two busy cores that takes some 30 s. Before the budget the
    // pane's layout never finished at all.
    ASSERT_TRUE(waitFor([&] { return !details.m_hover.isNull(); }, std::chrono::seconds(90)));

    const qreal budget = KvoTovani::chatDocumentLimits().maxHeight;
    QTextDocument* document = details.document();
    EXPECT_LT(document->documentLayout()->documentSize().height(), budget);
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.contains(QLatin1String("119row"))) << "the newest line shows";
    // The line break in front matters: "0row" alone also occurs within "10row" or "110row", lines
    // that may well be shown.
    EXPECT_FALSE(text.contains(QLatin1String("\n0row"))) << "the oldest line gave way";
    EXPECT_TRUE(text.contains(QLatin1String("Older lines of this chat are not shown here.")));

    // Narrowing the pane wraps the text anew and can make it taller, so the budget is checked a
    // second time. The timer of zero fires only once the event loop gets its turn again, which
    // proves that the new layout did not block the window.
    details.resize(details.minimumWidth(), 400);
    bool answered = false;
    QTimer::singleShot(0, &details, [&answered] { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_LT(document->documentLayout()->documentSize().height(), budget);
}

TEST_F(ChatHistory, SearchThatDropsTheSelectedChatLeavesListAndSelectionAgreeing)
{
    auto* list = ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList");
    const auto globalChat = [] {
        KvoTovani::Select::Type type = KvoTovani::Select::Type::Supporter;
        int connection = -1;
        QString id;
        const bool any = KvoTovani::select()->getSelection(type, connection, id);
        return any && type == KvoTovani::Select::Type::PastChat ? id : QStringLiteral("<none>");
    };
    // The same question put to the list's own selection, with the same word for none, so that the
    // two answers can be compared directly.
    const auto shownChat = [&] {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        return rows.isEmpty() ? QStringLiteral("<none>") : rows.first().data(Qt::UserRole).toString();
    };
    struct Case {
        const char* selected;
        const char* words;
        QStringList listed;
    };
    // Only b matches "word". The selected chat thus lies before the row that stays, is that row,
    // or lies after it; the last case empties the list altogether.
    const Case cases[] = {
        {"a", "word", {"b"}},
        {"b", "word", {"b"}},
        {"c", "word", {"b"}},
        {"b", "nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " " + c.words);
        // The words of the previous case would filter the new list, and retrieveWith() could not
        // count on all three chats being shown.
        search("");
        retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob word"), chat("c", "3", "Cyd")});
        const int row = static_cast<int>(ids().indexOf(QString::fromLatin1(c.selected)));
        // Sets the current index together with the selection, as a click does, so the view has a
        // current row to move when that row is removed.
        list->selectionModel()->setCurrentIndex(panel->m_model->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_EQ(globalChat(), QString::fromLatin1(c.selected));
        search(c.words);
        ASSERT_TRUE(waitFor([&] {
            // The texts come back empty, so the nick alone decides which chats match.
            for (Request* text : requests("?chat-text"))
                text->emitData(QtUtils_makeQVariant(QList<Record>()));
            return ids() == c.listed;
        }));
        // Only the agreement is required, not which chat ends up selected: the view may move to a
        // neighbouring row as long as the global selection moves with it.
        EXPECT_EQ(shownChat(), globalChat());
        ASSERT_TRUE(waitFor([&] { return panel->m_saveAction->isEnabled() == (globalChat() != "<none>"); }));
    }
}

TEST_F(ChatHistory, TimeColumnShowsTheWholeDateAndTime)
{
    // An evening late in December 2000: wide digits in most time zones.
    retrieveWith({chat("a", "977957938", "Ann")});
    auto* list = ui<QTreeView>("KvoTovani::ChatHistoryWidget::chatList");
    const QModelIndex time = panel->m_model->index(0, 0);
    ASSERT_FALSE(time.data().toString().isEmpty());
    // Built by hand to ask the delegate for the width the cell needs. The icon has to be included,
    // since the first column shows one beside the time.
    QStyleOptionViewItem option;
    option.initFrom(list);
    const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    option.decorationSize = QSize(icon, icon);
    // The view indents the first column of a tree by this amount, so the section has to hold it on
    // top of the cell itself.
    const int wanted = list->itemDelegate()->sizeHint(option, time).width() + list->indentation();
    EXPECT_LE(wanted, list->header()->sectionSize(0)) << time.data().toString().toStdString();
}

TEST_F(ChatHistory, ChatTextOfAnotherConnectionStartsNothing)
{
    retrieveWith({chat("a", "1", "Ann")});
    // The size of the whole record of sent commands, so that a request of any kind would be
    // noticed, not just one for a text.
    const qsizetype sent = seam->sent->size();
    EXPECT_FALSE(panel->getChatText(seam->id + 1, QStringLiteral("a"), nullptr, panel.get(), "refresh()"));
    EXPECT_FALSE(panel->chatTextRunning(seam->id + 1, QStringLiteral("a")));
    EXPECT_EQ(seam->sent->size(), sent);

    // The listed connection starts a download, and the receiver hears of its end.
    QLineEdit receiver;
    // The last argument names a slot of the receiver that is called when the download ends. For a
    // line edit clear() is a visible sign: the text set afterwards has to vanish.
    EXPECT_FALSE(panel->getChatText(seam->id, QStringLiteral("a"), nullptr, &receiver, "clear()"));
    EXPECT_TRUE(panel->chatTextRunning(seam->id, QStringLiteral("a")));
    receiver.setText(QStringLiteral("still waiting"));
    requests("?chat-text").first()->emitData(QtUtils_makeQVariant(QList<Record>{{{"sent", "1"}, {"text", "x"}}}));
    ASSERT_TRUE(waitFor([&] { return receiver.text().isEmpty(); }));
    EXPECT_FALSE(panel->chatTextRunning(seam->id, QStringLiteral("a")));
    QList<Record> lines;
    // No receiver is needed once the lines are cached; the call only copies them out and returns
    // true.
    EXPECT_TRUE(panel->getChatText(seam->id, QStringLiteral("a"), &lines, nullptr, nullptr));
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(ChatHistory, HistoryOfTheClientOrTheSupporterOfAChat)
{
    // Two chats of different kinds: c1 belongs to a visitor, whose nick is noted for the chat, and
    // c2 has only the supporter bob in it.
    addClient(*seam, QStringLiteral("x"), QStringLiteral("Visitor Name"), QStringLiteral("c1"));
    seam->state->chat_client_nick[QStringLiteral("c1")] = QStringLiteral("Visitor Name");
    addSupporter(*seam, QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("available"));
    seam->state->user_chats.addChat(QStringLiteral("bob"), QStringLiteral("c2"));

    // No chat of that id means no name to search for, so the call reports false.
    EXPECT_FALSE(panel->chatHistory(seam->id, QStringLiteral("nobody's"), 2));
    // Does three things at once: puts the visitor's name into the search, selects the time range
    // of the given index, here 2, and starts a retrieval.
    EXPECT_TRUE(panel->chatHistory(seam->id, QStringLiteral("c1"), 2));
    EXPECT_EQ(ui<QLineEdit>("searchInput")->text(), "Visitor Name");
    EXPECT_FALSE(panel->m_showPrivate->isChecked());
    ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
    EXPECT_EQ(ui<QComboBox>("timeRange")->currentIndex(), 2);
    // Outside the custom range the range label, not the editors, shows it.
    EXPECT_TRUE(ui<QDateTimeEdit>("createdFrom")->isHidden());
    EXPECT_TRUE(ui<QLabel>("createdFromLabel")->isHidden());
    EXPECT_FALSE(ui<QLabel>("timeRangeLabel")->isHidden());
    EXPECT_FALSE(ui<QLabel>("timeRangeLabel")->text().isEmpty());
    // Ends the running request, since a retrieval started during it would cancel it instead of
    // being sent as the second one.
    historyRequest()->emitData(chatList({}));

    // With no client in the chat the supporter's name is searched for, and private chats are
    // switched on, as such a chat would otherwise be hidden from the list.
    EXPECT_TRUE(panel->chatHistory(seam->id, QStringLiteral("c2"), 0));
    EXPECT_EQ(ui<QLineEdit>("searchInput")->text(), "Bob");
    EXPECT_TRUE(panel->m_showPrivate->isChecked());
    ASSERT_TRUE(waitFor([&] { return sentCount("?chat-history-from-to") == 2; }));
}

// The reference for the indexed search: every chat of the list in time
// order, kept when it is listed and every word occurs, case-insensitively,
// in a value of its record or in the plain text of one of its cached lines.
QStringList scanChats(const QList<Record>& replies, const QMap<QString, QStringList>& plain, const QStringList& words,
                      bool showPrivate)
{
    QMap<QString, Record> records;
    for (const Record& record : replies) {
        // The first record of an id wins and one without an id is skipped, the same rules the list
        // follows.
        if (!record.value("httpSid").isEmpty() && !records.contains(record.value("httpSid")))
            records.insert(record.value("httpSid"), record);
    }
    QStringList chats = records.keys();
    // The order is taken from the application's own comparison, so what this reference checks
    // independently is which chats are kept, not how times compare.
    std::sort(chats.begin(), chats.end(), KvoTovani::SortChatsByTime(records));
    QStringList kept;
    for (const QString& chat : std::as_const(chats)) {
        const Record& record = records[chat];
        if (!showPrivate && record.value("is_client").isEmpty())
            continue;
        // True for an empty list of words, so a search without words keeps every chat that may be
        // shown.
        const bool all = std::all_of(words.cbegin(), words.cend(), [&](const QString& word) {
            const auto holds = [&word](const QString& text) { return text.contains(word, Qt::CaseInsensitive); };
            const QStringList lines = plain.value(chat);
            // All values of the record are searched, the id included: the word "42" finds the chat
            // c42 whatever its nick. Each word is looked up on its own, so two words may match in
            // different values or lines.
            return std::any_of(record.cbegin(), record.cend(), holds) ||
                std::any_of(lines.cbegin(), lines.cend(), holds);
        });
        if (all)
            kept << chat;
    }
    return kept;
}

// Chats with names and lines in case variants, both Unicode forms of an
// accent, characters whose case folding is special and characters outside
// the basic plane; texts arrive, fail and are dropped, and new lists arrive,
// between searches of one to three words (pieces of words included). The
// list must always be the reference's.
TEST_F(ChatHistory, IndexedSearchEqualsTheScanOfEveryChat)
{
    const QStringList vocabulary{"Anna",    "anna",         "ANNA",       "Müller",     "MU\u0308LLER", "straße",
                                 "STRASSE", "\u0130zmir",   "izmir",      "\u017Fun",   "sun",          "\u212Aelvin",
                                 "kelvin",  "\u03A3\u03C2", "\U0001F600", "\U00010400", "\U00010428",   "price",
                                 "order",   "42",           "a_b"};
    // A fixed seed, so that a failing step can be run again with the same choices.
    std::mt19937 random(7);
    // A number from 0 to n - 1; n must be at least 1, which is why the row case below first checks
    // that the list has rows.
    const auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto word = [&]() {
        QString w = vocabulary.at(below(static_cast<int>(vocabulary.size())));
        // One word in three is cut to a piece of one to three units from a random place: "kelvin"
        // from position 2 with length 3 gives "lvi". This makes the index find matches inside
        // words, not only at their start.
        if (below(3) == 0)
            w = w.mid(below(static_cast<int>(w.size())), 1 + below(3));
        return w;
    };
    // Between none and the given number of words. The separator varies because the search has to
    // split at the comma as well as at the blank.
    const auto phrase = [&](int most) {
        QStringList words;
        for (int i = below(most + 1); i > 0; --i)
            words << word();
        return words.join(below(2) ? QStringLiteral(" ") : QStringLiteral(", "));
    };

    QList<Record> replies;
    const auto listArrives = [&]() {
        replies.clear();
        // With 150 records over 140 possible ids there are always duplicates. Times come from only
        // 50 values, so many chats tie, and about one in ten has no valid time. About one in four
        // is private.
        for (int n = 0; n < 150; ++n) {
            replies << Record{{"httpSid", QStringLiteral("c%1").arg(below(140))},
                              {"createdTime", below(10) ? QString::number(1000 + below(50)) : QStringLiteral("x")},
                              {"nick", phrase(2)},
                              {"supporter_nick", phrase(1)},
                              {"is_client", below(4) ? QStringLiteral("1") : QString()}};
        }
        // Handed over directly, without a request. Lines cached earlier stay valid for the new
        // list, so the map of plain texts is not cleared here either.
        panel->receivedChats(chatList(replies));
    };
    listArrives();
    QMap<QString, QStringList> plain;
    // Gives a chat up to three lines and notes their plain text for the reference. The chat need
    // not be in the present list: its lines then wait for a list that contains it.
    const auto arrive = [&](const QString& chat) {
        QList<Record> lines;
        QStringList texts;
        for (int i = below(4); i > 0; --i) {
            lines << Record{{"sent", "1000"},
                            {"text", QStringLiteral("<--!TXTS!-->%1 <b>%2</b><--!TXTE!-->").arg(phrase(3), phrase(2))}};
            // The reference takes the plain text from ChatLine, so both sides agree on what the
            // markup leaves and only the matching is under test.
            texts << KvoTovani::ChatLine(lines.last(), nullptr).extractPlain();
        }
        panel->receivedText(chat, QtUtils_makeQVariant(lines));
        plain.insert(chat, texts);
    };

    for (int step = 0; step < 120; ++step) {
        const QString chat = QStringLiteral("c%1").arg(below(140));
        // Three of the seven outcomes fall to the default, so texts arrive more often than
        // anything else happens and the cache fills up over the 120 steps.
        switch (below(7)) {
        case 0:
            panel->textError(chat);
            // An entry without lines, since a failed text is cached as empty.
            plain.insert(chat, {});
            break;
        case 1:
            if (panel->m_model->rowCount() > 0) {
                const QModelIndex row = panel->m_model->index(below(panel->m_model->rowCount()), 0);
                // The id is read from the row before activated() runs, which drops the cached
                // lines of that chat; the reference forgets them as well.
                plain.remove(row.data(Qt::UserRole).toString());
                panel->activated(row);
            }
            break;
        case 2:
            panel->m_showPrivate->setChecked(!panel->m_showPrivate->isChecked());
            break;
        case 3:
            // Another list, with the lines already cached.
            listArrives();
            break;
        default:
            arrive(chat);
            break;
        }
        const QString text = phrase(3);
        panel->refreshModel();
        search(text.toUtf8().constData());
        // Compared right after the search, without waiting: no step leaves work for a later turn
        // of the event loop. The message names the words and the step, enough to find the failure
        // again.
        ASSERT_EQ(ids(), scanChats(replies, plain, KvoTovani::chatSearchWords(text), panel->m_showPrivate->isChecked()))
            << "search: " << text.toStdString() << " at step " << step;
    }
}

// A reply of many lines, each with markup the bounds rewrite and distinct
// words; the last line alone holds "needle".
QList<Record> manyLines(int count)
{
    QList<Record> lines;
    for (int n = 0; n < count; ++n) {
        QString said = QStringLiteral("<b>line %1").arg(n);
        // Fills each line to at least 4,000 characters, so that 40 lines come to some 160,000.
        // Words such as "w3x17" carry the line's number and do not repeat between lines.
        for (int word = 0; said.size() < 4000; ++word)
            said += QStringLiteral(" w%1x%2").arg(n).arg(word);
        if (n == count - 1)
            said += QStringLiteral(" needle");
        lines << Record{{"sent", QString::number(100 + n)}, {"text", "<--!TXTS!-->" + said + "<--!TXTE!-->"}};
    }
    return lines;
}

// The cached lines of the chat, or "<none>" while they are not at hand.
QStringList cachedTexts(ChatHistoryWidget& panel, int connection, const char* chat)
{
    QList<Record> lines;
    if (!panel.getChatText(connection, QString::fromLatin1(chat), &lines, nullptr, nullptr))
        return {QStringLiteral("<none>")};
    QStringList texts;
    for (const Record& line : std::as_const(lines))
        texts << line.value("sent") + "|" + line.value("text");
    return texts;
}

// A reply of more lines than one turn of the event loop handles arrives in
// slices: cached only once every line is handled, in order, each line just
// as a reply of that line alone, handled at once, has it.
TEST_F(ChatHistory, ABigReplyIsHandledInSlicesAndEndsAsInOneGo)
{
    retrieveWith({chat("big", "1", "Ann"), chat("small", "2", "Bob")});
    const QList<Record> lines = manyLines(40);
    QStringList alone;
    // Makes the expected result with the panel itself, one line at a time under the id "one". Each
    // call replaces the lines of the one before, so every result holds a single line.
    for (int n = 0; n < lines.size(); ++n) {
        panel->receivedText(QStringLiteral("one"), QtUtils_makeQVariant(QList<Record>{lines.at(n)}));
        const QStringList one = cachedTexts(*panel, seam->id, "one");
        ASSERT_EQ(one.size(), 1) << "a line alone is handled at once";
        alone << one;
    }

    panel->receivedText(QStringLiteral("big"), QtUtils_makeQVariant(lines));
    // Read without returning to the event loop, so whatever the first slice did must not show:
    // half of a reply is never handed out.
    EXPECT_EQ(cachedTexts(*panel, seam->id, "big"), QStringList({"<none>"}));
    EXPECT_TRUE(panel->chatTextRunning(seam->id, QStringLiteral("big")));
    // A reply that arrives meanwhile waits for its turn.
    panel->receivedText(QStringLiteral("small"), QtUtils_makeQVariant(QList<Record>{lines.first()}));
    // A single line would be handled at once on an idle panel, as the loop above showed. Here it
    // has to queue behind the big reply.
    EXPECT_EQ(cachedTexts(*panel, seam->id, "small"), QStringList({"<none>"}));
    ASSERT_TRUE(waitFor([&] { return cachedTexts(*panel, seam->id, "big") != QStringList({"<none>"}); }));
    EXPECT_EQ(cachedTexts(*panel, seam->id, "big"), alone);
    ASSERT_TRUE(waitFor([&] { return !panel->chatTextRunning(seam->id, QStringLiteral("small")); }));
    EXPECT_EQ(cachedTexts(*panel, seam->id, "small"), alone.mid(0, 1));

    // The search reads the plain text of the last line too.
    search("needle");
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"big"}); })) << ids().join(' ').toStdString();
    // The texts were handed in directly and both chats are cached by now, so the search has
    // nothing to fetch.
    EXPECT_EQ(sentCount("?chat-text"), 0);
}

// What a retrieval keeps, its list and the lines of its chats, counts in the
// connection's ledger: lines past the budget are refused (cached empty), and
// the next retrieval gives the bytes back.
TEST_F(ChatHistory, ItsRepliesCountInTheConnectionsLedger)
{
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = seam->state->m_ledger;
    const qint64 before = ledger->held();
    KvoTovani::ProtocolLimits limits;
    // Counted from what is held already, so the room for this test is 12 MB whatever the
    // connection stored before.
    limits.storedBytes = before + 12'000'000;
    KvoTovani::setProtocolLimits(limits);
    // The limits apply to the whole program, not just to this connection. The guard puts the
    // defaults back even when an assertion leaves the test early.
    const auto restore = qScopeGuard([] { KvoTovani::setProtocolLimits({}); });
    retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob")});
    const qint64 listed = ledger->held();
    EXPECT_GT(listed, before);

    // Each chat's lines some 8 MB as counted: their HTML and their plain text.
    const QString said = QStringLiteral("<--!TXTS!-->%1<--!TXTE!-->").arg(QStringLiteral("word ").repeated(800));
    const QList<Record> lines(500, Record{{"sent", "1"}, {"text", said}});
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        panel->receivedText(name, QtUtils_makeQVariant(lines));
        ASSERT_TRUE(waitFor([&] { return !panel->chatTextRunning(seam->id, name); }));
    }
    EXPECT_EQ(cachedTexts(*panel, seam->id, "a").size(), lines.size());
    EXPECT_EQ(cachedTexts(*panel, seam->id, "b"), QStringList()) << "past the budget: cached empty";
    EXPECT_GT(ledger->held(), listed + 4'000'000);
    EXPECT_LE(ledger->held(), limits.storedBytes);

    // An empty list replaces the old one, so both the list and the lines of chat a have to be
    // given back. Equality with the first reading shows that not a byte stays booked.
    retrieveWith({});
    EXPECT_EQ(ledger->held(), before);
}

// What comes while a reply waits for its slices ends it: nothing of its
// rest reaches the caches afterwards.
TEST_F(ChatHistory, WhatComesWhileABigReplyIsHandledDropsItsRest)
{
    const QList<Record> lines = manyLines(40);
    const QList<Record> newer{{{"sent", "7"}, {"text", "newer"}}};
    struct Case {
        const char* name;
        // Run after the first slice and before the rest, in the same turn of the event loop.
        std::function<void(ChatHistoryWidget&)> meanwhile;
        QStringList cached;
        // Set when the event starts a retrieval, whose request the test then has to answer.
        bool retrieves = false;
    };
    const Case cases[] = {
        {"a newer reply of the chat",
         [&](ChatHistoryWidget& history) { history.receivedText(QStringLiteral("a"), QtUtils_makeQVariant(newer)); },
         {"7|newer"}},
        {"an error of the chat", [](ChatHistoryWidget& history) { history.textError(QStringLiteral("a")); }, {}},
        {"the chat opened again",
         [this](ChatHistoryWidget&) { panel->activated(panel->m_model->index(0, 0)); },
         {"<none>"}},
        {"a new retrieval", [](ChatHistoryWidget& history) { history.retrieve(); }, {"<none>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search("");
        retrieveWith({chat("a", "1", "Ann")});
        panel->receivedText(QStringLiteral("a"), QtUtils_makeQVariant(lines));
        // The precondition of every case: were the reply already finished here, the event would
        // come too late to test anything.
        ASSERT_TRUE(panel->chatTextRunning(seam->id, QStringLiteral("a")));
        c.meanwhile(*panel);
        ASSERT_TRUE(waitFor([&] { return !panel->chatTextRunning(seam->id, QStringLiteral("a")); }));
        // Leaves time for slices that might still be queued; the cache is read only after they had
        // their chance to write to it.
        settle();
        EXPECT_EQ(cachedTexts(*panel, seam->id, "a"), c.cached);
        // Without an answer the panel would stay disabled and the wait below would fail. The new
        // list contains chat a again, and its lines must still be missing.
        if (c.retrieves) {
            ASSERT_TRUE(waitFor([&] { return historyRequest() != nullptr; }));
            historyRequest()->emitData(chatList({chat("a", "1", "Ann")}));
        }
        ASSERT_TRUE(waitFor([&] { return panel->isEnabled(); }));
        settle();
        EXPECT_EQ(cachedTexts(*panel, seam->id, "a"), c.cached);
    }
}

// A download counts as running until its lines are cached: whoever waits
// for its end finds them at hand, the search waits for them, and nothing is
// asked twice.
TEST_F(ChatHistory, ADownloadRunsUntilItsSlicesAreHandled)
{
    retrieveWith({chat("a", "1", "Ann"), chat("b", "2", "Bob")});
    QLineEdit receiver;
    // Set before the connection to textChanged is made, so that only the clear() at the end of the
    // download triggers it.
    receiver.setText(QStringLiteral("waiting"));
    EXPECT_FALSE(panel->getChatText(seam->id, QStringLiteral("a"), nullptr, &receiver, "clear()"));
    QStringList atTheEnd;
    // Reads the cache at the very moment the receiver is told, not later: the lines have to be
    // there already when the slot runs.
    QObject::connect(&receiver, &QLineEdit::textChanged, [&] { atTheEnd = cachedTexts(*panel, seam->id, "a"); });
    const QList<Record> lines = manyLines(40);
    requests("?chat-text").first()->emitData(QtUtils_makeQVariant(lines));
    // The request has delivered its data, but the chat still counts as running because its slices
    // are not finished.
    EXPECT_TRUE(panel->chatTextRunning(seam->id, QStringLiteral("a")));

    search("needle");
    // Only chat b is asked for. The text of chat a is on its way, and the search waits for it
    // instead of requesting it again.
    ASSERT_TRUE(waitFor([&] { return requests("?chat-text").size() == 1; }));
    EXPECT_EQ(ids(), QStringList({"a", "b"})) << "nothing applied before the lines are at hand";
    requests("?chat-text").first()->emitData(QtUtils_makeQVariant(QList<Record>{}));
    ASSERT_TRUE(waitFor([&] { return ids() == QStringList({"a"}); })) << ids().join(' ').toStdString();
    ASSERT_TRUE(waitFor([&] { return receiver.text().isEmpty(); }));
    EXPECT_EQ(atTheEnd.size(), lines.size());
    EXPECT_EQ(sentCount("?chat-text"), 2);
}

// Closing the panel while a reply waits for its slices leaves nothing
// behind that runs on.
TEST_F(ChatHistory, ClosingWhileABigReplyIsHandled)
{
    retrieveWith({chat("a", "1", "Ann")});
    QLineEdit receiver;
    receiver.setText(QStringLiteral("waiting"));
    panel->getChatText(seam->id, QStringLiteral("a"), nullptr, &receiver, "clear()");
    // Guarded, because the test waits for the request to be deleted after the panel is gone.
    QPointer<Request> request = requests("?chat-text").first();
    request->emitData(QtUtils_makeQVariant(manyLines(40)));
    ASSERT_TRUE(panel->chatTextRunning(seam->id, QStringLiteral("a")));
    // The tester refers to the panel's model, so it has to go first here as it does in TearDown.
    tester.reset();
    panel.reset();
    // The receiver is still told of the end although the lines were never finished; otherwise it
    // would wait forever for a panel that no longer exists.
    ASSERT_TRUE(waitFor([&] { return receiver.text().isEmpty() && request.isNull(); }));
    // Lets the event loop run on, so that a slice left in the queue would run now, against the
    // destroyed panel, and not unnoticed after the test.
    settle();
}

}  // namespace
}  // namespace gui_test
