// Queries of a translation table set written by the independent encoder.
#include "support/failure_text.h"
#include "tr_support.h"

#include "base/bruk_exception.h"
#include "tr/bruk_tr_engine_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::failure_text;

// Priorities 150, 100, 50, 12 and 0 around the menu threshold 100; "he" has a
// lower-case layout, "xx" an empty name and a priority that is no number.
const char* const rich_spec = R"js({
  "version": "2026-12-01",
  "translations": {
    "gui": {
      "Main": {
        "Open": {"": "Open (fallback)", "de": "Öffnen", "fr": "Ouvrir", "ar": "فتح"},
        "Close": {"de": "Schließen", "he": "סגור"},
        "<s/>File": {"de": "<s/>Datei"}
      }
    },
    "html": {"Main": {"Open": {"de": "<b>Öffnen</b>"}}}
  },
  "languages": {
    "de": {"NAME": "German", "NATIVE": "Deutsch", "PRIORITY": "150"},
    "en": {"NAME": "English", "NATIVE": "English", "PRIORITY": "100"},
    "fr": {"NAME": "French", "NATIVE": "Français", "PRIORITY": "100"},
    "ar": {"NAME": "Arabic", "NATIVE": "العربية", "PRIORITY": "50", "LAYOUT": "RTL"},
    "he": {"NAME": "Hebrew", "PRIORITY": "0", "LAYOUT": "rtl"},
    "xx": {"NAME": "", "PRIORITY": "abc"},
    "yy": {"PRIORITY": "12x"}
  },
  "language_data": {"fonts": {"main": {"xx": "00ff", "yy": ""}}}
})js";

// The set is decoded once for the whole suite and shared through a static pointer, so a test here
// must leave it unchanged. A test that needs to modify a set works on a copy, as
// CopiesShareNothing does.
class TableSet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const tr_test::encoded_set encoded(rich_spec);
        // bytes() returns a const reference, while pop gets a packet it may change, so the bytes
        // are copied into a local string first.
        std::string packet = encoded.bytes();
        set = new bruk::tr_engine;
        bruk_packet<bruk::tr_engine>::pop(packet, *set);
    }
    static void TearDownTestSuite()
    {
        delete set;
        // Repeating the suite in one process runs the setup again; until then a null pointer is
        // left instead of a dangling one.
        set = nullptr;
    }

    static bruk::tr_engine* set;
};

bruk::tr_engine* TableSet::set = nullptr;

// One structured query. With fallback set, a language without a text of its own may get the text
// stored under the empty code.
struct lookup_case {
    const char* output;
    const char* context;
    const char* source;
    const char* language;
    bool fallback;
    const char* expected;  // null: the lookup fails
};

// No source has a text for "it", so it shows the fallback: "Open" has an entry under the empty
// code and yields "Open (fallback)", while "Close" has none and fails. The last row asks html for
// "fr" and fails although gui has "Ouvrir" for the same context and source, so a miss never moves
// on to another output.
const lookup_case lookups[] = {
    {"gui", "Main", "Open", "de", true, "Öffnen"},
    {"gui", "Main", "Open", "de", false, "Öffnen"},
    {"gui", "Main", "Open", "it", true, "Open (fallback)"},
    {"gui", "Main", "Open", "it", false, nullptr},
    {"gui", "Main", "Close", "it", true, nullptr},
    {"gui", "Other", "Open", "de", true, nullptr},
    {"web", "Main", "Open", "de", true, nullptr},
    {"gui", "Main", "Missing", "de", true, nullptr},
    {"html", "Main", "Open", "de", true, "<b>Öffnen</b>"},
    {"html", "Main", "Open", "fr", true, nullptr},
};

TEST_F(TableSet, StructuredLookupFallsBackOnlyWithinOneSource)
{
    for (const lookup_case& c : lookups) {
        SCOPED_TRACE(std::string(c.output) + "/" + c.context + "/" + c.source + "/" + c.language);
        // The strings select the structured overload. Plain C strings would fit the raw overload
        // used further down, which takes context and output as its second and third arguments.
        const std::string output = c.output, context = c.context, source = c.source;
        // A miss is an exception and not an empty result, so these rows compare the text of the
        // failure.
        if (c.expected)
            EXPECT_EQ(set->translate(output, context, source, c.language, c.fallback), c.expected);
        else
            EXPECT_EQ(failure_text([&] { set->translate(output, context, source, c.language, c.fallback); }),
                      ":Error in 'translate'");
    }
}

// The order differs from lookup_case: here the context comes before the output, as in the raw
// overload. Either may be null.
struct raw_case {
    const char* raw;
    const char* context;
    const char* output;
    const char* expected;
};

// In the third row the prefix supplies "Main", which beats the argument "Other", but it names no
// output, so the argument "html" counts. "&File" finds the entry stored as "<s/>File". The last
// two rows leave out a part that no prefix supplies, and they fail even though "Open" exists.
const raw_case raw_lookups[] = {
    {"[ctx=Main|output=gui]Open", nullptr, nullptr, "Öffnen"},
    {"Open", "Main", "gui", "Öffnen"},
    {"[ctx=Main]Open", "Other", "html", "<b>Öffnen</b>"},
    {"&File", "Main", "gui", "<s/>Datei"},
    {"Open", nullptr, "gui", nullptr},
    {"Open", "Main", nullptr, nullptr},
};

TEST_F(TableSet, RawLookupTakesContextAndOutputFromThePrefixFirst)
{
    for (const raw_case& c : raw_lookups) {
        SCOPED_TRACE(c.raw);
        if (c.expected)
            EXPECT_EQ(set->translate(std::string(c.raw), c.context, c.output, "de", true), c.expected);
        else
            EXPECT_EQ(failure_text([&] { set->translate(std::string(c.raw), c.context, c.output, "de", true); }),
                      ":Error in 'translate'");
    }
}

TEST_F(TableSet, LanguagesAreEveryCodeWithTextsOrDataAndEnglish)
{
    // The set starts with a code that the table does not know, which shows that the call adds to
    // the caller's set and does not replace it.
    std::set<std::string> codes{"zz"};
    set->get_languages(codes);
    // The empty code holds the fallback text of "Open" but is no language, so it must not turn up
    // here.
    EXPECT_EQ(codes, (std::set<std::string>{"ar", "de", "en", "fr", "he", "xx", "yy", "zz"}));
}

// Expected results of a description. A row that is not found repeats the start values, since a
// failed query must leave the outputs alone.
struct describe_case {
    const char* key;
    bool found;
    const char* code;
    const char* name;
    const char* native;
    int priority;
};

// A missing native name is replaced by the name, as for "he", and an empty or missing name by the
// code, as for "xx" and "yy". Priorities are read up to the first character that is no digit:
// "12x" gives 12 and "abc" gives 0. Matching is case-sensitive, so "deutsch" finds nothing, and
// the empty key does not match the empty name of "xx".
const describe_case descriptions[] = {
    {"", false, "", "", "", -1},
    {"de", true, "de", "German", "Deutsch", 150},
    {"German", true, "de", "German", "Deutsch", 150},
    {"Deutsch", true, "de", "German", "Deutsch", 150},
    {"he", true, "he", "Hebrew", "Hebrew", 0},
    {"xx", true, "xx", "xx", "xx", 0},
    {"yy", true, "yy", "yy", "yy", 12},
    {"deutsch", false, "", "", "", -1},
    {"Klingon", false, "", "", "", -1},
};

TEST_F(TableSet, DescribesALanguageByCodeNameOrNativeName)
{
    for (const describe_case& c : descriptions) {
        SCOPED_TRACE(c.key);
        std::string code, name, native;
        // No language in the table has priority -1, so a write during a failed query would show.
        int priority = -1;
        ASSERT_EQ(set->get_language(c.key, &code, &name, &native, &priority), c.found);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(priority, c.priority);
        // Each output is optional: with null for all four the call only tells whether the key is
        // known.
        EXPECT_EQ(set->get_language(c.key, nullptr, nullptr, nullptr, nullptr), c.found);
    }
}

TEST_F(TableSet, MenuListSeparatesPrioritiesBelowTheThreshold)
{
    // Entries run from the highest priority to the lowest, and equal priorities by name, as
    // English before Français at 100. The "-" stands only where both sides have entries: threshold
    // 13 puts it between 50 and 12, while 1000 leaves nothing above it and 0 nothing below it.
    struct {
        int threshold;
        std::vector<std::string> expected;
    } const cases[] = {
        {100, {"keep", "Deutsch", "English", "Français", "-", "العربية", "yy", "Hebrew", "xx"}},
        {1000, {"keep", "Deutsch", "English", "Français", "العربية", "yy", "Hebrew", "xx"}},
        {0, {"keep", "Deutsch", "English", "Français", "العربية", "yy", "Hebrew", "xx"}},
        {13, {"keep", "Deutsch", "English", "Français", "العربية", "-", "yy", "Hebrew", "xx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        // The list is appended to, and this earlier entry does not count as one above the
        // separator: with threshold 1000 no "-" follows it.
        std::vector<std::string> menu{"keep"};
        set->get_languages_nice(menu, c.threshold);
        EXPECT_EQ(menu, c.expected);
    }
}

TEST_F(TableSet, RightToLeftOnlyForTheExactLayoutValue)
{
    EXPECT_TRUE(set->is_RTL("ar"));
    // "he" has the layout "rtl" in lower case, which does not count.
    EXPECT_FALSE(set->is_RTL("he"));
    EXPECT_FALSE(set->is_RTL("de"));
    // A code that is not in the language table is an error, not a left-to-right language.
    EXPECT_EQ(failure_text([] { set->is_RTL("it"); }), ":Error in 'is_RTL'");
}

TEST_F(TableSet, CopiesShareNothing)
{
    bruk::tr_engine copy;
    // One copy is made by assignment and the other by construction, so both ways of copying are
    // covered.
    copy = *set;
    bruk::tr_engine changed = *set;
    changed.translations.clear();
    changed.languages["de"]["NAME"] = "Changed";
    // The item holds the two bytes 00 ff. If the copies shared one buffer, this append would raise
    // the sizes checked below from 2 to 6.
    changed.language_data["fonts"]["main"]["xx"].append("more", 4);
    changed.version = "changed";

    EXPECT_EQ(copy.version, "2026-12-01");
    EXPECT_EQ(copy.translate(std::string("gui"), std::string("Main"), std::string("Open"), "de", true), "Öffnen");
    std::string name;
    ASSERT_TRUE(copy.get_language("de", nullptr, &name, nullptr, nullptr));
    EXPECT_EQ(name, "German");
    EXPECT_EQ(copy.language_data["fonts"]["main"]["xx"].size(), 2);
    EXPECT_EQ(set->language_data["fonts"]["main"]["xx"].size(), 2);
}

TEST(TableSetQueries, OnlyTheFallbackCodeOrNothingStillOffersEnglish)
{
    bruk::tr_engine fallback_only;
    // The only text lies under the empty code, so the set has content but names no language.
    fallback_only.translations["gui"]["Main"]["Open"][""] = "Open";
    bruk::tr_engine empty;
    for (const bruk::tr_engine* set : {&fallback_only, &empty}) {
        std::set<std::string> codes;
        set->get_languages(codes);
        EXPECT_EQ(codes, std::set<std::string>{"en"});
    }
    std::vector<std::string> menu;
    // The code list offers English even for an empty set, but the menu does not take that over and
    // stays empty.
    empty.get_languages_nice(menu, 100);
    EXPECT_TRUE(menu.empty());
}

TEST(TableSetQueries, SameDisplayNameAndPriorityKeepsTheLaterCode)
{
    bruk::tr_engine set;
    // Both entries share the name and have no priority, so they compete for one place in the menu.
    // The differing native names do not keep them apart, they only reveal which one stayed.
    set.languages["pt"] = {{"NAME", "Portuguese"}, {"NATIVE", "Português (PT)"}};
    set.languages["pt_BR"] = {{"NAME", "Portuguese"}, {"NATIVE", "Português (BR)"}};
    set.translations["gui"]["Main"]["Open"] = {{"pt", "Abrir"}, {"pt_BR", "Abrir"}};
    std::vector<std::string> menu;
    set.get_languages_nice(menu, 100);
    EXPECT_EQ(menu, std::vector<std::string>{"Português (BR)"});
}

TEST(TableSetQueries, SubstitutionsApplyInKeyOrderToEveryHit)
{
    bruk::tr_engine set;
    set.translations["gui"]["Main"]["Open"]["de"] = "aab";
    EXPECT_EQ(set.substitute("aab"), "aab");
    // Key order matters: "a" first turns "aab" into "bbb", then "bb" becomes "c" and leaves "cb".
    // The other way round "bb" would find nothing in "aab" and the result would be "bbb".
    set.substitutions = {{"a", "b"}, {"bb", "c"}};
    EXPECT_EQ(set.substitute("aab"), "cb");
    // Texts found by translate pass through the same substitutions.
    EXPECT_EQ(set.translate(std::string("gui"), std::string("Main"), std::string("Open"), "de", false), "cb");
}

}  // namespace
