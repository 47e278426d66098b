// The canned search reads the records of the program's registry by
// connection id: a connection on the seam with records set by the test, and
// an id without a model.
#include "seam.h"

#include "model/tovani_canned_search.h"
#include "model/tovani_canned_search_model.h"

#include <gtest/gtest.h>

namespace {

using KvoTovani::CannedSearch;

// Checks that the canned search, the keyword and category lists and the search model find their
// records through a connection id alone. SetUp puts one record into the state of a connection on
// the shared registry from connections(), because the tested calls take an id and no registry. One
// test passes that connection's id, the other an id without a connection.
class CannedRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        seam = std::make_unique<connections_test::SeamConnection>(*KvoTovani::connections(), 41);
        KvoTovani::CannedRecord record;
        record[QStringLiteral("text")] = QStringLiteral("Our price list");
        record[QStringLiteral("category")] = QStringLiteral("sales:intro");
        record[QStringLiteral("keyword")] = QStringLiteral("price;benefit");
        seam->state->canned.insert(QStringLiteral("1"), record);
    }

    void TearDown() override
    {
        // The shared registry outlives the fixture, so a connection left in it would still be
        // there for later tests.
        KvoTovani::connections()->removeConnection(seam->id);
        connections_test::settle();
        connections_test::clearSettings();
    }

    std::unique_ptr<connections_test::SeamConnection> seam;
};

TEST_F(CannedRegistry, SearchesTheModelOfTheConnection)
{
    QList<CannedSearch::Result> results;
    CannedSearch(QStringLiteral("price")).search(results, seam->id);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().id, QStringLiteral("1"));
    EXPECT_EQ(results.first().score, 250);

    // The keyword field is split at the semicolon and its unsplit value is listed too, so
    // "price;benefit" yields three sorted entries.
    EXPECT_EQ(KvoTovani::cannedKeywords(seam->id),
              (QStringList{QStringLiteral("benefit"), QStringLiteral("price"), QStringLiteral("price;benefit")}));
    // A category with a colon also lists the part before it: "sales:intro" adds "sales".
    EXPECT_EQ(KvoTovani::cannedCategories(seam->id),
              (QStringList{QStringLiteral("sales"), QStringLiteral("sales:intro")}));

    KvoTovani::CannedSearchModel model(nullptr, seam->id);
    model.update(QStringLiteral("pri"), CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(QStringLiteral("Our price list")));
}

TEST_F(CannedRegistry, IdWithoutModelGivesNothing)
{
    const int missing = seam->id + 100;
    QList<CannedSearch::Result> results;
    CannedSearch().search(results, missing);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(KvoTovani::cannedKeywords(missing).isEmpty());
    EXPECT_TRUE(KvoTovani::cannedCategories(missing).isEmpty());

    KvoTovani::CannedSearchModel model(nullptr, missing);
    model.update(QString(), CannedSearch::SortBy::Text, {});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
