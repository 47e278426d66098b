// The canned query language on hostile query lines. Any text gives a query;
// its text form parses back to the same terms, sort and boosts and prints
// the same again; the human form and the search over a small set of
// responses run on every query. The search keeps only known responses, in
// the query's own order, and a query without terms keeps every response
// with score 0. The indexed search gives exactly the results of scoring
// every response (the reference scan of the test kit), also over a response
// made of the query line itself, which is added to the set and removed
// again on each run, and the completion rows read from the last are the
// search's rows. The first byte picks where the sort and boosts start.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_search.h"
#include "model/tovani_canned_set.h"
#include "support/canned_search_oracle.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using KvoTovani::CannedSearch;

KvoTovani::CannedRecord record(const char* text, const char* category, const char* keyword)
{
    KvoTovani::CannedRecord r;
    if (text)
        r[QStringLiteral("text")] = QString::fromUtf8(text);
    if (category)
        r[QStringLiteral("category")] = QString::fromUtf8(category);
    if (keyword)
        r[QStringLiteral("keyword")] = QString::fromUtf8(keyword);
    return r;
}

// Ties in lower-cased text, missing fields, a category that only begins like
// another, non-ASCII words, quotes and "=" inside values.
KvoTovani::CannedSet& responses()
{
    static KvoTovani::CannedSet records = [] {
        KvoTovani::CannedSet r;
        r.insert(QStringLiteral("a1"), record("Our price list", "sales:intro", "price;benefit"));
        r.insert(QStringLiteral("a2"), record("Our Price List", nullptr, nullptr));
        r.insert(QStringLiteral("b"), record("Prices went up", "sales", nullptr));
        r.insert(QStringLiteral("c"),
                 record("M\xc3\xbcller Stra\xc3\x9f"
                        "e",
                        "support:general", "hello world;greeting"));
        r.insert(QStringLiteral("d"), record("Hello, world!", "salesforce", nullptr));
        r.insert(QStringLiteral("e"), record(nullptr, ":::", ";;"));
        r.insert(QStringLiteral("f"), record("say \"a=b\" twice", "q\"uote:x=y", "a=b;\""));
        r.insert(QStringLiteral("g"),
                 record("\xc4\xb0stanbul \xe2\x84\xaa"
                        "elvin \xc5\xbf"
                        "un \xf0\x90\x90\x80 \xf0\x9f\x98\x80",
                        "\xc3\x85ngstr\xc3\xb6m", "\xce\xa3\xcf\x82"));
        return r;
    }();
    return records;
}

bool sameResults(const QList<CannedSearch::Result>& a, const QList<CannedSearch::Result>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.score == y.score && x.explanation == y.explanation && x.record == y.record;
    });
}

bool sameQuery(const CannedSearch& a, const CannedSearch& b)
{
    return a.match() == b.match() && a.sortBy() == b.sortBy() && a.boosts() == b.boosts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    const uint8_t start = in.byte();
    const auto sortBy = (start & 1) != 0 ? CannedSearch::SortBy::Score : CannedSearch::SortBy::Text;
    QSet<CannedSearch::Boost> boosts;
    if ((start & 2) != 0)
        boosts.insert(CannedSearch::Boost::Beginning);

    const QString line = QString::fromStdString(in.rest());
    const CannedSearch query(line, sortBy, boosts);
    const QString printed = query.toString(false);
    const CannedSearch again(printed);
    fuzz::expect(sameQuery(query, again), "the text form does not parse back to the same query");
    fuzz::expect(again.toString(false) == printed, "the text form does not print back the same");
    static_cast<void>(query.toString(true));

    KvoTovani::CannedSet& set = responses();
    const QString own = QStringLiteral("own");
    set.insert(own,
               {{QStringLiteral("text"), line}, {QStringLiteral("keyword"), line}, {QStringLiteral("category"), line}});
    QList<CannedSearch::Result> results;
    query.search(results, &set);
    fuzz::expect(sameResults(results, test_support::cannedSearchByScan(query, &set.records())),
                 "the indexed search differs from scoring every response");
    // The completion's first rows from the set's lists of short terms, and
    // the rest after the response left, for the query and for the line's
    // first one and two units as a term.
    const auto firstRows = [&](const CannedSearch& search) {
        const QList<CannedSearch::Result> scanned = test_support::cannedSearchByScan(search, &set.records());
        KvoTovani::CannedRows first(search.firstHits(&set), search.sortBy());
        fuzz::expect(first.size() == static_cast<size_t>(scanned.size()), "the first rows' count is not the scan's");
        for (size_t row = 0; row < first.size() && first.hasRow(row); ++row)
            fuzz::expect(first.id(row) == scanned.at(static_cast<qsizetype>(row)).id &&
                             first.score(row) == scanned.at(static_cast<qsizetype>(row)).score,
                         "a first row is not the scan's row");
        return std::make_pair(std::move(first), scanned);
    };
    std::vector<std::pair<CannedSearch, std::pair<KvoTovani::CannedRows, QList<CannedSearch::Result>>>> firsts;
    firsts.emplace_back(query, firstRows(query));
    for (const qsizetype units : {1, 2}) {
        if (line.size() < units)
            break;
        const CannedSearch term({{CannedSearch::Type::Text, line.left(units)}}, CannedSearch::SortBy::Score, boosts);
        firsts.emplace_back(term, firstRows(term));
    }
    set.remove(own);
    for (auto& [search, seen] : firsts) {
        auto& [first, scanned] = seen;
        first.complete(search.allHits(&set, first.hits()));
        for (size_t row = 0; row < first.size(); ++row)
            fuzz::expect(first.hasRow(row) && first.id(row) == scanned.at(static_cast<qsizetype>(row)).id &&
                             first.score(row) == scanned.at(static_cast<qsizetype>(row)).score,
                         "a row past the first is not the scan's row of the set as it was");
    }
    query.search(results, &set);
    fuzz::expect(sameResults(results, test_support::cannedSearchByScan(query, &set.records())),
                 "the indexed search differs from scoring every response after a removal");
    fuzz::expect(std::is_sorted(results.cbegin(), results.cend(), CannedSearch::Sort{query}),
                 "the results are not in the query's order");
    // The completion rows, read from the last, are the search's rows.
    KvoTovani::CannedRows rows(query.hits(&set), query.sortBy());
    fuzz::expect(rows.size() == static_cast<size_t>(results.size()), "the rows are not the search's count");
    for (size_t row = rows.size(); row-- > 0;) {
        const CannedSearch::Result& result = results.at(static_cast<qsizetype>(row));
        fuzz::expect(rows.id(row) == result.id && rows.score(row) == result.score, "a row is not the search's row");
    }
    for (const CannedSearch::Result& result : results) {
        fuzz::expect(set.contains(result.id), "a result is no response");
        fuzz::expect(result.record == set.value(result.id), "a result holds another record");
    }
    if (query.match().isEmpty()) {
        fuzz::expect(results.size() == set.size(), "a query without terms dropped a response");
        for (const CannedSearch::Result& result : results)
            fuzz::expect(result.score == 0, "a query without terms scored");
    }
    query.search(results, nullptr);
    fuzz::expect(results.isEmpty(), "a connection without a model gave results");
    return 0;
}
