// The canned search while the supporter types: each query kind over 1,000
// and 10,000 responses, and one completion keystroke. The canned set keeps
// each distinct word of its responses with the responses that hold it, so
// a term is compared with each word once rather than with every response;
// a query that few responses match costs about the same over either set,
// while one that every response matches still yields, scores and explains
// every result of a full search. The counter "growth" of the paired runs
// says how the cost grew. The keystroke benchmark types queries one
// character at a time over 1,000 and 10,000 responses; a keystroke is the
// completion list's update and the rows a shown list reads at once (their
// order is worked out then), and its 95th percentile is reported as
// "small_ms" and "large_ms".
#include "bench_growth.h"

#include "model/tovani_canned_search.h"
#include "model/tovani_canned_search_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace {

using KvoTovani::CannedSearch;

KvoTovani::CannedSet makeRecords(int count)
{
    KvoTovani::CannedSet records;
    for (int i = 0; i < count; ++i) {
        KvoTovani::CannedRecord r;
        r[QStringLiteral("text")] =
            QStringLiteral("Response %1: our offer on delivery, item%2 and a price list").arg(i).arg(i % 97);
        r[QStringLiteral("category")] = QStringLiteral("group%1:part%2").arg(i % 10).arg(i % 7);
        r[QStringLiteral("keyword")] = QStringLiteral("key%1;shipping cost").arg(i % 13);
        records.insert(QStringLiteral("%1_%2").arg(i / 100).arg(i), r);
    }
    return records;
}

const std::array<QString, 6> queries{
    QStringLiteral("p"),          QStringLiteral("delivery"), QStringLiteral("offer price list"),
    QStringLiteral("cat=group3"), QStringLiteral("kw=key4"),  QStringLiteral("zzzz"),
};

struct Searches {
    KvoTovani::CannedSet records;
    QString query;
    QList<CannedSearch::Result> results;

    qsizetype operator()()
    {
        CannedSearch(query, CannedSearch::SortBy::Score, {}).search(results, &records);
        return results.size();
    }
};

void bm_search(benchmark::State& state)
{
    Searches s{makeRecords(static_cast<int>(state.range(1))), queries.at(static_cast<size_t>(state.range(0))), {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(s());
    state.SetLabel(s.query.toStdString());
}

void bm_search_growth(benchmark::State& state)
{
    const QString query = queries.at(static_cast<size_t>(state.range(0)));
    Searches small{makeRecords(1000), query, {}};
    Searches large{makeRecords(10000), query, {}};
    bench::report_growth(state, small, large, [](Searches& s) { return s(); });
    state.SetLabel(query.toStdString());
}

struct Completion {
    KvoTovani::CannedSet records;
    KvoTovani::CannedSearchModel model{nullptr, 1, [this](int) { return &records; }};

    explicit Completion(int count) : records(makeRecords(count)) {}

    // The rows a shown completion list reads at once.
    static constexpr int shownRows = 10;

    int operator()(const QString& query = QStringLiteral("deli"))
    {
        model.update(query, CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning});
        const int rows = model.rowCount();
        for (int row = 0; row < std::min(rows, shownRows); ++row)
            benchmark::DoNotOptimize(model.data(model.index(row, 0), Qt::DisplayRole));
        return rows;
    }
};

void bm_completion_growth(benchmark::State& state)
{
    Completion small(1000);
    Completion large(10000);
    bench::report_growth(state, small, large, [](Completion& c) { return c(); });
}

// One keystroke's completion, timed alone.
double keystrokeMs(Completion& completion, const QString& query)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(completion(query));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double p95(std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() * 95 / 100);
}

void bm_keystroke_growth(benchmark::State& state)
{
    Completion small(1000);
    Completion large(10000);
    const std::array<QString, 3> typed{QStringLiteral("delivery cost"), QStringLiteral("kw=key4 offer"),
                                       QStringLiteral("price list item5")};
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    for (auto _ : state) {
        for (const QString& query : typed) {
            for (qsizetype length = 1; length <= query.size(); ++length) {
                smallTimes.push_back(keystrokeMs(small, query.left(length)));
                largeTimes.push_back(keystrokeMs(large, query.left(length)));
            }
        }
    }
    state.counters["small_ms"] = p95(smallTimes);
    state.counters["large_ms"] = p95(largeTimes);
    state.counters["growth"] = state.counters["large_ms"] / state.counters["small_ms"];
}

BENCHMARK(bm_search)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1000, 10000}})->Unit(benchmark::kMillisecond);
BENCHMARK(bm_search_growth)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_completion_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_keystroke_growth)->Unit(benchmark::kMillisecond);

}  // namespace
