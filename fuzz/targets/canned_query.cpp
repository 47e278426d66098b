// The canned query language on hostile query lines. Any text gives a query;
// its text form parses back to the same terms, sort and boosts and prints
// the same again; the human form and the search over a small set of
// responses run on every query. The search keeps only known responses, in
// the query's own order, and a query without terms keeps every response
// with score 0. The first byte picks where the sort and boosts start.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <algorithm>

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
const KvoTovani::CannedRecords& responses()
{
    static const KvoTovani::CannedRecords records = [] {
        KvoTovani::CannedRecords r;
        r[QStringLiteral("a1")] = record("Our price list", "sales:intro", "price;benefit");
        r[QStringLiteral("a2")] = record("Our Price List", nullptr, nullptr);
        r[QStringLiteral("b")] = record("Prices went up", "sales", nullptr);
        r[QStringLiteral("c")] = record("M\xc3\xbcller Stra\xc3\x9f"
                                        "e",
                                        "support:general", "hello world;greeting");
        r[QStringLiteral("d")] = record("Hello, world!", "salesforce", nullptr);
        r[QStringLiteral("e")] = record(nullptr, ":::", ";;");
        r[QStringLiteral("f")] = record("say \"a=b\" twice", "q\"uote:x=y", "a=b;\"");
        return r;
    }();
    return records;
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

    const CannedSearch query(QString::fromStdString(in.rest()), sortBy, boosts);
    const QString printed = query.toString(false);
    const CannedSearch again(printed);
    fuzz::expect(sameQuery(query, again), "the text form does not parse back to the same query");
    fuzz::expect(again.toString(false) == printed, "the text form does not print back the same");
    static_cast<void>(query.toString(true));

    QList<CannedSearch::Result> results;
    query.search(results, &responses());
    fuzz::expect(std::is_sorted(results.cbegin(), results.cend(), CannedSearch::Sort{query}),
                 "the results are not in the query's order");
    for (const CannedSearch::Result& result : results) {
        fuzz::expect(responses().contains(result.id), "a result is no response");
        fuzz::expect(result.record == responses().value(result.id), "a result holds another record");
    }
    if (query.match().isEmpty()) {
        fuzz::expect(results.size() == responses().size(), "a query without terms dropped a response");
        for (const CannedSearch::Result& result : results)
            fuzz::expect(result.score == 0, "a query without terms scored");
    }
    query.search(results, nullptr);
    fuzz::expect(results.isEmpty(), "a connection without a model gave results");
    return 0;
}
