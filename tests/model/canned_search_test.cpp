// The scoring search over a small set of canned responses: which responses a
// query keeps, in which order, with which score and explanation.
#include "canned_fixture.h"
#include "model/tovani_canned_search.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using KvoTovani::CannedSearch;

// One expected result. The position of a Hit in its list counts too, since the test compares ids
// and scores as whole sequences.
struct Hit {
    const char* id;
    qint64 score;
};

// One query with what it must keep. The name becomes part of the test's name, so it has to be
// unique and made of letters and digits; an empty hits list means that the query keeps no
// response.
struct SearchCase {
    const char* name;
    QString query;
    std::vector<Hit> hits;
};

// Holds no state: each case builds its own records and results, so cases can run alone or in any
// order.
class CannedSearchTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(CannedSearchTable, KeepsOrdersAndScores)
{
    const SearchCase& c = GetParam();
    const KvoTovani::CannedSet records = canned_test::fixture();
    // The list starts with a stale default result, so the case also shows that search replaces
    // what it is given. Had it appended, an empty id would stand first in ids.
    QList<CannedSearch::Result> results{CannedSearch::Result{}};
    CannedSearch(c.query).search(results, &records);
    std::vector<std::string> ids;
    std::vector<qint64> scores;
    for (const auto& r : results) {
        ids.push_back(r.id.toStdString());
        scores.push_back(r.score);
        EXPECT_EQ(r.record, records.value(r.id));
        // Only the head of the explanation is checked here; the lines below the sum are compared
        // in the CannedExplanation tests.
        EXPECT_TRUE(r.explanation.startsWith(QStringLiteral("SUM=%1").arg(r.score))) << r.explanation.toStdString();
    }
    std::vector<std::string> wantIds;
    std::vector<qint64> wantScores;
    for (const Hit& h : c.hits) {
        wantIds.push_back(h.id);
        wantScores.push_back(h.score);
    }
    // Comparing whole vectors reports a missing, extra or misplaced response without indexing past
    // the shorter list.
    EXPECT_EQ(ids, wantIds);
    EXPECT_EQ(scores, wantScores);
}

// What a query without terms gives: every response at score 0, ordered by text. The texts of a1
// and a2 differ only in case, and a1 is expected first.
const std::vector<Hit> everyByText{{"e", 0}, {"d", 0}, {"c", 0}, {"a1", 0}, {"a2", 0}, {"b", 0}};

// A response's score is the sum over its matches, and each term must match or the response is
// dropped: "s cat=support" gives c 70 + 80 = 150, while "cat=support zzz" keeps nothing. An equal
// keyword under kw= gives 320, one that begins with the value 160, one that only contains it 80.
// The boost adds 160 to the 90 of "our", making 250. Order is by text unless sortby=score is
// given; then equal scores, such as a1 and b at 50, stay in text order. A query that stops at its
// first part acts like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Queries, CannedSearchTable,
    ::testing::Values(
        SearchCase{"Empty", QString(), everyByText}, SearchCase{"Blanks", QStringLiteral("   "), everyByText},
        SearchCase{"StopsAtOnce", QStringLiteral("size=10 price"), everyByText},
        SearchCase{"BadBoostStops", QStringLiteral("boost=Beginning our"), everyByText},
        SearchCase{"Word", QStringLiteral("price"), {{"a1", 250}, {"a2", 90}, {"b", 50}}},
        SearchCase{"WordUpperCase", QStringLiteral("PRICE"), {{"a1", 250}, {"a2", 90}, {"b", 50}}},
        SearchCase{"AllTermsMustScore", QStringLiteral("price zzz"), {}},
        SearchCase{"LetterByText", QStringLiteral("s"), {{"d", 20}, {"c", 70}, {"a1", 50}, {"a2", 30}, {"b", 50}}},
        SearchCase{"LetterByScore",
                   QStringLiteral("s sortby=score"),
                   {{"c", 70}, {"a1", 50}, {"b", 50}, {"a2", 30}, {"d", 20}}},
        SearchCase{"UnicodeWord", QStringLiteral("müller"), {{"c", 90}}},
        SearchCase{"UnicodeUpperCase", QStringLiteral("MÜLLER"), {{"c", 90}}},
        SearchCase{"UnicodeSecondWord", QStringLiteral("straße"), {{"c", 90}}},
        SearchCase{"KeywordEquals", QStringLiteral("kw=Price"), {{"a1", 320}}},
        SearchCase{"KeywordBegins", QStringLiteral("kw=pri"), {{"a1", 160}}},
        SearchCase{"KeywordContains", QStringLiteral("kw=ice"), {{"a1", 80}}},
        SearchCase{"KeywordWithBlank", QStringLiteral("kw=\"hello world\""), {{"c", 320}}},
        SearchCase{"KeywordPartOfWhole", QStringLiteral("kw=world"), {{"c", 80}}},
        SearchCase{"CategoryPrefixOfParts", QStringLiteral("cat=Sales"), {{"a1", 80}, {"b", 80}}},
        SearchCase{"CategoryWrongSecondPart", QStringLiteral("cat=sales:x"), {}},
        SearchCase{"CategoryWholePath", QStringLiteral("cat=SALES:intro"), {{"a1", 80}}},
        SearchCase{"CategoryLongerThanPath", QStringLiteral("cat=support:general:deep"), {}},
        SearchCase{"NoCategory", QStringLiteral("cat=\"\""), {{"e", 80}, {"a2", 80}}},
        SearchCase{"TextAndKeywordWords", QStringLiteral("hello"), {{"d", 90}, {"c", 160}}},
        SearchCase{"TextAndKeywordWordsByScore", QStringLiteral("hello sortby=score"), {{"c", 160}, {"d", 90}}},
        SearchCase{"NoBoost", QStringLiteral("our"), {{"a1", 90}, {"a2", 90}}},
        SearchCase{"Boost", QStringLiteral("our boost=beginning"), {{"a1", 250}, {"a2", 250}}},
        SearchCase{"TwoKindsOfTerm", QStringLiteral("s cat=support"), {{"c", 150}}},
        SearchCase{"SecondTermMisses", QStringLiteral("cat=support zzz"), {}}),
    [](const ::testing::TestParamInfo<SearchCase>& p) { return std::string(p.param.name); });

// Searches a fresh fixture. The set is destroyed on return, so callers read only the ids and
// explanations held by the results.
QList<CannedSearch::Result> run(const QString& query)
{
    const KvoTovani::CannedSet records = canned_test::fixture();
    QList<CannedSearch::Result> results;
    CannedSearch(query).search(results, &records);
    return results;
}

// Picks a result by id, so a test doesn't depend on its position. A missing id is recorded as a
// non-fatal failure and a default result is returned, because gtest's fatal macros can't be used
// in a function that returns a value.
CannedSearch::Result hit(const QList<CannedSearch::Result>& results, const QString& id)
{
    for (const auto& r : results) {
        if (r.id == id)
            return r;
    }
    ADD_FAILURE() << "no result " << id.toStdString();
    return {};
}

// The sum is 80 + 10 + 160 = 250, and the lines follow in the order word, full text, keyword. The
// whole string is compared, so a changed order, an extra line or a trailing line break fails.
TEST(CannedExplanation, WordFullTextAndKeywordLinesOfTheWorkedExample)
{
    EXPECT_EQ(hit(run(QStringLiteral("price")), QStringLiteral("a1")).explanation,
              QStringLiteral("SUM=250\n"
                             "text{price}: <equals> word match: price (80)\n"
                             "text{price}: <contains> full-text match: Our price list (10)\n"
                             "text{price}: <equals> keyword match: price (160)"));
}

// If ü ended a word, "müller" could not equal one and the 80 would be lost. The term is shown as
// typed, the matched text in its stored case.
TEST(CannedExplanation, UnicodeWordsAreWholeWords)
{
    EXPECT_EQ(hit(run(QStringLiteral("müller")), QStringLiteral("c")).explanation,
              QStringLiteral("SUM=90\n"
                             "text{müller}: <equals> word match: Müller (80)\n"
                             "text{müller}: <contains> full-text match: Müller Straße (10)"));
}

// Each word holding the term adds its own line: 20 for Hello, 20 for world and 10 for the full
// text make 50.
TEST(CannedExplanation, LinesOfOneRuleInAnyOrder)
{
    const QStringList lines = hit(run(QStringLiteral("o")), QStringLiteral("d")).explanation.split(QLatin1Char('\n'));
    // An assertion that ends the test, since the at() calls below need all four lines.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral("SUM=50"));
    // The two word lines may come in either order, so they are sorted before comparing; the sum
    // stays first and the full-text line last.
    QStringList words = lines.mid(1, 2);
    words.sort();
    EXPECT_EQ(words,
              (QStringList{QStringLiteral("text{o}: <contains> word match: Hello (20)"),
                           QStringLiteral("text{o}: <contains> word match: world (20)")}));
    EXPECT_EQ(lines.at(3), QStringLiteral("text{o}: <contains> full-text match: Hello, world! (10)"));
}

// The term gives only the first part of the path, yet the line shows the full path it matched.
TEST(CannedExplanation, CategoryTermNamesTheWholePath)
{
    EXPECT_EQ(hit(run(QStringLiteral("cat=sales")), QStringLiteral("a1")).explanation,
              QStringLiteral("SUM=80\ncategory{sales}: match: sales:intro (80)"));
}

// With no terms there are no rule lines, so the explanation is the bare sum with no line break
// after it. The table's Empty case checks that all six responses come back.
TEST(CannedExplanation, EmptyQueryExplainsSumZero)
{
    for (const auto& r : run(QString()))
        EXPECT_EQ(r.explanation, QStringLiteral("SUM=0"));
}

// Looks for one line only, because the equal word (80) and the plain full-text match (10) are
// explained as well. The boost stands after "our" in the query and still applies to it.
TEST(CannedExplanation, BoostLineNamesTheText)
{
    EXPECT_TRUE(hit(run(QStringLiteral("our boost=beginning")), QStringLiteral("a2"))
                    .explanation.contains(
                        QStringLiteral("text{our}: <boost-starts-with> full-text match: Our Price List (160)")));
}

// A text ending in a non-word character splits into a last, empty word,
// which the empty text term equals; one ending in a word character does not.
TEST(CannedEmptyTerm, MatchesEveryResponseAndEqualsTheEmptyLastWord)
{
    // Quoted, the empty string is a term of its own; a query with nothing in it has no term and
    // would score 0.
    const QList<CannedSearch::Result> results = run(QStringLiteral("\"\""));
    std::vector<std::string> ids;
    for (const auto& r : results)
        ids.push_back(r.id.toStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "d", "c", "a1", "a2", "b"}));
    // The two blanks before the score are intended: the matched word between them is empty.
    const QString emptyWord = QStringLiteral("text{}: <equals> word match:  (80)");
    // The text of d is "Hello, world!", which ends in a non-word character; that of c is "Müller
    // Straße", which ends in a letter.
    EXPECT_TRUE(hit(results, QStringLiteral("d")).explanation.contains(emptyWord));
    EXPECT_FALSE(hit(results, QStringLiteral("c")).explanation.contains(emptyWord));
}

// The canned set keeps its index with its records: every insert, change
// and removal shows in the next search, and a copy changes on its own.
TEST(CannedRepeatedSearch, SeesEveryChangeOfTheSetAndNoChangeOfACopy)
{
    KvoTovani::CannedSet records = canned_test::fixture();
    // Makes a new CannedSearch for each call, so whatever carries over between searches is in the
    // set passed in.
    const auto ids = [](const KvoTovani::CannedSet& searched, const QString& query) {
        QList<CannedSearch::Result> results;
        CannedSearch(query).search(results, &searched);
        QStringList found;
        for (const auto& r : results)
            found << r.id;
        return found;
    };
    EXPECT_EQ(ids(records, QStringLiteral("zebra")), QStringList());
    // Copied after a search has already run on the set, and before the first change to it.
    KvoTovani::CannedSet copy = records;

    KvoTovani::CannedRecord b = records.value(QStringLiteral("b"));
    b[QStringLiteral("text")] = QStringLiteral("Zebra crossing");
    // Editing b leaves the set as it was; inserting it under the same id replaces the response.
    records.insert(QStringLiteral("b"), b);
    EXPECT_EQ(ids(records, QStringLiteral("zebra")), QStringList{"b"});
    EXPECT_EQ(ids(copy, QStringLiteral("zebra")), QStringList());

    // The word is "zebras", so the copy's hit comes from a word that begins with the term, not
    // from an equal one.
    copy.insert(QStringLiteral("f"), canned_test::record(QStringLiteral("zebras"), QString(), QString()));
    EXPECT_EQ(ids(copy, QStringLiteral("zebra")), QStringList{"f"});
    records.remove(QStringLiteral("b"));
    EXPECT_EQ(ids(records, QStringLiteral("zebra")), QStringList());
    // The fixture's b held "prices" until its text was replaced; neither that edit nor the removal
    // may leave the old word findable.
    EXPECT_EQ(ids(records, QStringLiteral("prices")), QStringList()) << "the removed response's words left too";
    records.insert(QStringLiteral("g"), canned_test::record(QStringLiteral("zebra"), QString(), QString()));
    EXPECT_EQ(ids(records, QStringLiteral("zebra")), QStringList{"g"}) << "a freed place holds a new response";
    records.clear();
    // An empty query keeps every response, so an empty answer shows that no record is left.
    EXPECT_EQ(ids(records, QString()), QStringList());
    EXPECT_EQ(ids(records, QStringLiteral("zebra")), QStringList());
    // The copy keeps its own response after the original was cleared.
    EXPECT_EQ(ids(copy, QStringLiteral("zebra")), QStringList{"f"});
}

// The set also keeps each response's lower-cased text (the order),
// keywords and category parts (the equal matches): an edit of any of them
// shows in the next search's order and scores.
TEST(CannedRepeatedSearch, OrdersAndScoresByTheEditedFields)
{
    KvoTovani::CannedSet records = canned_test::fixture();
    // Captures the set by reference, so each call searches its current state. Id and score are
    // joined into one string to compare order and score together.
    const auto hits = [&records](const QString& query) {
        QList<CannedSearch::Result> results;
        CannedSearch(query).search(results, &records);
        QStringList found;
        for (const auto& r : results)
            found << QStringLiteral("%1=%2").arg(r.id).arg(r.score);
        return found;
    };
    // These three searches run before the edit, so the ones after it would show anything the set
    // kept from the old a1.
    EXPECT_EQ(hits(QStringLiteral("prices")), QStringList{"b=90"});
    EXPECT_EQ(hits(QStringLiteral("kw=Benefit")), QStringList{"a1=320"});
    EXPECT_EQ(hits(QStringLiteral("cat=SALES:intro")), QStringList{"a1=80"});

    // Replaces text, category and keywords of a1 in one insert.
    records.insert(QStringLiteral("a1"),
                   canned_test::record(QStringLiteral("Aardvark PRICES"), QStringLiteral("Sales:Outro"),
                                       QStringLiteral("benefits")));
    EXPECT_EQ(hits(QStringLiteral("prices")), (QStringList{"a1=90", "b=90"})) << "ordered by the new text";
    // The keyword is now "benefits", which begins with the term but no longer equals it, so 320
    // falls to 160.
    EXPECT_EQ(hits(QStringLiteral("kw=Benefit")), QStringList{"a1=160"}) << "no longer equal, only begins";
    // The first part still matches, but the second is now Outro, and every part given must match.
    EXPECT_EQ(hits(QStringLiteral("cat=SALES:intro")), QStringList());
    EXPECT_EQ(hits(QStringLiteral("cat=sales:OUTRO")), QStringList{"a1=80"});
}

TEST(CannedNoModel, GivesNoResultsAndNoError)
{
    // Starts with a leftover result, so an empty list afterwards shows that search clears it even
    // without a set.
    QList<CannedSearch::Result> results{CannedSearch::Result{}};
    // The cast gives the null pointer the type of a canned set, so the choice of search overload
    // doesn't rest on a bare nullptr.
    CannedSearch(QStringLiteral("price")).search(results, static_cast<const KvoTovani::CannedSet*>(nullptr));
    EXPECT_TRUE(results.isEmpty());
    CannedSearch().search(results, static_cast<const KvoTovani::CannedSet*>(nullptr));
    EXPECT_TRUE(results.isEmpty());
}

}  // namespace
