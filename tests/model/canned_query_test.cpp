// The canned query language: records read as the console reads them, the
// parser on ordinary and broken lines, the two printed forms and their round
// trip, the order of results and the completer lists.
#include "canned_fixture.h"
#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using KvoTovani::CannedSearch;
using Type = CannedSearch::Type;
using SortBy = CannedSearch::SortBy;
using Boost = CannedSearch::Boost;
using Term = CannedSearch::Term;

// The same raw string is read once as a category path, split at colons, and once as a keyword
// list, split at semicolons. The two differ when nothing is left: a path with no parts is a list
// holding one empty string, while keywords give an empty list. So ":::" is the category {""} but
// the keyword ":::", and ";" is the category ";" with no keywords. A blank counts as a part and is
// kept.
TEST(CannedRecord, SplitsPathsAndKeywordsDroppingEmptyParts)
{
    const struct {
        QString in;
        QStringList category;
        QStringList keywords;
    } cases[] = {
        {QStringLiteral("sales:intro"),
         {QStringLiteral("sales"), QStringLiteral("intro")},
         {QStringLiteral("sales:intro")}},
        {QStringLiteral("::sales::intro:"),
         {QStringLiteral("sales"), QStringLiteral("intro")},
         {QStringLiteral("::sales::intro:")}},
        {QString(), {QString()}, {}},
        {QStringLiteral(":::"), {QString()}, {QStringLiteral(":::")}},
        {QStringLiteral("price;benefit"),
         {QStringLiteral("price;benefit")},
         {QStringLiteral("price"), QStringLiteral("benefit")}},
        {QStringLiteral(";;price;;"), {QStringLiteral(";;price;;")}, {QStringLiteral("price")}},
        {QStringLiteral(";"), {QStringLiteral(";")}, {}},
        {QStringLiteral(" "), {QStringLiteral(" ")}, {QStringLiteral(" ")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KvoTovani::cannedCategory(c.in), c.category) << c.in.toStdString();
        EXPECT_EQ(KvoTovani::cannedKeywords(c.in), c.keywords) << c.in.toStdString();
    }
}

TEST(CannedRecord, MissingKeysReadAsEmpty)
{
    // The record holds nothing but an unrelated key, so each reader has to cope with its own key
    // being absent and give what it gives for an empty string.
    const KvoTovani::CannedRecord bare{{QStringLiteral("other"), QStringLiteral("kept")}};
    EXPECT_EQ(KvoTovani::cannedText(bare), QString());
    EXPECT_EQ(KvoTovani::cannedCategory(bare), QStringList{QString()});
    EXPECT_EQ(KvoTovani::cannedKeywords(bare), QStringList());

    const KvoTovani::CannedRecord full =
        canned_test::record(QStringLiteral("Hi"), QStringLiteral("a:b"), QStringLiteral("x;y"));
    EXPECT_EQ(KvoTovani::cannedText(full), QStringLiteral("Hi"));
    EXPECT_EQ(KvoTovani::cannedCategory(full), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(KvoTovani::cannedKeywords(full), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

// One line of query text with the terms, order and boosts expected from it. The terms are compared
// as a list, so their order counts. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct ParseCase {
    const char* name;
    QString text;
    QList<Term> match;
    SortBy sortBy;
    QSet<Boost> boosts;
};

// The table below registers these under Lines/CannedParse, which keeps them apart from the plain
// tests that use the suite name CannedParse.
class CannedParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CannedParse, ReadsTermsSortAndBoosts)
{
    const ParseCase& c = GetParam();
    // With the text alone, the search starts from text order and no boosts, as the Empty case
    // shows; any other value in a case must have been read from its line.
    const CannedSearch search(c.text);
    EXPECT_EQ(search.match(), c.match);
    EXPECT_EQ(search.sortBy(), c.sortBy);
    EXPECT_EQ(search.boosts(), c.boosts);
}

// This and the two helpers after it keep the table short. The plain literals passed to them become
// QString by conversion from UTF-8, which the "müller" case relies on.
Term text(const QString& value)
{
    return {Type::Text, value};
}
Term cat(const QString& value)
{
    return {Type::Category, value};
}
Term kw(const QString& value)
{
    return {Type::Keyword, value};
}

// A value of 30000 letters, used once with its closing quote and once without. Closed, it is a
// single term and reading goes on to the sort; unclosed, the term before it is kept and the long
// part is dropped.
const QString L30k(30000, QLatin1Char('a'));

// A line that cannot be read further ends the parse without an error, and what was read before
// that point stays: "price "unclosed" keeps price, while "size=10 price" gives nothing because the
// unknown key comes first. Keys match in any letter case, and so do sort values, but a boost value
// must be in lower case. A later sortby replaces an earlier one. An empty value counts when it is
// quoted, so cat="" is an empty category, whereas a bare "cat=" falls back to the text term "cat".
INSTANTIATE_TEST_SUITE_P(
    Lines, CannedParse,
    ::testing::Values(
        ParseCase{"TwoWords", QStringLiteral("price list"), {text("price"), text("list")}, SortBy::Text, {}},
        ParseCase{"CategoryAndSort",
                  QStringLiteral("cat=sales:intro sortby=Score"),
                  {cat("sales:intro")},
                  SortBy::Score,
                  {}},
        ParseCase{"QuotedCategory", QStringLiteral("cat=\"sales:intro\""), {cat("sales:intro")}, SortBy::Text, {}},
        ParseCase{"UnknownKeyStops", QStringLiteral("size=10 price"), {}, SortBy::Text, {}},
        ParseCase{"BoostValueIsCaseSensitive", QStringLiteral("boost=Beginning price"), {}, SortBy::Text, {}},
        ParseCase{"KeysAnySortValueAnyCase",
                  QStringLiteral("BOOST=beginning SortBy=SCORE x"),
                  {text("x")},
                  SortBy::Score,
                  {Boost::Beginning}},
        ParseCase{"DoubledQuotes", QStringLiteral("\"say \"\"hi\"\"\""), {text("say \"hi\"")}, SortBy::Text, {}},
        ParseCase{"OnlyQuote", QStringLiteral("\"\"\"\""), {text("\"")}, SortBy::Text, {}},
        ParseCase{"TwoQuoted", QStringLiteral("\"a\" \"b\""), {text("a"), text("b")}, SortBy::Text, {}},
        ParseCase{"CatWithoutValue", QStringLiteral("cat="), {text("cat")}, SortBy::Text, {}},
        ParseCase{"Empty", QString(), {}, SortBy::Text, {}},
        ParseCase{"Blanks", QStringLiteral(" \t\n "), {}, SortBy::Text, {}},
        ParseCase{"UnclosedFirst", QStringLiteral("\"unclosed price"), {}, SortBy::Text, {}},
        ParseCase{"UnclosedLast", QStringLiteral("price \"unclosed"), {text("price")}, SortBy::Text, {}},
        ParseCase{"QuoteInsideBare", QStringLiteral("a\"b"), {text("a")}, SortBy::Text, {}},
        ParseCase{"KeywordWithBlank", QStringLiteral("kw=\"a b\""), {kw("a b")}, SortBy::Text, {}},
        ParseCase{"EmptyCategory", QStringLiteral("cat=\"\""), {cat("")}, SortBy::Text, {}},
        ParseCase{"EmptyTextTerm", QStringLiteral("\"\""), {text("")}, SortBy::Text, {}},
        ParseCase{"StrayEqualsStops", QStringLiteral("price = list"), {}, SortBy::Text, {}},
        ParseCase{"ChainedEquals", QStringLiteral("x=y=z"), {}, SortBy::Text, {}},
        ParseCase{"LastSortWins", QStringLiteral("sortby=score a sortby=text"), {text("a")}, SortBy::Text, {}},
        ParseCase{"UnknownSortStops", QStringLiteral("sortby=bogus price"), {}, SortBy::Text, {}},
        ParseCase{"BlanksAroundEquals",
                  QStringLiteral("  KW = price  Cat =x "),
                  {kw("price"), cat("x")},
                  SortBy::Text,
                  {}},
        ParseCase{"UnicodeWord", QStringLiteral("müller"), {text("müller")}, SortBy::Text, {}},
        ParseCase{"LongQuotedValue",
                  QLatin1Char('"') + L30k + QStringLiteral("\" sortby=score"),
                  {text(L30k)},
                  SortBy::Score,
                  {}},
        ParseCase{"LongUnclosedValue", QStringLiteral("x \"") + L30k, {text("x")}, SortBy::Text, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(CannedParse, TextChangesTheStartingSortAndAddsToTheBoosts)
{
    // The text names neither order nor boost, so the values passed in survive.
    const CannedSearch kept(QStringLiteral("x"), SortBy::Score, {Boost::Beginning});
    EXPECT_EQ(kept.sortBy(), SortBy::Score);
    EXPECT_EQ(kept.boosts(), QSet<Boost>{Boost::Beginning});

    // Here the text names both: its order replaces the one passed in, and its boost joins the
    // empty set.
    const CannedSearch changed(QStringLiteral("x sortby=text boost=beginning"), SortBy::Score, {});
    EXPECT_EQ(changed.sortBy(), SortBy::Text);
    EXPECT_EQ(changed.boosts(), QSet<Boost>{Boost::Beginning});
}

// The parse steps take the text by reference and cut what they read from its front. A failed step
// must change nothing, so that another kind of step can be tried on the same text.
TEST(CannedParse, FailedStepLeavesTextAndValueAlone)
{
    QString rest = QStringLiteral("  \"open");
    // An opening quote with no closing one fails as a quoted value, and because a bare value
    // cannot begin with a quote it fails as that too. The value is checked once, further down, so
    // "before" has to survive all three failing calls.
    QString value = QStringLiteral("before");
    EXPECT_FALSE(CannedSearch::parse_quoted(rest, value));
    EXPECT_FALSE(CannedSearch::parse_bare(rest, value));
    QString key = QStringLiteral("k");
    // The key and the equals sign are readable here and just the value is missing, so a step that
    // stored the key or cut the text too early would be caught by the checks below.
    rest = QStringLiteral("a = ");
    EXPECT_FALSE(CannedSearch::parse_key_value(rest, key, value));
    EXPECT_EQ(rest, QStringLiteral("a = "));
    EXPECT_EQ(key, QStringLiteral("k"));
    EXPECT_EQ(value, QStringLiteral("before"));

    // On success the blanks before the key and around the equals sign are consumed along with the
    // quotes, but the blank after the closing quote stays in the rest for the next step.
    ASSERT_TRUE(CannedSearch::parse_key_value(rest = QStringLiteral(" a = \"b c\" tail"), key, value));
    EXPECT_EQ(key, QStringLiteral("a"));
    EXPECT_EQ(value, QStringLiteral("b c"));
    EXPECT_EQ(rest, QStringLiteral(" tail"));
}

// The flag permits bare printing but does not force it: with false even "price" gets quotes, and
// with true a value gets them if it holds a blank, a tab, an equals sign or a quote. A quote
// inside is doubled. The empty value prints as two quotes, since otherwise nothing would be left
// to read back.
TEST(CannedPrint, QuotesOnlyWhatCannotStandBare)
{
    const struct {
        QString value;
        bool bare;
        QString printed;
    } cases[] = {
        {QStringLiteral("price"), true, QStringLiteral("price")},
        {QStringLiteral("müller"), true, QStringLiteral("müller")},
        {QStringLiteral("sales:intro"), true, QStringLiteral("sales:intro")},
        {QStringLiteral("price"), false, QStringLiteral("\"price\"")},
        {QStringLiteral("a b"), true, QStringLiteral("\"a b\"")},
        {QStringLiteral("\ttab"), true, QStringLiteral("\"\ttab\"")},
        {QStringLiteral("a=b"), true, QStringLiteral("\"a=b\"")},
        {QStringLiteral("say \"hi\""), true, QStringLiteral("\"say \"\"hi\"\"\"")},
        {QString(), true, QStringLiteral("\"\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CannedSearch::quote(c.value, c.bare), c.printed) << c.value.toStdString();
}

TEST(CannedPrint, TextAndHumanFormsOfEveryItem)
{
    const CannedSearch search({text("a b"), cat("sales:intro"), kw("x\"y")}, SortBy::Score, {Boost::Beginning});
    // The text form escapes so that it can be parsed again, hence the doubled quote in the
    // keyword; the human form below shows the value raw inside braces. Both print terms first,
    // then boosts, then the order.
    EXPECT_EQ(search.toString(false),
              QStringLiteral("\"a b\" cat=sales:intro kw=\"x\"\"y\" boost=beginning sortby=score"));
    EXPECT_EQ(search.toString(true),
              QStringLiteral("text{a b} category{sales:intro} keyword{x\"y} boost{beginning} sortby{score}"));
    EXPECT_EQ(CannedSearch(QStringLiteral("price"), SortBy::Text, {}).toString(false),
              QStringLiteral("price sortby=text"));
    EXPECT_EQ(CannedSearch(QStringLiteral("price"), SortBy::Text, {Boost::Beginning}).toString(false),
              QStringLiteral("price boost=beginning sortby=text"));
    // The order is printed even when it is the default. Reading the line back with a different
    // starting order would otherwise change the query.
    EXPECT_EQ(CannedSearch().toString(false), QStringLiteral("sortby=text"));
    EXPECT_EQ(CannedSearch().toString(true), QStringLiteral("sortby{text}"));
}

// Casts produce values that no enumerator has. Printing them must give an empty string, not the
// name of some other item.
TEST(CannedPrint, ValuesOutsideTheEnumerationsPrintEmpty)
{
    EXPECT_EQ(CannedSearch::toString(Term{static_cast<Type>(7), QStringLiteral("x")}, false), QString());
    EXPECT_EQ(CannedSearch::toString(Term{static_cast<Type>(7), QStringLiteral("x")}, true), QString());
    EXPECT_EQ(CannedSearch::toString(static_cast<SortBy>(5), false), QString());
    EXPECT_EQ(CannedSearch::toString(static_cast<Boost>(3), true), QString());
}

TEST(CannedPrint, TextFormParsesBackToTheSameQuery)
{
    // Builds 30000 characters with every third one a quote. Printing doubles the 10000 quotes, so
    // the quoted form has 40000 characters between its outer quotes, which exercises long runs of
    // escapes.
    QString mixed;
    for (int i = 0; i < 10000; ++i)
        mixed += QStringLiteral("ab\"");
    const QString values[] = {QStringLiteral("plain"),
                              QStringLiteral("a b"),
                              QStringLiteral("say \"hi\""),
                              QStringLiteral("x=y"),
                              QString(),
                              QStringLiteral("\""),
                              QStringLiteral(" lead"),
                              QStringLiteral("two\nlines"),
                              QStringLiteral("a:b:c"),
                              mixed};
    for (const QString& value : values) {
        for (Type type : {Type::Text, Type::Category, Type::Keyword}) {
            // The second term shows whether the first one ended where it should: a badly quoted
            // value would swallow "then" or leave pieces behind as extra terms. Score order and
            // the boost differ from the parser's starting values, so they too have to come from
            // the printed text.
            const CannedSearch query({{type, value}, text(QStringLiteral("then"))}, SortBy::Score, {Boost::Beginning});
            const CannedSearch back(query.toString(false));
            // The message is cut to 80 characters because the longest query prints to more than
            // 40000.
            EXPECT_EQ(back.match(), query.match()) << query.toString(false).left(80).toStdString();
            EXPECT_EQ(back.sortBy(), SortBy::Score);
            EXPECT_EQ(back.boosts(), QSet<Boost>{Boost::Beginning});
        }
    }
}

TEST(CannedPrint, ExplanationLineJoinsHumanTermReasonAndPoints)
{
    // The total starts at 5 to show that the points are added to it, 5 + 320 = 325, while the line
    // reports just the 320 of this match.
    qint64 points = 5;
    QStringList lines;
    CannedSearch::explain_match(kw(QStringLiteral("a b")), points, lines, 320, QStringLiteral("why"));
    EXPECT_EQ(points, 325);
    EXPECT_EQ(lines, QStringList{QStringLiteral("keyword{a b}: why (320)")});
}

TEST(CannedPrint, InspectorShowsTermCountAndBothForms)
{
    CannedSearch search(QStringLiteral("kw=x y"));
    model_test::RecordingInspect inspect;
    search.qtutils_vdb_inspect(&inspect);
    // The count covers the two terms, keyword x and text y; the order is no term although both
    // printed forms include it.
    EXPECT_EQ(inspect.value(QStringLiteral("m_match.size()")), QVariant(2));
    EXPECT_EQ(inspect.value(QStringLiteral("toString(false)")), QVariant(QStringLiteral("kw=x y sortby=text")));
    EXPECT_EQ(inspect.value(QStringLiteral("toString(true)")),
              QVariant(QStringLiteral("keyword{x} text{y} sortby{text}")));
}

// The fields are filled in their declared order, which differs from the parameter order here: the
// id goes before the score. Text and id are both strings, so swapping them in a call still
// compiles and quietly changes the case.
CannedSearch::Result result(qint64 score, const QString& text, const QString& id)
{
    return {QString(), id, score, canned_test::record(text, QString(), QString())};
}

// Most pairs are built so that a weaker rule would decide the other way. Score 9 beats 5 although
// its text and id come later, and in text order the lower score wins. At equal scores "apple"
// precedes "Banana", which a case-sensitive comparison would reverse. "x" and "X" tie, so the ids
// decide, and as strings "10" comes before "2". The last pair shows plain character order: z is
// U+007A and é is U+00E9, whereas a dictionary order would put é first.
TEST(CannedSort, ScoreThenLowerCasedTextThenId)
{
    const struct {
        SortBy sortBy;
        CannedSearch::Result first;
        CannedSearch::Result second;
    } cases[] = {
        {SortBy::Score, result(9, QStringLiteral("zzz"), QStringLiteral("9")),
         result(5, QStringLiteral("aaa"), QStringLiteral("1"))},
        {SortBy::Text, result(5, QStringLiteral("aaa"), QStringLiteral("9")),
         result(9, QStringLiteral("zzz"), QStringLiteral("1"))},
        {SortBy::Score, result(5, QStringLiteral("apple"), QStringLiteral("9")),
         result(5, QStringLiteral("Banana"), QStringLiteral("1"))},
        {SortBy::Text, result(0, QStringLiteral("x"), QStringLiteral("10")),
         result(0, QStringLiteral("X"), QStringLiteral("2"))},
        {SortBy::Text, result(0, QStringLiteral("z"), QStringLiteral("1")),
         result(0, QStringLiteral("é"), QStringLiteral("2"))},
    };
    for (const auto& c : cases) {
        const CannedSearch search(QList<Term>(), c.sortBy, {});
        EXPECT_TRUE(search.sort(c.first, c.second)) << c.first.id.toStdString();
        // The function object wraps a search so that it can be handed to a sorting algorithm, and
        // it must agree with the member function.
        EXPECT_TRUE(CannedSearch::Sort{search}(c.first, c.second));
        // The reversed pair and an element against itself must both give false. Standard sorting
        // requires such a strict order, and its behaviour is undefined without it.
        EXPECT_FALSE(search.sort(c.second, c.first)) << c.first.id.toStdString();
        EXPECT_FALSE(search.sort(c.first, c.first));
    }
}

TEST(CannedCompleters, KeywordsWholeAndSingleSortedWithoutEmpty)
{
    KvoTovani::CannedSet records = canned_test::fixture();
    // Stray separators are put in on purpose. The list below offers the parts price and benefit
    // and the whole "price;benefit", but not the raw ";price;;benefit", and a keyword that occurs
    // in several records is listed once.
    records.insert(QStringLiteral("f"),
                   canned_test::record(QStringLiteral("x"), QString(), QStringLiteral(";price;;benefit")));
    EXPECT_EQ(KvoTovani::cannedKeywords(&records),
              (QStringList{QStringLiteral("benefit"), QStringLiteral("greeting"), QStringLiteral("hello world"),
                           QStringLiteral("hello world;greeting"), QStringLiteral("price"),
                           QStringLiteral("price;benefit")}));
}

TEST(CannedCompleters, CategoriesEveryLeadingPath)
{
    const KvoTovani::CannedSet records = canned_test::fixture();
    // A path also contributes the paths above it, so "sales:intro" gives "sales" as well.
    // "salesforce" is a category of its own and not a child of "sales"; it sorts after
    // "sales:intro" because a colon comes before the letter f.
    EXPECT_EQ(KvoTovani::cannedCategories(&records),
              (QStringList{QStringLiteral("sales"), QStringLiteral("sales:intro"), QStringLiteral("salesforce"),
                           QStringLiteral("support"), QStringLiteral("support:general")}));
}

TEST(CannedCompleters, NoModelGivesEmptyLists)
{
    // The cast names the overload that takes a set, since the same function name also reads a
    // single record or string.
    EXPECT_TRUE(KvoTovani::cannedKeywords(static_cast<const KvoTovani::CannedSet*>(nullptr)).isEmpty());
    EXPECT_TRUE(KvoTovani::cannedCategories(static_cast<const KvoTovani::CannedSet*>(nullptr)).isEmpty());
    const KvoTovani::CannedSet none;
    EXPECT_TRUE(KvoTovani::cannedKeywords(&none).isEmpty());
}

}  // namespace
