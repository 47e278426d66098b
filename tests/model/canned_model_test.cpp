// The completion list of canned texts under Qt's own model checker, through
// searches that grow, shrink and empty it while a view's current row sits
// past the new end.
#include "canned_fixture.h"
#include "model/tovani_canned_search_model.h"
#include "model_fixture.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using KvoTovani::CannedSearch;
using KvoTovani::CannedSearchModel;

// Member order matters here: the model's lookup lambda reads records and hasModel through this, so
// both are declared before the model, constructed first and destroyed last. The tester comes after
// the model it watches for the same reason.
class CannedModel : public ::testing::Test {
protected:
    CannedModel()
    {
        // Zero padding makes text order equal number order and lets a few digits pick a known
        // number of rows: "042" hits one text, while "00" hits text 000 to text 009, which is ten.
        for (int i = 0; i < 100; ++i)
            records.insert(
                QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')),
                canned_test::record(QStringLiteral("text %1").arg(i, 3, 10, QLatin1Char('0')), QString(), QString()));
    }

    QStringList texts() const
    {
        // Reads go through rowCount(), index() and data() with the default display role, as a view
        // would do it, so the result shows what the model serves and not what it stores.
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.data(model.index(row, 0)).toString();
        return out;
    }

    KvoTovani::CannedSet records;
    // Clearing this makes the lookup return null on its next call, which is how a test takes the
    // set away without touching the model.
    bool hasModel = true;
    // The number 7 is an arbitrary connection id; the lambda checks that the model hands back the
    // same id it was built with.
    CannedSearchModel model{nullptr, 7, [this](int id) {
                                EXPECT_EQ(id, 7);
                                return hasModel ? &records : nullptr;
                            }};
    // In fatal mode a breach of the item model rules aborts the whole test program, so a broken
    // reset can show up as an abort and not as a failed expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(CannedModel, RowsFollowTheSearchesInsideResets)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

    model.update(QString(), CannedSearch::SortBy::Text, {});
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(texts().first(), QStringLiteral("text 000"));

    model.update(QStringLiteral("042"), CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning});
    EXPECT_EQ(texts(), QStringList{QStringLiteral("text 042")});

    // With r042 gone the same query has no hit, which takes the list from one row to none; the
    // next search then grows it from empty.
    records.remove(QStringLiteral("r042"));
    model.update(QStringLiteral("042"), CannedSearch::SortBy::Score, {});
    EXPECT_EQ(model.rowCount(), 0);

    model.update(QStringLiteral("text"), CannedSearch::SortBy::Score, {});
    EXPECT_EQ(model.rowCount(), 99);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);

    // Four updates and one clear make five resets. An update that reported its change as a layout
    // change, or not at all, would break one of these two counts.
    EXPECT_EQ(resets.count(), 5);
    EXPECT_EQ(layouts.count(), 0);
}

TEST_F(CannedModel, ShrinkLeavesNoCurrentRowPastTheEnd)
{
    QItemSelectionModel selection(&model);
    model.update(QString(), CannedSearch::SortBy::Text, {});
    // This is a plain index, not a persistent one, so the reset does not touch it: it still says
    // row 50 when it is read at the end of the test.
    const QModelIndex fifty = model.index(50, 0);
    selection.setCurrentIndex(fifty, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(selection.currentIndex().row(), 50);

    // Shrinks the list from 100 rows to ten, so the selected row 50 no longer exists. The
    // selection model drops its current index and selection when the model signals a reset.
    model.update(QStringLiteral("00"), CannedSearch::SortBy::Score, {});
    ASSERT_EQ(model.rowCount(), 10);
    EXPECT_FALSE(selection.currentIndex().isValid());
    EXPECT_TRUE(selection.selectedIndexes().isEmpty());
    // A view holding on to the old index reads nothing rather than past the end.
    EXPECT_FALSE(model.data(fifty).isValid());
}

TEST_F(CannedModel, DisplayRoleOnlyAndNoChildren)
{
    model.update(QStringLiteral("007"), CannedSearch::SortBy::Score, {});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex row = model.index(0, 0);
    EXPECT_EQ(model.data(row), QVariant(QStringLiteral("text 007")));
    EXPECT_FALSE(model.data(row, Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(row, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    // A list row has no children, so a valid parent must give zero rows; otherwise a tree view
    // would descend without end.
    EXPECT_EQ(model.rowCount(row), 0);
}

TEST_F(CannedModel, ConnectionWithoutModelEmptiesTheList)
{
    model.update(QString(), CannedSearch::SortBy::Text, {});
    ASSERT_EQ(model.rowCount(), 100);
    hasModel = false;
    // The query is the one that gave 100 rows above, so the empty list can come from nothing but
    // the missing set.
    model.update(QString(), CannedSearch::SortBy::Text, {});
    EXPECT_EQ(model.rowCount(), 0);
}

// The rows are put in order only when read, over the responses as they were
// at the update: they and their explanations are those of the search, and a
// later change of the set leaves them as they are.
TEST_F(CannedModel, RowsAreTheSearchsResultsAndOutliveChangesOfTheSet)
{
    // The remainders produce many ties: k0 and k12, for example, share both text and category. The
    // order among such rows then depends on the later sorting rules, which the comparison below
    // covers too.
    for (int i = 0; i < 30; ++i)
        records.insert(QStringLiteral("k%1").arg(i),
                       canned_test::record(QStringLiteral("Price %1 text").arg(i % 4),
                                           QStringLiteral("sales:x%1").arg(i % 3),
                                           QStringLiteral("price;text%1").arg(i % 5)));
    for (const QString& query : {QStringLiteral("text"), QStringLiteral("pri 1"), QStringLiteral("kw=text sortby=text"),
                                 QStringLiteral("cat=sales x2"), QString()}) {
        model.update(query, CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning});
        // A separate search over the same, still unchanged set gives the expected rows and
        // explanations, so the test holds no scores of its own.
        QList<CannedSearch::Result> results;
        CannedSearch(query, CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning}).search(results, &records);
        QStringList expected;
        QStringList explanations;
        for (const auto& result : results) {
            expected << KvoTovani::cannedText(result.record);
            explanations << result.explanation;
        }
        const KvoTovani::CannedSet before = records;
        // One removal, one replacement and one insertion, all made between the update and the
        // reading of the rows. Rows looked up in the live set would lose k3, show "changed" or
        // gain "text price".
        records.remove(QStringLiteral("k3"));
        records.insert(QStringLiteral("k4"), canned_test::record(QStringLiteral("changed"), QString(), QString()));
        records.insert(QStringLiteral("new"), canned_test::record(QStringLiteral("text price"), QString(), QString()));
        EXPECT_EQ(texts(), expected) << query.toStdString();
        model_test::RecordingInspect inspect;
        model.qtutils_vdb_inspect(&inspect);
        EXPECT_EQ(inspect.names(), QStringList{explanations.join(QStringLiteral("\n\n"))}) << query.toStdString();
        // Restores the set so that the next query starts from the same 130 responses.
        records = before;
    }
}

// Searching again follows the set as it is now, with the last update's query
// and order; after a clear there is nothing to search again.
TEST_F(CannedModel, SearchingAgainFollowsTheSet)
{
    model.searchAgain();
    EXPECT_EQ(model.rowCount(), 0) << "no search yet";

    model.update(QStringLiteral("00"), CannedSearch::SortBy::Score, {});
    ASSERT_EQ(texts().size(), 10);
    // The hit count stays at ten on purpose: removing r003 leaves nine, the new text of r005 still
    // contains "00", and "text 200" adds one. The size alone therefore proves nothing, and the
    // texts are checked one by one.
    records.remove(QStringLiteral("r003"));
    records.insert(QStringLiteral("r005"),
                   canned_test::record(QStringLiteral("text 005 changed"), QString(), QString()));
    records.insert(QStringLiteral("r200"), canned_test::record(QStringLiteral("text 200"), QString(), QString()));
    EXPECT_TRUE(texts().contains(QStringLiteral("text 003"))) << "the rows wait for the next search";
    // Created after the first update, so it counts just the reset of the repeated search.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.searchAgain();
    EXPECT_EQ(resets.count(), 1);
    const QStringList again = texts();
    EXPECT_EQ(again.size(), 10);
    EXPECT_FALSE(again.contains(QStringLiteral("text 003")));
    EXPECT_TRUE(again.contains(QStringLiteral("text 005 changed")));
    EXPECT_TRUE(again.contains(QStringLiteral("text 200")));

    hasModel = false;
    model.searchAgain();
    EXPECT_EQ(model.rowCount(), 0) << "the connection lost its model";

    // The set is available again before the clear, so the empty list below shows that clear() also
    // forgets the query and does not merely drop the rows.
    hasModel = true;
    model.clear();
    model.searchAgain();
    EXPECT_EQ(model.rowCount(), 0) << "cleared";
}

TEST_F(CannedModel, InspectorShowsTheExplanations)
{
    model.update(QStringLiteral("007"), CannedSearch::SortBy::Score, {});
    model_test::RecordingInspect inspect;
    model.qtutils_vdb_inspect(&inspect);
    ASSERT_EQ(inspect.names().size(), 1);
    // The newline belongs to the check: without it a total such as 900 would pass as well.
    EXPECT_TRUE(inspect.names().first().startsWith(QStringLiteral("SUM=90\n")));
}

}  // namespace
