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
//
// The vocabulary rows do the same over a large desk's responses (a
// vocabulary of 40,000 words drawn as real texts draw theirs, each
// response 12 to 40 words with an order number, a category of two levels
// and two keywords): a sentence of 42 characters typed, and a search of two
// common words, which also reports the heap the index of the 10,000 takes
// per distinct word and per response, and beside the heap of the texts it
// reads, and the responses left out of it ("unlisted", none within its
// bound); the same for 1,000 and for a flood of distinct words apart.
#include "bench_growth.h"

#include "support/canned_vocabulary.h"

#include "model/tovani_canned_search.h"
#include "model/tovani_canned_search_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <malloc.h>
#include <memory>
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

// The same vocabulary for both sizes, the same sentence typed.
KvoTovani::CannedSet vocabularySet(int count)
{
    test_support::CannedVocabulary vocabulary;
    return KvoTovani::CannedSet(vocabulary.responses(count));
}

QString typedSentence()
{
    test_support::CannedVocabulary vocabulary(40000, 7);
    QString sentence;
    while (sentence.size() < 42)
        sentence += vocabulary.word(vocabulary.draw()) + QLatin1Char(' ');
    return sentence.left(42);
}

struct VocabularyCompletion : Completion {
    explicit VocabularyCompletion(int count) : Completion(0) { records = vocabularySet(count); }

    // The word at the cursor of the sentence typed so far, boosted at the
    // start as the chat input boosts it.
    double key(const QString& typed)
    {
        const qsizetype start = typed.lastIndexOf(QLatin1Char(' ')) + 1;
        const QString word = typed.mid(start);
        const auto begin = std::chrono::steady_clock::now();
        if (word.isEmpty()) {
            model.clear();
        } else {
            QSet<CannedSearch::Boost> boosts;
            if (start == 0)
                boosts.insert(CannedSearch::Boost::Beginning);
            model.update(word, CannedSearch::SortBy::Score, boosts);
            for (int row = 0; row < std::min(model.rowCount(), shownRows); ++row)
                benchmark::DoNotOptimize(model.data(model.index(row, 0), Qt::DisplayRole));
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
};

void bm_vocabulary_keystroke_growth(benchmark::State& state)
{
    VocabularyCompletion small(1000);
    VocabularyCompletion large(10000);
    const QString sentence = typedSentence();
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    for (auto _ : state) {
        for (qsizetype length = 1; length <= sentence.size(); ++length) {
            smallTimes.push_back(small.key(sentence.left(length)));
            largeTimes.push_back(large.key(sentence.left(length)));
        }
    }
    state.counters["small_ms"] = p95(smallTimes);
    state.counters["large_ms"] = p95(largeTimes);
    state.counters["growth"] = state.counters["large_ms"] / state.counters["small_ms"];
    state.SetLabel(sentence.toStdString());
}

void bm_vocabulary_search_growth(benchmark::State& state)
{
    test_support::CannedVocabulary vocabulary;
    const QString query = vocabulary.word(2) + QLatin1Char(' ') + vocabulary.word(5);
    Searches small{vocabularySet(1000), query, {}};
    Searches large{vocabularySet(10000), query, {}};
    bench::report_growth(state, small, large, [](Searches& s) { return s(); });
    // What the larger set's index takes, beside the texts it reads.
    const auto index = static_cast<double>(large.records.wordTableBytes());
    state.counters["index_bytes_per_word"] = index / static_cast<double>(large.records.words().liveCount());
    state.counters["index_bytes_per_response"] = index / static_cast<double>(large.records.size());
    state.counters["index_per_text"] = index / static_cast<double>(large.records.textBytes());
    state.counters["unlisted"] = static_cast<double>(large.records.unlistedSlots().size());
    state.SetLabel(query.toStdString());
}

void bm_vocabulary_index_bytes(benchmark::State& state)
{
    for (auto _ : state) {
        test_support::CannedVocabulary vocabulary;
        const KvoTovani::CannedRecords records = vocabulary.responses(static_cast<int>(state.range(0)));
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto set = std::make_unique<KvoTovani::CannedSet>(records);
        const size_t after = mallinfo2().uordblks;
        const auto responses = static_cast<double>(set->size());
        const auto words = static_cast<double>(set->words().liveCount());
        const auto index = static_cast<double>(set->wordTableBytes());
        state.counters["distinct_words"] = words;
        state.counters["index_bytes_per_word"] = index / words;
        state.counters["index_bytes_per_response"] = index / responses;
        state.counters["index_per_text"] = index / static_cast<double>(set->textBytes());
        state.counters["set_heap_bytes_per_response"] = static_cast<double>(after - before) / responses;
        state.counters["unlisted"] = static_cast<double>(set->unlistedSlots().size());
    }
}

// 200 responses of 60,000 characters, each word of eight letters its own:
// the vocabulary a flood of distinct words makes.
void bm_distinct_words_index_bytes(benchmark::State& state)
{
    for (auto _ : state) {
        KvoTovani::CannedSet set;
        for (int n = 0; n < 200; ++n) {
            QStringList words;
            for (int each = 0; each < 6600; ++each) {
                int number = n * 6600 + each;
                QString word;
                for (int place = 0; place < 8; ++place, number /= 26)
                    word += QChar(u'a' + number % 26);
                words << word;
            }
            set.insert(QStringLiteral("k%1").arg(n), {{QStringLiteral("text"), words.join(QLatin1Char(' '))}});
        }
        state.counters["distinct_words"] = static_cast<double>(set.words().liveCount());
        state.counters["index_per_text"] =
            static_cast<double>(set.wordTableBytes()) / static_cast<double>(set.textBytes());
        state.counters["unlisted"] = static_cast<double>(set.unlistedSlots().size());
    }
}

BENCHMARK(bm_search)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1000, 10000}})->Unit(benchmark::kMillisecond);
BENCHMARK(bm_search_growth)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_completion_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_keystroke_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_vocabulary_keystroke_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_vocabulary_search_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_distinct_words_index_bytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_vocabulary_index_bytes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
