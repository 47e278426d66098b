// The canned panel's outline: the lines of every response, read from the
// order the set keeps through any changes, are the search's hits grouped
// by category path; such an outline is read only while its set is
// unchanged, and one of a query with terms keeps its lines.
#include "canned_fixture.h"

#include "model/tovani_canned_outline.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

namespace {

using KvoTovani::CannedOutline;
using KvoTovani::CannedSearch;
using KvoTovani::CannedSet;

QString describeLine(const CannedOutline::Line& line)
{
    return QStringLiteral("%1%2 %3 %4 %5")
        .arg(line.gapBefore ? QStringLiteral("gap ") : QString(),
             line.isHeader ? QStringLiteral("header") : QStringLiteral("response"), line.path, line.id,
             line.record.value(QStringLiteral("text")));
}

QStringList describe(const CannedOutline& outline)
{
    QStringList lines;
    for (size_t line = 0; line < outline.size(); ++line)
        lines << describeLine(outline.line(line));
    return lines;
}

// The lines as the search orders its hits, grouped by path in path order.
QStringList searched(const CannedSet& canned, const QString& query)
{
    QList<CannedSearch::Result> results;
    CannedSearch(query, CannedSearch::SortBy::Score, {}).search(results, &canned);
    QMap<QString, QStringList> groups;
    for (const CannedSearch::Result& result : results) {
        const QString path = KvoTovani::cannedCategory(result.record).join(QLatin1Char(':'));
        groups[path] << describeLine({false, false, path, result.id, result.record});
    }
    QStringList lines;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (!group.key().isEmpty())
            lines << describeLine({true, !lines.isEmpty(), group.key(), {}, {}});
        lines << group.value();
    }
    return lines;
}

TEST(CannedOutline, TheLinesOfEveryResponseAreTheSearchsHitsGroupedAfterAnyChanges)
{
    const QStringList texts{"Hello", "hello", "Price list", "Bye", "", "Zebra", "Ärger", "a"};
    const QStringList categories{"", "sales", "sales:intro", "support", ":a:", "a", "b:c"};
    // A few responses changed one at a time, and thousands in runs of
    // hundreds, which the set's order keeps in more than one run.
    struct Case {
        int ids;
        int steps;
        int changesPerStep;
        unsigned seeds;
    };
    for (const Case& each : {Case{12, 60, 3, 4}, Case{2000, 4, 800, 1}}) {
        for (unsigned seed = 1; seed <= each.seeds; ++seed) {
            std::mt19937 random(seed);
            const auto pick = [&random](const QStringList& from) {
                return from.at(static_cast<qsizetype>(random() % static_cast<unsigned>(from.size())));
            };
            CannedSet canned = canned_test::fixture();
            for (int step = 0; step < each.steps; ++step) {
                const int changes = 1 + static_cast<int>(random() % static_cast<unsigned>(each.changesPerStep));
                for (int change = 0; change < changes; ++change) {
                    const QString id = QStringLiteral("id%1").arg(random() % static_cast<unsigned>(each.ids));
                    if (random() % 4 == 0)
                        canned.remove(id);
                    else
                        canned.insert(id, canned_test::record(pick(texts), pick(categories), QStringLiteral("kw")));
                }
                for (const QString& query : {QString(), QStringLiteral("sortby=text")}) {
                    ASSERT_EQ(describe(CannedOutline(&canned, query)), searched(canned, query))
                        << each.ids << " ids, seed " << seed << " step " << step;
                }
            }
        }
    }
}

TEST(CannedOutline, EveryResponseIsReadOnlyFromItsSetUnchangedAndHitsKeepTheirLines)
{
    CannedSet canned = canned_test::fixture();
    const CannedOutline all(&canned, QString());
    const CannedOutline terms(&canned, QStringLiteral("price"));
    const QStringList hits = describe(terms);
    EXPECT_EQ(hits, searched(canned, QStringLiteral("price")));
    EXPECT_TRUE(all.canRead(&canned));

    canned.remove(QStringLiteral("b"));
    EXPECT_FALSE(all.canRead(&canned));
    EXPECT_TRUE(terms.canRead(&canned));
    EXPECT_EQ(describe(terms), hits);

    const CannedOutline fresh(&canned, QString());
    EXPECT_TRUE(fresh.canRead(&canned));
    const CannedSet other = canned_test::fixture();
    EXPECT_FALSE(fresh.canRead(&other));
    EXPECT_FALSE(fresh.canRead(nullptr));
    canned.clear();
    EXPECT_FALSE(fresh.canRead(&canned));
    EXPECT_TRUE(CannedOutline(&canned, QString()).isEmpty());
    EXPECT_TRUE(CannedOutline(nullptr, QString()).isEmpty());
}

}  // namespace
