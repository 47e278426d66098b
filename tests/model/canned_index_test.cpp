// The indexed canned search against the reference scan that scores every
// response: generated sets of responses (case variants, diacritics in both
// Unicode forms, characters whose case folding is special, characters
// outside the basic plane, punctuation, missing fields), changed response
// by response, and generated query lines of every item of the language.
// Every result must be the same: ids, scores, explanations, records and
// order.
#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_search.h"
#include "model/tovani_canned_search_model.h"
#include "model/tovani_canned_set.h"
#include "model/tovani_limits.h"
#include "support/canned_search_oracle.h"
#include "support/canned_vocabulary.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore5Compat/QRegExp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using KvoTovani::CannedSearch;
using KvoTovani::CannedSet;

const QStringList& vocabulary()
{
    static const QStringList words{
        QStringLiteral("price"),
        QStringLiteral("Prices"),
        QStringLiteral("PRICE"),
        QStringLiteral("list"),
        QStringLiteral("delivery"),
        QStringLiteral("Müller"),
        QStringLiteral("MU\u0308LLER"),
        QStringLiteral("straße"),
        QStringLiteral("STRASSE"),
        QStringLiteral("\u0130stanbul"),
        QStringLiteral("istanbul"),
        QStringLiteral("i\u0307"),
        QStringLiteral("\u017Fun"),
        QStringLiteral("sun"),
        QStringLiteral("\u212Aelvin"),
        QStringLiteral("kelvin"),
        QStringLiteral("\u03A3\u03C3\u03C2"),
        QStringLiteral("\u2126m"),
        QStringLiteral("\u01C5ungla"),
        QStringLiteral("\uFB00ort"),
        QStringLiteral("\U0001F600"),
        QStringLiteral("\U00010400x"),
        QStringLiteral("\U00010428X"),
        QStringLiteral("a_b"),
        QStringLiteral("x2"),
        QStringLiteral("é"),
        QStringLiteral("e\u0301"),
        QString(QChar(0xD800)),
        QStringLiteral("hello"),
        QStringLiteral("Hello"),
        QStringLiteral("sales"),
        QStringLiteral("Sales"),
        QStringLiteral("intro"),
    };
    return words;
}

const QStringList& separators()
{
    static const QStringList marks{QStringLiteral(" "),  QStringLiteral(", "), QStringLiteral("!"),
                                   QStringLiteral("-"),  QStringLiteral(":"),  QStringLiteral(";"),
                                   QStringLiteral("\""), QStringLiteral("="),  QString()};
    return marks;
}

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }
    const QString& pick(const QStringList& from) { return from.at(below(static_cast<int>(from.size()))); }

    // A word as typed: whole, a piece of it, or its case changed.
    QString word()
    {
        QString w = pick(vocabulary());
        switch (below(5)) {
        case 0:
            w = w.left(1 + below(static_cast<int>(w.size())));
            break;
        case 1:
            w = w.mid(below(static_cast<int>(w.size())));
            break;
        case 2:
            w = w.toUpper();
            break;
        default:
            break;
        }
        return w;
    }

    QString joined(int most, const QStringList& marks)
    {
        QString text;
        const int count = below(most + 1);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += pick(marks);
            text += word();
        }
        return text;
    }

    KvoTovani::CannedRecord record()
    {
        KvoTovani::CannedRecord r;
        if (chance(90))
            r[QStringLiteral("text")] = joined(6, separators());
        if (chance(70))
            r[QStringLiteral("category")] = joined(3, {QStringLiteral(":"), QStringLiteral("::")});
        if (chance(70))
            r[QStringLiteral("keyword")] = joined(3, {QStringLiteral(";"), QStringLiteral(" "), QStringLiteral(";;")});
        if (chance(10))
            r[QStringLiteral("lang")] = QStringLiteral("en");
        return r;
    }

    // One of ids responses (r0, r1, ...) taken out, in percent of the
    // calls, else put in or replaced.
    void change(KvoTovani::CannedSet& set, int ids, int percentOut)
    {
        const QString id = QStringLiteral("r%1").arg(below(ids));
        if (chance(percentOut))
            set.remove(id);
        else
            set.insert(id, record());
    }

    // A value written bare when it can be, else quoted.
    QString value(const QString& raw) { return CannedSearch::quote(raw, chance(80)); }

    QString query()
    {
        QStringList items;
        const int count = below(4);
        for (int i = 0; i < count; ++i) {
            switch (below(8)) {
            case 0:
                items << QStringLiteral("cat=") + value(joined(2, {QStringLiteral(":")}));
                break;
            case 1:
                items << QStringLiteral("KW=") + value(word());
                break;
            case 2:
                items << (chance(50) ? QStringLiteral("boost=beginning") : QStringLiteral("BOOST=Beginning"));
                break;
            case 3:
                items << (chance(50) ? QStringLiteral("sortby=score") : QStringLiteral("SortBy=TEXT"));
                break;
            case 4:
                items << value(joined(2, {QStringLiteral(" "), QStringLiteral("\"")}));
                break;
            default:
                items << value(word());
                break;
            }
        }
        return items.join(pick({QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t")}));
    }

private:
    std::mt19937 m_random;
};

QSet<CannedSearch::Boost> boostsOf(bool beginning)
{
    QSet<CannedSearch::Boost> boosts;
    if (beginning)
        boosts.insert(CannedSearch::Boost::Beginning);
    return boosts;
}

std::string describe(const QList<CannedSearch::Result>& results)
{
    std::string out;
    for (const auto& r : results)
        out += r.id.toStdString() + "=" + std::to_string(r.score) + " ";
    return out;
}

void expectSame(const QList<CannedSearch::Result>& indexed, const QList<CannedSearch::Result>& scanned,
                const QString& query)
{
    ASSERT_EQ(describe(indexed), describe(scanned)) << "query: " << query.toStdString();
    for (qsizetype i = 0; i < indexed.size(); ++i) {
        EXPECT_EQ(indexed.at(i).explanation, scanned.at(i).explanation) << query.toStdString();
        EXPECT_EQ(indexed.at(i).record, scanned.at(i).record) << query.toStdString();
    }
}

class CannedIndexOracle : public ::testing::TestWithParam<unsigned> {};

// Each seed builds a set of up to 80 responses by inserts, replacements and
// removals, searching after each change with fresh queries.
TEST_P(CannedIndexOracle, IndexedSearchEqualsTheScanOfEveryResponse)
{
    Generator g(GetParam());
    KvoTovani::CannedSet set;
    for (int step = 0; step < 150; ++step) {
        g.change(set, 80, 20);
        for (int q = 0; q < 6; ++q) {
            const QString line = g.query();
            const auto sortBy = g.chance(50) ? CannedSearch::SortBy::Score : CannedSearch::SortBy::Text;
            QSet<CannedSearch::Boost> boosts;
            if (g.chance(30))
                boosts.insert(CannedSearch::Boost::Beginning);
            const CannedSearch query(line, sortBy, boosts);
            QList<CannedSearch::Result> indexed;
            query.search(indexed, &set);
            expectSame(indexed, test_support::cannedSearchByScan(query, &set.records()), line);
            if (HasFatalFailure())
                return;
        }
    }
}

// One seed a suite, and so a CTest test of its own (one per suite): a test
// takes one seed's time, however many seeds there are.
INSTANTIATE_TEST_SUITE_P(Seed1, CannedIndexOracle, ::testing::Values(1u));
INSTANTIATE_TEST_SUITE_P(Seed2, CannedIndexOracle, ::testing::Values(2u));
INSTANTIATE_TEST_SUITE_P(Seed3, CannedIndexOracle, ::testing::Values(3u));
INSTANTIATE_TEST_SUITE_P(Seed4, CannedIndexOracle, ::testing::Values(4u));
INSTANTIATE_TEST_SUITE_P(Seed5, CannedIndexOracle, ::testing::Values(5u));
INSTANTIATE_TEST_SUITE_P(Seed6, CannedIndexOracle, ::testing::Values(6u));
INSTANTIATE_TEST_SUITE_P(Seed7, CannedIndexOracle, ::testing::Values(7u));
INSTANTIATE_TEST_SUITE_P(Seed8, CannedIndexOracle, ::testing::Values(8u));

// The words most responses made from one template hold.
const QStringList& templateWords()
{
    static const QStringList words{QStringLiteral("offer"), QStringLiteral("Price"), QStringLiteral("list"),
                                   QStringLiteral("item5"), QStringLiteral("de-livery")};
    return words;
}

// A response text from the template: most of its words, some in capitals,
// now and then one word more.
QString templatedText(Generator& g)
{
    QStringList words;
    for (const QString& word : templateWords()) {
        if (g.chance(85))
            words << (g.chance(20) ? word.toUpper() : word);
    }
    if (g.chance(30))
        words << g.word();
    return words.join(g.pick({QStringLiteral(" "), QStringLiteral(", ")}));
}

// Sets in which most responses share their words, as canned texts written
// from one template do: a word held by most responses gives its points to
// all and takes them back from those that miss it, and the search must
// still keep and score exactly the responses the scan does.
TEST_P(CannedIndexOracle, WordsHeldByMostResponsesScoreAsTheScanDoes)
{
    Generator g(GetParam());
    auto text = [&] { return templatedText(g); };
    KvoTovani::CannedSet set;
    for (int step = 0; step < 120; ++step) {
        const QString id = QStringLiteral("m%1").arg(g.below(40));
        if (g.chance(15)) {
            set.remove(id);
        } else {
            KvoTovani::CannedRecord r;
            r[QStringLiteral("text")] = text();
            if (g.chance(80))
                r[QStringLiteral("keyword")] = text().replace(QLatin1Char(' '), QLatin1Char(';'));
            if (g.chance(80))
                r[QStringLiteral("category")] = g.chance(70) ? QStringLiteral("offer:list") : text();
            set.insert(id, r);
        }
        for (int q = 0; q < 4; ++q) {
            QStringList terms;
            for (int count = 1 + g.below(3); count > 0; --count) {
                const QString word = g.pick(templateWords());
                terms << (g.chance(20) ? QStringLiteral("kw=") : QString()) +
                        word.left(1 + g.below(static_cast<int>(word.size())));
            }
            if (g.chance(20))
                terms << g.query();
            const QString line = terms.join(QLatin1Char(' '));
            QSet<CannedSearch::Boost> boosts;
            if (g.chance(50))
                boosts.insert(CannedSearch::Boost::Beginning);
            const CannedSearch query(line, g.chance(70) ? CannedSearch::SortBy::Score : CannedSearch::SortBy::Text,
                                     boosts);
            QList<CannedSearch::Result> indexed;
            query.search(indexed, &set);
            expectSame(indexed, test_support::cannedSearchByScan(query, &set.records()), line);
            EXPECT_EQ(query.hits(&set).size(), static_cast<size_t>(indexed.size())) << line.toStdString();
            if (HasFatalFailure())
                return;
        }
    }
}

// The sets the completion rows are read over, changed response by response
// so that slots are reused and stand in no text order: the generated
// responses, in which a term's words are held by few, and responses written
// from one template, in which most hold the same words, so that a search
// keeps every response but a few.
enum class RowsSet { Generated, Template };

KvoTovani::CannedSet rowsSet(RowsSet kind, unsigned seed, int ids)
{
    Generator g(seed);
    auto templated = [&] {
        KvoTovani::CannedRecord r;
        r[QStringLiteral("text")] = templatedText(g);
        if (g.chance(40))
            r[QStringLiteral("keyword")] = g.pick(templateWords()) + QLatin1Char(';') + g.word();
        if (g.chance(40))
            r[QStringLiteral("category")] = g.chance(50) ? QStringLiteral("offer:list") : g.word();
        return r;
    };
    KvoTovani::CannedSet set;
    for (int step = 0; step < ids * 8 / 3; ++step) {
        const QString id = QStringLiteral("s%1").arg(g.below(ids));
        if (g.chance(15))
            set.remove(id);
        else
            set.insert(id, kind == RowsSet::Template ? templated() : g.record());
    }
    return set;
}

struct RowsCase {
    const char* name;
    RowsSet set;
    unsigned seed;
    // Ids the set is built from; about five in six hold a response.
    int ids;
    const char* query;
    CannedSearch::SortBy sortBy;
    bool boost;
    // Whether the search keeps every response but the excluded ones.
    bool allBut;
};

class CannedRowsOracle : public ::testing::TestWithParam<RowsCase> {};

// The completion rows are put in order only as far as they are read: rows
// read out of order, past what was ordered and again, or one after another
// as a view scrolls, each after the set changed under them, must be the
// full search's row, response, score and record.
TEST_P(CannedRowsOracle, RowsReadInAnyOrderAreTheFullSearchsRows)
{
    const RowsCase& c = GetParam();
    KvoTovani::CannedSet set = rowsSet(c.set, c.seed, c.ids);
    QSet<CannedSearch::Boost> boosts;
    if (c.boost)
        boosts.insert(CannedSearch::Boost::Beginning);
    const QString line = QString::fromUtf8(c.query);
    const CannedSearch query(line, c.sortBy, boosts);
    ASSERT_EQ(query.hits(&set).allBut, c.allBut);
    QList<CannedSearch::Result> expected;
    query.search(expected, &set);
    ASSERT_GT(expected.size(), 40);

    KvoTovani::CannedRows rows(query.hits(&set), query.sortBy());
    KvoTovani::CannedRows scrolled(query.hits(&set), query.sortBy());
    KvoTovani::CannedSearchModel model(nullptr, 1, [&set](int) { return &set; });
    model.update(line, c.sortBy, boosts);
    set.remove(set.records().firstKey());
    set.insert(QStringLiteral("s0"), {{QStringLiteral("text"), QStringLiteral("price offer list")}});
    set.insert(QStringLiteral("late"), {{QStringLiteral("text"), QStringLiteral("Price item5 offer")}});

    const auto count = static_cast<size_t>(expected.size());
    ASSERT_EQ(rows.size(), count);
    ASSERT_EQ(model.rowCount(), expected.size());
    std::vector<size_t> reads{0, count / 2, count - 1, 1, 2, 33, 32, 31, 34, 64, 63, 65, count - 2};
    std::erase_if(reads, [count](size_t row) { return row >= count; });
    for (size_t row = 0; row < count; ++row)
        reads.push_back(row);
    for (size_t row = 0; row < count; ++row) {
        EXPECT_EQ(scrolled.id(row), expected.at(static_cast<qsizetype>(row)).id) << "row " << row;
        EXPECT_EQ(scrolled.score(row), expected.at(static_cast<qsizetype>(row)).score) << "row " << row;
    }
    for (size_t row : reads) {
        const CannedSearch::Result& result = expected.at(static_cast<qsizetype>(row));
        EXPECT_EQ(model.data(model.index(static_cast<int>(row), 0)).toString(), KvoTovani::cannedText(result.record))
            << "row " << row;
        EXPECT_EQ(rows.id(row), result.id) << "row " << row;
        EXPECT_EQ(rows.score(row), result.score) << "row " << row;
        EXPECT_EQ(rows.record(row), result.record) << "row " << row;
    }
}

constexpr auto byScore = CannedSearch::SortBy::Score;
constexpr auto byText = CannedSearch::SortBy::Text;

const RowsCase rowsCases[] = {
    {"EveryResponseByText", RowsSet::Generated, 1, 150, "", byText, false, true},
    {"EveryResponseByScore", RowsSet::Generated, 2, 150, "", byScore, true, true},
    {"FewWordsByScore", RowsSet::Generated, 3, 150, "e", byScore, true, false},
    {"FewWordsByText", RowsSet::Generated, 4, 150, "i", byText, false, false},
    {"ManyFewWordsByScore", RowsSet::Generated, 3, 900, "e", byScore, true, false},
    {"ManyFewWordsByText", RowsSet::Generated, 4, 900, "i", byText, false, false},
    {"KeywordByScore", RowsSet::Template, 5, 150, "kw=i", byScore, false, false},
    {"ManyKeywordByScore", RowsSet::Template, 5, 1500, "kw=e", byScore, false, false},
    {"MostHoldByScore", RowsSet::Template, 6, 150, "offer", byScore, false, true},
    {"MostHoldBoostedByScore", RowsSet::Template, 7, 150, "pri li", byScore, true, true},
    {"MostHoldByText", RowsSet::Template, 8, 150, "de", byText, true, true},
    {"MostHoldSortedInTheQuery", RowsSet::Template, 9, 150, "of sortby=score", byText, true, true},
    {"ManyMostHoldBoostedByScore", RowsSet::Template, 7, 900, "pri li", byScore, true, true},
    {"ManyMostHoldByText", RowsSet::Template, 8, 900, "de", byText, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CannedRowsOracle, ::testing::ValuesIn(rowsCases),
                         [](const ::testing::TestParamInfo<RowsCase>& tp) { return std::string(tp.param.name); });

// The terms of one or two units a keystroke searches, in either case, and
// forms whose folding is special (not kept in the lists, searched in full).
QStringList shortTerms()
{
    QStringList terms;
    const QString units = QStringLiteral("aeiklmnoprsux2_KS\u017F\u212A\u0130");
    for (const QChar first : units) {
        terms << QString(first);
        for (const QChar second : QStringLiteral("aeilnrsu2_L"))
            terms << QString(first) + second;
    }
    return terms;
}

// The rows of a short term's first search, then those of its full hits,
// against the scan's results.
void expectRows(KvoTovani::CannedRows& rows, const QList<CannedSearch::Result>& scanned, const QString& term)
{
    ASSERT_EQ(rows.size(), static_cast<size_t>(scanned.size())) << term.toStdString();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!rows.hasRow(row))
            break;
        const CannedSearch::Result& result = scanned.at(static_cast<qsizetype>(row));
        ASSERT_EQ(rows.id(row), result.id) << term.toStdString() << " row " << row;
        ASSERT_EQ(rows.score(row), result.score) << term.toStdString() << " row " << row;
        ASSERT_EQ(rows.record(row), result.record) << term.toStdString() << " row " << row;
    }
}

class CannedShortTerms : public ::testing::TestWithParam<unsigned> {};

// The counts and first rows the set keeps for short terms, through inserts,
// replacements and removals (which leave a list stale until a search fills
// it again), are what the scan of every response gives; so are the rows
// past them, read once the set changed again.
TEST_P(CannedShortTerms, FirstRowsAndCountsAreTheScansAsResponsesComeAndGo)
{
    Generator g(GetParam());
    KvoTovani::CannedSet set;
    const QStringList terms = shortTerms();
    for (int step = 0; step < 120; ++step) {
        g.change(set, 60, 25);
        for (int q = 0; q < 12; ++q) {
            const QString term = g.pick(terms);
            const QSet<CannedSearch::Boost> boosts = boostsOf(g.chance(50));
            const CannedSearch query(term, CannedSearch::SortBy::Score, boosts);
            const QList<CannedSearch::Result> scanned = test_support::cannedSearchByScan(query, &set.records());
            KvoTovani::CannedRows rows(query.firstHits(&set), query.sortBy());
            expectRows(rows, scanned, term);
            if (HasFatalFailure())
                return;
            // The rest of the rows as they were, after a change.
            if (g.chance(30)) {
                g.change(set, 60, 0);
                g.change(set, 60, 100);
            }
            rows.complete(query.allHits(g.chance(10) ? nullptr : &set, rows.hits()));
            expectRows(rows, scanned, term);
            if (HasFatalFailure())
                return;
        }
    }
}

// One seed a CTest test, as above.
INSTANTIATE_TEST_SUITE_P(Seed1, CannedShortTerms, ::testing::Values(1u));
INSTANTIATE_TEST_SUITE_P(Seed2, CannedShortTerms, ::testing::Values(2u));
INSTANTIATE_TEST_SUITE_P(Seed3, CannedShortTerms, ::testing::Values(3u));
INSTANTIATE_TEST_SUITE_P(Seed4, CannedShortTerms, ::testing::Values(4u));
INSTANTIATE_TEST_SUITE_P(Seed5, CannedShortTerms, ::testing::Values(5u));
INSTANTIATE_TEST_SUITE_P(Seed6, CannedShortTerms, ::testing::Values(6u));

// A large desk: the lists of every letter hold the first rows of the full
// search while the best responses of each leave one after another.
TEST(CannedShortTerms, ListsFollowALargeDeskAsItsBestResponsesLeave)
{
    test_support::CannedVocabulary vocabulary;
    CannedSet set(vocabulary.responses(3000));
    QStringList terms;
    for (char16_t letter = u'a'; letter <= u'z'; ++letter)
        terms << QString(QChar(letter));
    terms << QStringLiteral("ka") << QStringLiteral("el") << QStringLiteral("Ta") << QStringLiteral("1")
          << QStringLiteral("10");
    for (int round = 0; round < 6; ++round) {
        for (const QString& term : terms) {
            for (const bool boost : {false, true}) {
                const CannedSearch query(term, CannedSearch::SortBy::Score, boostsOf(boost));
                KvoTovani::CannedRows first(query.firstHits(&set), query.sortBy());
                KvoTovani::CannedRows full(query.hits(&set), query.sortBy());
                ASSERT_EQ(first.size(), full.size()) << term.toStdString();
                for (size_t row = 0; row < full.size() && first.hasRow(row); ++row) {
                    ASSERT_EQ(first.slot(row), full.slot(row)) << term.toStdString() << " row " << row;
                    ASSERT_EQ(first.score(row), full.score(row)) << term.toStdString() << " row " << row;
                }
                // The best response leaves: the list holds it no more.
                if (round % 2 == 0 && full.size() > 0)
                    set.remove(full.id(0));
            }
        }
        // Responses come again, some better than the best.
        for (int n = 0; n < 50; ++n)
            set.insert(QStringLiteral("again%1_%2").arg(round).arg(n),
                       {{QStringLiteral("text"), vocabulary.sentence(3)},
                        {QStringLiteral("keyword"), QString(QChar(u'a' + n % 26))}});
    }
}

struct WordBoundCase {
    const char* name;
    unsigned seed;
    // The bound on the index: its share of the texts' heap, and its floor.
    std::size_t share;
    std::size_t floorBytes;
    // Responses written from one template (most share their words) or
    // generated.
    bool templated;
};

class CannedWordBound : public ::testing::TestWithParam<WordBoundCase> {
protected:
    ~CannedWordBound() override { KvoTovani::setProtocolLimits({}); }
};

// Past the bound on the tables of words a response is kept out of them and
// read whole by a search, which still keeps and scores exactly what the scan
// does, whether none or some of the responses are listed; responses that
// leave give their room back.
TEST_P(CannedWordBound, ResponsesPastTheBoundAreFoundAsTheScanFindsThem)
{
    const WordBoundCase& row = GetParam();
    KvoTovani::ProtocolLimits limits;
    limits.cannedIndexShare = row.share;
    limits.cannedIndexFloorBytes = row.floorBytes;
    KvoTovani::setProtocolLimits(limits);
    Generator g(row.seed);
    KvoTovani::CannedSet set;
    bool sawListed = false;
    bool sawUnlisted = false;
    for (int step = 0; step < 120; ++step) {
        const QString id = QStringLiteral("w%1").arg(g.below(40));
        if (g.chance(20)) {
            set.remove(id);
        } else if (row.templated) {
            KvoTovani::CannedRecord r;
            r[QStringLiteral("text")] = templatedText(g);
            if (g.chance(60))
                r[QStringLiteral("keyword")] = templatedText(g).replace(QLatin1Char(' '), QLatin1Char(';'));
            set.insert(id, r);
        } else {
            set.insert(id, g.record());
        }
        for (const int slot : set.unlistedSlots())
            EXPECT_TRUE(set.wordsOf(slot).empty()) << "slot " << slot;
        const auto unlisted = static_cast<qsizetype>(set.unlistedSlots().size());
        sawUnlisted = sawUnlisted || unlisted > 0;
        sawListed = sawListed || unlisted < set.size();
        for (int q = 0; q < 4; ++q) {
            QString line = g.query();
            if (row.templated && g.chance(60))
                line += QLatin1Char(' ') + g.pick(templateWords()).left(1 + g.below(4));
            QSet<CannedSearch::Boost> boosts;
            if (g.chance(30))
                boosts.insert(CannedSearch::Boost::Beginning);
            const CannedSearch query(line, g.chance(50) ? CannedSearch::SortBy::Score : CannedSearch::SortBy::Text,
                                     boosts);
            QList<CannedSearch::Result> found;
            query.search(found, &set);
            expectSame(found, test_support::cannedSearchByScan(query, &set.records()), line);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_TRUE(sawUnlisted);
    EXPECT_EQ(sawListed, row.floorBytes > 0);
    const QStringList ids = set.records().keys();
    for (const QString& id : ids)
        set.remove(id);
    EXPECT_TRUE(set.unlistedSlots().empty());
    EXPECT_EQ(set.textBytes(), 0U);
}

const WordBoundCase wordBoundCases[] = {
    {"NoneListed", 1, 0, 0, false},
    {"SomeListed", 2, 0, 2048, false},
    {"SomeListedOtherSeed", 3, 0, 2048, false},
    {"NoneListedTemplated", 4, 0, 0, true},
    {"SomeListedTemplated", 5, 0, 1500, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CannedWordBound, ::testing::ValuesIn(wordBoundCases),
                         [](const ::testing::TestParamInfo<WordBoundCase>& tp) { return std::string(tp.param.name); });

// Terms whose case folding is special, each against a set that holds its
// other forms: the index must not drop any of them.
TEST(CannedIndexOracle, SpecialFoldingNeverDropsAResponse)
{
    const QStringList forms{QStringLiteral("\u0130"),     QStringLiteral("i\u0307"),    QStringLiteral("i"),
                            QStringLiteral("\u017F"),     QStringLiteral("s"),          QStringLiteral("\u212A"),
                            QStringLiteral("k"),          QStringLiteral("\u03C2"),     QStringLiteral("\u03A3"),
                            QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), QStringLiteral("\u00DF"),
                            QStringLiteral("\u1E9E"),     QStringLiteral("\uFB00"),     QStringLiteral("ff")};
    KvoTovani::CannedSet set;
    for (qsizetype i = 0; i < forms.size(); ++i) {
        const QString id = QStringLiteral("f%1").arg(i);
        set.insert(id,
                   {{QStringLiteral("text"), forms.at(i) + QStringLiteral("x")},
                    {QStringLiteral("keyword"), forms.at(i)},
                    {QStringLiteral("category"), forms.at(i)}});
    }
    for (const QString& form : forms) {
        for (const QString& line :
             {form, form + QStringLiteral("x"), QStringLiteral("kw=") + form, QStringLiteral("cat=") + form}) {
            const CannedSearch query(line, CannedSearch::SortBy::Score, {CannedSearch::Boost::Beginning});
            QList<CannedSearch::Result> indexed;
            query.search(indexed, &set);
            expectSame(indexed, test_support::cannedSearchByScan(query, &set.records()), line);
        }
    }
}

// Responses over a large desk's vocabulary of 40,000 words: every one is
// listed, the index takes less than its bound (twice the texts' heap), and
// a search over them, typed a character at a time as a supporter types,
// finds, scores and explains what the scan of every response does. Sized
// for the sanitizers on a busy machine; the 10,000 responses of a large
// desk are the benchmark's (bench_canned_search: the index's heap against
// the texts and the responses left unlisted).
TEST(CannedIndexOracle, ALargeDesksVocabularyIsListedAndSearchedAsTheScanFindsIt)
{
    test_support::CannedVocabulary vocabulary;
    const KvoTovani::CannedRecords records = vocabulary.responses(2000);
    CannedSet set(records);
    EXPECT_TRUE(set.unlistedSlots().empty()) << set.unlistedSlots().size() << " of 2,000 unlisted";
    EXPECT_LE(set.wordTableBytes(), 2 * set.textBytes());

    // The scan reads every response at each query: a tenth of them will do.
    // The others leave, and with them most words: the words left are
    // numbered anew.
    const int wordsBefore = set.words().count();
    int kept = 0;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (++kept > 200)
            set.remove(it.key());
    }
    ASSERT_EQ(set.size(), 200);
    ASSERT_LT(set.words().count(), wordsBefore) << "the words left were not numbered anew";
    CannedSet& part = set;
    QStringList lines;
    const QString typed = vocabulary.sentence(4) + QStringLiteral(" #A1000 ") + vocabulary.word(7).left(3) +
        QStringLiteral(", ") + vocabulary.word(5000);
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        const QString prefix = typed.left(length);
        lines << prefix.mid(prefix.lastIndexOf(QLatin1Char(' ')) + 1);
    }
    lines << QStringLiteral("kw=") + vocabulary.word(3) << QStringLiteral("cat=") + vocabulary.word(205)
          << QStringLiteral("\"%1 %2\"").arg(vocabulary.word(0), vocabulary.word(1)) << vocabulary.word(0)
          << QStringLiteral("zzzz");
    lines.removeAll(QString());
    for (const QString& line : lines) {
        for (const bool boost : {false, true}) {
            const CannedSearch query(line, CannedSearch::SortBy::Score, boostsOf(boost));
            QList<CannedSearch::Result> found;
            query.search(found, &part);
            expectSame(found, test_support::cannedSearchByScan(query, &part.records()), line);
            if (HasFatalFailure())
                return;
        }
    }
}

}  // namespace

// The words of a response's facts are the pieces Qt's regular expression
// "\W+" splits its text into, empty pieces kept.
TEST(CannedIndexOracle, FactsSplitWordsAsTheNonWordExpressionDoes)
{
    const QStringList texts{QString(),
                            QStringLiteral(""),
                            QStringLiteral("price"),
                            QStringLiteral(" price, list! "),
                            QStringLiteral("snake_case and x2"),
                            QStringLiteral("--"),
                            QStringLiteral("MU\u0308LLER stra\u00dfe"),
                            QStringLiteral("a\u0301\u20dd b"),
                            QStringLiteral("\U0001F600smile \U00010400wide"),
                            QStringLiteral("\u0661\u0662 \u00bd \u2160"),
                            QStringLiteral("tab\there\u00a0nbsp")};
    const QRegExp nonWord(QStringLiteral("\\W+"));
    for (const QString& text : texts) {
        const QStringList pieces = nonWord.splitString(text, Qt::KeepEmptyParts);
        QStringList expected(pieces.cbegin(), pieces.cend());
        expected.removeDuplicates();
        QStringList words;
        for (const auto& word : CannedSet::factsOf({{QStringLiteral("text"), text}}).textWords)
            words << word.text;
        expected.sort();
        words.sort();
        EXPECT_EQ(words, expected) << text.toStdString();
    }
}
