// Rows kept equal to a key list, watched by Qt's own model checker.
#include "core/qtutils_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A role apart from the display text, so the key in column 0 and the marker in column 1 can't be
// confused.
constexpr int key_role = Qt::UserRole + 1;

// Collects the model checker's complaints, which it reports as warnings.
class WarningCapture {
public:
    // The handler is global to the process. Captures must end in the reverse order of their
    // creation, or the wrong handler is put back.
    WarningCapture() { previous = qInstallMessageHandler(&keep); }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    // A copy would restore the previous handler a second time.
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    // Static because Qt takes a plain function as message handler, which has no object to store
    // into. The list outlives each capture, so a test clears it before use.
    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

private:
    // Debug and info messages are dropped, everything more serious is kept, and nothing is passed
    // on to the previous handler.
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings().append(message);
    }
    QtMessageHandler previous;
};

// Rows with their key under key_role in column 0 and a marker in column 1
// that fill overwrites, so untouched rows keep "old".
void setRows(QStandardItem* parent, const QList<int>& keys)
{
    for (const int key : keys) {
        auto* first = new QStandardItem;
        first->setData(key, key_role);
        parent->appendRow({first, new QStandardItem("old")});
    }
}

// One change of a key list. rows are the keys before the call and keys those wanted after it; the
// counts cover rows directly under the synchronized parent.
struct sync_case {
    const char* name;
    QList<int> rows;
    QList<int> keys;
    int fills;
    int removed_rows;
    int inserted_rows;
    std::vector<bool> untouched;  // per final row: still marked "old"
};

// Rows are compared with keys by position, and a moved key is not searched for. From 1, 2 to 0, 1,
// 2, row 0 holds 1 instead of 0 and row 1 holds 2 instead of 1, so both are replaced and a third
// is appended: 2 removed, 3 inserted, 3 filled. In every case the fills equal the inserted rows,
// as a kept row is not filled again.
const sync_case cases[] = {
    {"surplus_row_removed_alone", {1, 2, 3, 4}, {1, 2, 3}, 0, 1, 0, {true, true, true}},
    {"shifted_rows_replaced_then_appended", {1, 2}, {0, 1, 2}, 3, 2, 3, {false, false, false}},
    {"front_insert_replaces_every_row", {1, 2, 3}, {0, 1, 2, 3}, 4, 3, 4, {false, false, false, false}},
    {"unchanged_list_touches_nothing", {5, 6, 7}, {5, 6, 7}, 0, 0, 0, {true, true, true}},
    {"append_inserts_only_the_new_row", {5, 6}, {5, 6, 7}, 1, 0, 1, {true, true, false}},
    {"middle_change_replaces_that_row", {5, 6, 7}, {5, 9, 7}, 1, 1, 1, {true, false, true}},
    {"empty_list_removes_all", {1, 2}, {}, 0, 2, 0, {}},
    {"empty_model_filled", {}, {1, 2}, 2, 0, 2, {false, false}},
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const sync_case& c, std::ostream* out)
{
    *out << c.name;
}

class SynchronizeModel : public ::testing::TestWithParam<sync_case> {};

// Each case runs twice, at the top level and below a parent row, to show that the parent index is
// respected throughout.
TEST_P(SynchronizeModel, RowsFollowTheKeys)
{
    const sync_case& c = GetParam();
    for (const bool under_parent : {false, true}) {
        SCOPED_TRACE(under_parent ? "under a parent row" : "at the top level");
        QStandardItemModel model;
        model.setColumnCount(2);
        QStandardItem* parent = model.invisibleRootItem();
        if (under_parent) {
            parent = new QStandardItem("parent");
            model.appendRow({parent, new QStandardItem});
            // The model's column count covers the top level only. The parent row needs its own
            // second column for the marker.
            parent->setColumnCount(2);
        }
        // The starting rows go in before the checker and the counters are connected, so only the
        // changes made by synchronizeModel are counted.
        setRows(parent, c.rows);
        const QModelIndex parentIndex = under_parent ? parent->index() : QModelIndex();

        // Declared before the checker and hence destroyed after it, so the capture is active for
        // the checker's whole life.
        WarningCapture capture;
        WarningCapture::warnings().clear();
        // In warning mode the checker reports through Qt's messages, where the capture sees them,
        // and does not abort the program.
        const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        int removed = 0;
        int inserted = 0;
        // first and last are both included in the range, hence the + 1. Changes under another
        // parent add 0.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex& p, int first, int last) { removed += p == parentIndex ? last - first + 1 : 0; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex& p, int first, int last) { inserted += p == parentIndex ? last - first + 1 : 0; });
        int fills = 0;
        QtUtils::synchronizeModel(&model, c.keys, parentIndex, key_role,
                                  [&](QAbstractItemModel* m, const QModelIndex& index) {
                                      ++fills;
                                      m->setData(index.siblingAtColumn(1), "new");
                                  });

        EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::warnings().join('\n').toStdString();
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(removed, c.removed_rows);
        EXPECT_EQ(inserted, c.inserted_rows);
        // An ASSERT, because the loop below uses every row and a wrong count would make it read
        // rows that do not exist.
        ASSERT_EQ(model.rowCount(parentIndex), c.keys.size());
        for (int row = 0; row < c.keys.size(); ++row) {
            EXPECT_EQ(model.index(row, 0, parentIndex).data(key_role).toInt(), c.keys[row]) << row;
            EXPECT_EQ(model.index(row, 1, parentIndex).data().toString() == "old", c.untouched[size_t(row)]) << row;
        }
    }
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SynchronizeModel, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SynchronizeModelStrings, ColumnlessParentGetsAColumnAndNullFillIsAllowed)
{
    QStandardItemModel model;
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A fresh model has no columns, and a row without a column could not hold its key. The null
    // fill means the key is all that gets written.
    QtUtils::synchronizeModel(&model, QList<QString>{"b", "a"}, QModelIndex(), Qt::DisplayRole, nullptr);
    EXPECT_EQ(model.columnCount(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "b");
    EXPECT_EQ(model.index(1, 0).data().toString(), "a");

    // An unconvertible value counts as a different key.
    model.setData(model.index(0, 0), QVariant(), Qt::DisplayRole);
    int fills = 0;
    // Only row 0 lost its key, so it alone is replaced and filled; row 1 still matches "a".
    QtUtils::synchronizeModel(&model, QList<QString>{"b", "a"}, QModelIndex(), Qt::DisplayRole,
                              [&](QAbstractItemModel*, const QModelIndex&) { ++fills; });
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "b");
}

}  // namespace
