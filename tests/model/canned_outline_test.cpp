// The canned panel's outline: the lines an outline follows a few changes
// to are the lines of a new outline made by the search, for any changes;
// many changes at once, a query with terms or another set are left to a new
// outline.
#include "canned_fixture.h"

#include "model/tovani_canned_outline.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <random>

namespace {

using KvoTovani::CannedOutline;
using KvoTovani::CannedSet;

QStringList describe(const CannedOutline& outline)
{
    QStringList lines;
    for (const CannedOutline::Line& line : outline.lines()) {
        lines << QStringLiteral("%1%2 %3 %4 %5")
                     .arg(line.gapBefore ? QStringLiteral("gap ") : QString(),
                          line.isHeader ? QStringLiteral("header") : QStringLiteral("response"), line.path, line.id,
                          line.record.value(QStringLiteral("text")));
    }
    return lines;
}

TEST(CannedOutline, FollowingChangesGivesTheLinesOfANewOutline)
{
    const QStringList texts{"Hello", "hello", "Price list", "Bye", "", "Zebra"};
    const QStringList categories{"", "sales", "sales:intro", "support", ":a:", "a"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](const QStringList& from) {
            return from.at(static_cast<qsizetype>(random() % static_cast<unsigned>(from.size())));
        };
        CannedSet canned = canned_test::fixture();
        CannedOutline outline(&canned, QString());
        for (int step = 0; step < 60; ++step) {
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int change = 0; change < changes; ++change) {
                const QString id = QStringLiteral("id%1").arg(random() % 12);
                if (random() % 4 == 0)
                    canned.remove(id);
                else
                    canned.insert(id, canned_test::record(pick(texts), pick(categories), QStringLiteral("kw")));
            }
            ASSERT_TRUE(outline.follow(&canned)) << "seed " << seed << " step " << step;
            ASSERT_EQ(describe(outline), describe(CannedOutline(&canned, QString())))
                << "seed " << seed << " step " << step;
        }
    }
}

TEST(CannedOutline, ManyChangesAQueryWithTermsOrAnotherSetAreLeftToANewOutline)
{
    CannedSet canned = canned_test::fixture();
    CannedOutline terms(&canned, QStringLiteral("price"));
    canned.remove(QStringLiteral("b"));
    EXPECT_FALSE(terms.follow(&canned));

    CannedOutline all(&canned, QStringLiteral("sortby=text"));
    EXPECT_TRUE(all.follow(&canned));
    for (size_t each = 0; each <= CannedOutline::maxFollowed; ++each)
        canned.insert(QStringLiteral("new%1").arg(each), canned_test::record(QStringLiteral("x"), {}, {}));
    const QStringList before = describe(all);
    EXPECT_FALSE(all.follow(&canned));
    EXPECT_EQ(describe(all), before);
    EXPECT_FALSE(CannedOutline().follow(&canned));

    // Another set, or one cleared since, is not the set the lines came from.
    CannedOutline fresh(&canned, QString());
    const CannedSet other = canned_test::fixture();
    EXPECT_FALSE(fresh.follow(&other));
    canned.clear();
    EXPECT_FALSE(fresh.follow(&canned));
}

}  // namespace
