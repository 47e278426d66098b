// The client and supporter lists refreshed after server commands: each
// change, dispatched as the server sends it, leaves both lists with exactly
// the rows, texts, marks and keys that a list built afresh shows, while a
// model tester watches every row change the refresh announces.
#include "list_fixture.h"

#include "app/tovani_client_list_model.h"
#include "app/tovani_user_list_model.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtTest/QAbstractItemModelTester>

#include <memory>
#include <tuple>

namespace gui_test {
namespace {

using Display = KvoTovani::UserListModel::Display;

// One row of the table below. The name becomes part of the test's name through caseName, and lines
// is handed to feed as a single batch, which may hold several commands one after another. annStays
// defaults to true, so only a change that takes Ann's row away or renames her has to spell it out.
struct Change {
    const char* name;
    QStringList lines;
    // Supporter Ann's row is left alone, so a view's selection of it stays.
    bool annStays = true;
};

// Every row of every column under parent, depth first: the roles a view
// shows (the icon by its cache key) and the key roles.
QStringList dumpAll(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList lines;
    // The default, invalid parent stands for the root, so the first call lists the top-level rows.
    // The recursion ends at a row without children, where rowCount gives 0.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            // Row and column lead each cell, so a row with the right content in the wrong place
            // still makes a difference between two dumps.
            QStringList cell{QString::number(row),
                             QString::number(column),
                             index.data().toString(),
                             QString::number(index.data(Qt::DecorationRole).value<QIcon>().cacheKey()),
                             index.data(Qt::FontRole).value<QFont>().toString(),
                             index.data(Qt::ForegroundRole).value<QColor>().name()};
            // A role the model has no value for gives an empty text, so each cell keeps its eleven
            // fields and the dumps compare line by line.
            for (int role = 32; role <= 36; ++role)
                cell << index.data(role).toString();
            // The mark tells a child's cell from a top-level one, which could otherwise read the
            // same. It does not count levels: a grandchild gets a single "> " too.
            lines << QString(parent.isValid() ? QStringLiteral("> ") : QString()) + cell.join(QLatin1Char('|'));
        }
        // Children are looked up under column 0 only, the usual place for them in a Qt tree model,
        // so they follow their row's cells once and not once per column.
        lines << dumpAll(model, model.index(row, 0, parent));
    }
    return lines;
}

// The model tester's complaints. The lists answer flags for the invalid
// index too (a property of their base, which the tester questions), so that
// one complaint is not kept.
QStringList g_complaints;

// A Qt message handler is a plain function pointer and can capture nothing, which is why the
// complaints go to a variable at namespace level. While it is installed, other messages are
// dropped and not printed.
void keepComplaint(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("FAIL!")) &&
        !text.contains(QLatin1String("ItemIsDropEnabled")))
        g_complaints << text;
}

// The parameter pairs a change with the number of connections, 1 or 2. The connections are filled
// alike and use the same client and supporter ids, so a change sent to the first one must not be
// mistaken for one in the second.
class ListRefresh : public GuiTest, public ::testing::WithParamInterface<std::tuple<Change, int>> {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        for (int made = 0; made < std::get<1>(GetParam()); ++made) {
            auto& seam = addConnection(QStringLiteral("host%1").arg(made + 1));
            addSupporter(seam, QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("busy"),
                         {QStringLiteral("f1")});
            addSupporter(seam, QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("available"));
            seam.state->filter_names[QStringLiteral("f1")] = QStringLiteral("Sales");
            addClient(seam, QStringLiteral("x"), QStringLiteral("Xavier"), QStringLiteral("c1"), QStringLiteral("bob"));
            addClient(seam, QStringLiteral("w"), QStringLiteral("Wanda"), QStringLiteral("c2"), QStringLiteral("ann"));
            // Bob joins Ann in c2, so that chat has two supporters, while c1 has Bob alone and the
            // clients y and z are in no chat.
            seam.state->user_chats.addChat(QStringLiteral("bob"), QStringLiteral("c2"));
            addClient(seam, QStringLiteral("y"), QStringLiteral("Yvonne"), QString());
            addClient(seam, QStringLiteral("z"), QStringLiteral("Zoe"), QString());
            // The first connection's clients x, w, y and z start at 100, 200, 300 and 400, the
            // second's at 101, 201, 301 and 401. No two are equal, and the gaps leave room for the
            // changes: 250 falls between w and y, and 900 puts y behind z.
            int start = 100 + made;
            for (const char* client : {"x", "w", "y", "z"}) {
                seam.state->clients[QString::fromLatin1(client)][QStringLiteral("start-time")] = QString::number(start);
                start += 100;
            }
            seam.state->mychats.insert(QStringLiteral("c1"));
            seam.state->was_client_chat.insert(QStringLiteral("c1"));
        }
    }

    // Dispatches the lines as one batch from the first connection's server.
    void feed(const QStringList& lines) { gui_test::feedBatch(seams.front()->id, lines); }
};

TEST_P(ListRefresh, GivesTheRowsOfAFreshList)
{
    KvoTovani::ClientListModel clients(nullptr);
    KvoTovani::UserListModel flat(nullptr, Display::Flat);
    KvoTovani::UserListModel filters(nullptr, Display::Filters);
    // The lists need their old rows before the batch arrives, since the test is about the step
    // refresh() makes from old rows to new ones and not about a first fill.
    flat.rebuild();
    filters.rebuild();
    // The list of complaints outlives a test, so what an earlier case left must go before this one
    // records.
    g_complaints.clear();
    // Installed before the testers are made, because a tester already checks its model in its
    // constructor and, in Warning mode, reports through the message handler.
    const QtMessageHandler previous = qInstallMessageHandler(keepComplaint);
    QAbstractItemModelTester clientsTester(&clients, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester flatTester(&flat, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester filtersTester(&filters, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A selected row that the change leaves alone keeps its selection.
    const QPersistentModelIndex ann = flat.match(flat.index(0, 0), Qt::DisplayRole, QStringLiteral("Ann"), 1,
                                                 Qt::MatchStartsWith | Qt::MatchRecursive)
                                          .value(0);

    feed(std::get<0>(GetParam()).lines);
    clients.refresh();
    flat.refresh();
    filters.refresh();
    // Put back before the comparisons, so that messages from here on reach the usual handler
    // again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_complaints, QStringList());

    KvoTovani::ClientListModel freshClients(nullptr);
    KvoTovani::UserListModel freshFlat(nullptr, Display::Flat);
    KvoTovani::UserListModel freshFilters(nullptr, Display::Filters);
    freshFlat.rebuild();
    freshFilters.rebuild();
    // Icons are compared by cache key, which is equal for copies of one icon but not for two icons
    // drawn alike. Both lists must therefore get their icons from a shared source.
    EXPECT_EQ(dumpAll(clients), dumpAll(freshClients)) << dumpAll(clients).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpAll(flat), dumpAll(freshFlat)) << dumpAll(flat).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dumpAll(filters), dumpAll(freshFilters)) << dumpAll(filters).join(QLatin1Char('\n')).toStdString();
    if (std::get<0>(GetParam()).annStays) {
        EXPECT_TRUE(ann.isValid());
    }
}

// Each batch is a flat list in which one command follows the other. SeveralAtOnce is the hardest:
// z leaves and returns with start time 50, ahead of x at 100, Ann becomes Anna, and y waits for
// Anna, all to be taken in by one refresh.
const Change changes[] = {
    {"ClientArrivesInTheMiddle",
     {"!client-data", "v", "nick", "Vera", "start-time", "250", "location", "https://shop.test/", ""}},
    {"ClientArrivesFirst", {"!client-data", "a", "nick", "Abe", "start-time", "1", ""}},
    {"ClientArrivesInAChat", {"!client-data", "b", "nick", "Bea", "chatsid", "c2", "start-time", "600", ""}},
    {"ClientLeaves", {"!client-gone", "y"}},
    {"ClientInAChatLeaves", {"!client-gone", "x"}},
    {"ClientsStartTimeMovesIt", {"!client-data-update", "y", "start-time", "900"}},
    {"ClientRenamedInAChat", {"!client-data-update", "x", "nick", "Albert"}},
    {"WaitingListChanges", {"!waiting-for", "y", "Bob", "Ann", ""}},
    {"NoSupporterMark", {"!no-supporter-for", "z", "1"}},
    {"ChatTakenByMe",
     {"!client-data-update", "y", "chatsid", "c3", "!domain-user-chats", "me", "c3", "", "!chat-supporter", "c1",
      "me"}},
    {"ClientMovesToAnotherChat", {"!client-data-update", "w", "chatsid", "c1"}},
    {"NewTextInAChat", {"!chat-line", "c1", "hello", "1700000000", "x", "0"}},
    {"SupporterStatus", {"!domain-user", "bob", "nick", "Bob", "status", "available", ""}},
    {"SupporterRenamedSortsElsewhere", {"!domain-user", "bob", "nick", "Zed", "status", "busy", ""}},
    {"SupporterArrives", {"!domain-user", "kim", "nick", "Kim", "status", "available", ""}},
    {"SupporterAnnLeaves", {"!domain-user-gone", "ann"}, false},
    {"SupporterFilters", {"!domain-user-filters", "ann", "f1", ""}},
    {"SupporterLeavesAChat", {"!domain-user-chats", "bob", "c1", ""}},
    {"FilterNamesChangeEverything", {"!filter-names", "f1", "Support", ""}},
    {"ClearEverything", {"!clear", "me", "", "1", "1"}, false},
    {"SeveralAtOnce",
     {"!client-gone", "z",    "!client-data", "z",      "nick", "Zoe", "start-time",   "50", "",     "!domain-user",
      "ann",          "nick", "Anna",         "status", "busy", "",    "!waiting-for", "y",  "Anna", ""},
     false},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<Change, int>>& info)
{
    // GoogleTest wants unique names of letters, digits and underscores. ClientLeaves stays as it
    // is for one connection and becomes ClientLeavesTwoConnections for two.
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 1 ? "" : "TwoConnections");
}

INSTANTIATE_TEST_SUITE_P(Changes, ListRefresh,
                         ::testing::Combine(::testing::ValuesIn(changes), ::testing::Values(1, 2)), caseName);

}  // namespace
}  // namespace gui_test
