// Choosing the interface language from the locale environment.
#include "base/bruk_errlog.h"
#include "tr/bruk_preferred_languages.h"
#include "tr/bruk_tr_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the path from locale variables to an interface language: names become tags, tags form a
// preference list, and the first entry is matched against each language's patterns. The order in
// which languages are tried matters, because a broad pattern can win over an exact one, so the
// comparator behind it is tested as well. Tests that read the environment change it for the whole
// process through a guard object, which puts the old values back when its scope ends. This array
// gives the order in which that guard takes its values.
const char* const locale_variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the four locale variables (null: unset) for the life of the object.
class locale_environment {
public:
    locale_environment(const char* language, const char* lc_all, const char* lc_messages, const char* lang)
    {
        const char* values[] = {language, lc_all, lc_messages, lang};
        for (int i = 0; i < 4; ++i) {
            const char* old = std::getenv(locale_variables[i]);
            m_saved[i] = old ? old : "";
            // Kept apart from the saved text, so that a variable that was set but empty is not
            // restored as unset.
            m_had[i] = old != nullptr;
            set(locale_variables[i], values[i]);
        }
    }
    ~locale_environment()
    {
        for (int i = 0; i < 4; ++i)
            set(locale_variables[i], m_had[i] ? m_saved[i].c_str() : nullptr);
    }
    // A copy would restore the variables a second time, possibly over newer values.
    locale_environment(const locale_environment&) = delete;
    locale_environment& operator=(const locale_environment&) = delete;

private:
    static void set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    std::string m_saved[4];
    bool m_had[4] = {};
};

TEST(LanguageIdentifier, LocaleNamesBecomeLanguageTags)
{
    // The charset after the dot is dropped, and so is a modifier such as @euro. The modifier
    // @latin becomes a script placed before the region: sr_RS@latin gives sr-Latn-RS. For Chinese
    // the region is replaced by a script, Hans for CN and SG, Hant for TW, HK and MO. C, POSIX and
    // an overlong name give an empty tag.
    const struct {
        std::string locale;
        const char* identifier;
    } cases[] = {
        {"en", "en"},
        {"en_US", "en-US"},
        {"de_DE.UTF-8", "de-DE"},
        {"pt_BR.ISO-8859-1@euro", "pt-BR"},
        {"sr_RS@latin", "sr-Latn-RS"},
        {"sr_RS.UTF-8@latin", "sr-Latn-RS"},
        {"sr@latin", "sr-Latn"},
        {"zh_CN.UTF-8", "zh-Hans"},
        {"zh_SG", "zh-Hans"},
        {"zh_TW", "zh-Hant"},
        {"zh_HK.Big5", "zh-Hant"},
        {"zh_MO", "zh-Hant"},
        {"zh", "zh"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
        {std::string(9000, 'a'), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bruk::language_identifier(c.locale), c.identifier) << c.locale;
}

// A null field means the variable is unset, which differs from a row that sets it to an empty
// string.
struct environment_case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::vector<std::string> preferred;
};

// LANGUAGE is split at colons and comes first, then LC_ALL, LC_MESSAGES and LANG each add their
// own entry. LC_ALL does not hide the others: zh_TW there and zh_CN in LANG give both zh-Hant and
// zh-Hans.
const environment_case environments[] = {
    {nullptr, nullptr, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
    {"fr:de_CH", nullptr, nullptr, "en_US.UTF-8", {"fr", "de-CH", "en-US"}},
    {"::pt_BR::", nullptr, nullptr, nullptr, {"pt-BR"}},
    {"", "C", "", "POSIX", {}},
    {nullptr, "C.UTF-8", "it_IT", "de", {"it-IT", "de"}},
    {nullptr, "zh_TW.UTF-8", nullptr, "zh_CN", {"zh-Hant", "zh-Hans"}},
    {"sr_RS@latin", nullptr, nullptr, nullptr, {"sr-Latn-RS"}},
};

TEST(PreferredLanguages, ListThenLocaleVariablesSkippingEmptyCAndPosix)
{
    for (const environment_case& c : environments) {
        // Built inside the loop, so each row's variables are restored before the next row sets its
        // own.
        const locale_environment env(c.language, c.lc_all, c.lc_messages, c.lang);
        EXPECT_EQ(bruk::preferred_languages(), c.preferred)
            << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
            << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

using table = bruk::tr_engine::language_table;

// The pattern zh covers every Chinese tag, so zh_CN also takes zh-Hant when it is tried first.
const table chinese{{"zh_CN", {{"MATCH_MAC", "zh-Hans|zh"}}}, {"zh_TW", {{"MATCH_MAC", "zh-Hant"}}}};
// The link moves zh_CN behind zh_TW, so zh-Hant reaches its exact pattern first, while zh-Hans
// still falls through to zh_CN.
const table chinese_linked{{"zh_CN", {{"MATCH_MAC", "zh-Hans|zh"}, {"MATCH_MAC_AFTER", "zh_TW"}}},
                           {"zh_TW", {{"MATCH_MAC", "zh-Hant"}}}};
const table german_english{{"de", {{"MATCH_MAC", "de"}}}, {"en", {{"MATCH_MAC", "en"}}}};
// Neither language has MATCH_MAC, so nothing can match; the default en is given although the set
// does not contain it.
const table unmatchable{{"de", {{"NAME", "German"}}}, {"fr", {}}};
const table portuguese{{"pt", {{"MATCH_MAC", "pt"}}}};
const table upper_case{{"de", {{"MATCH_MAC", "DE"}}}};
const table serbian{{"sr", {{"MATCH_MAC", "sr-Cyrl|sr-RS"}}}, {"sr_Latn", {{"MATCH_MAC", "||sr-Latn|"}}}};

struct match_case {
    const char* name;
    const char* language;
    const char* lang;
    const table* languages;
    bool use_default;
    bool result;
    const char* out;
};

// A pattern covers a tag that equals it or continues with a further subtag: de covers de-CH and pt
// covers pt-BR, but pt does not cover ptx. The comparison is case-sensitive. Taking the default
// counts as success, so those rows expect true.
const match_case matches[] = {
    {"first identifier only, whole subtags", "de_CH:en", nullptr, &german_english, true, true, "de"},
    {"code order tries zh_CN first", nullptr, "zh_TW.UTF-8", &chinese, true, true, "zh_CN"},
    {"a linked code follows its link", nullptr, "zh_TW.UTF-8", &chinese_linked, true, true, "zh_TW"},
    {"simplified by region", nullptr, "zh_SG", &chinese_linked, true, true, "zh_CN"},
    {"no preferred language, default", nullptr, nullptr, &german_english, true, true, "en"},
    {"no preferred language, no default", nullptr, "C", &german_english, false, false, "unchanged"},
    {"no patterns match nothing", nullptr, "de_DE", &unmatchable, true, true, "en"},
    {"no patterns, no default", nullptr, "de_DE", &unmatchable, false, false, "unchanged"},
    {"pattern covers a region", nullptr, "pt_BR", &portuguese, false, true, "pt"},
    {"pattern is not a prefix of a longer subtag", "ptx", nullptr, &portuguese, false, false, "unchanged"},
    {"case matters", nullptr, "de", &upper_case, false, false, "unchanged"},
    {"latin script", nullptr, "sr_RS@latin", &serbian, false, true, "sr_Latn"},
};

TEST(MatchSystem, ChoosesTheFirstLanguageCoveringThePreferredOne)
{
    for (const match_case& c : matches) {
        SCOPED_TRACE(c.name);
        const locale_environment env(c.language, nullptr, nullptr, c.lang);
        bruk::tr_engine set;
        set.languages = *c.languages;
        // The marker shows that a failed match leaves the caller's string untouched.
        std::string out = "unchanged";
        EXPECT_EQ(bruk::match_system(out, set, c.use_default, false), c.result);
        EXPECT_EQ(out, c.out);
    }
}

// The log callback is a plain function and cannot capture a local, so it reaches the test's vector
// through this pointer; null means lines are ignored.
std::vector<std::string>* g_lines = nullptr;

void collect_line(const char* line)
{
    if (g_lines)
        g_lines->emplace_back(line);
}

TEST(MatchSystem, ReportsEachStepOnItsLogChannel)
{
    std::vector<std::string> lines;
    g_lines = &lines;
    bruk::errlog::set_logline_callback(collect_line);
    {
        const locale_environment env("de_CH:en", nullptr, nullptr, nullptr);
        std::string out;
        bruk::match_system_ex(out, german_english, true, true);
    }
    // The callback is removed before the pointer is cleared and the vector goes out of scope.
    bruk::errlog::set_logline_callback(nullptr);
    g_lines = nullptr;
    // The whole preference list is logged, but only its first entry, de-CH, is used for matching.
    const std::vector<std::string> expected{
        "system locale (mac): AppleLanguages = [de-CH, en]",
        "system locale (mac): using first non-empty: 'de-CH'",
        "system locale (mac): matching language from list: [de, en]",
        "system locale (mac): ... ok, match found: de",
    };
    EXPECT_EQ(lines, expected);
}

TEST(LanguageOrdering, LinksPlaceACodeAfterItsTarget)
{
    const table languages{{"de", {}},
                          {"en", {}},
                          {"zh_CN", {{"MATCH_MAC_AFTER", "zh_TW"}}},
                          {"zh_TW", {}},
                          {"zz", {}},
                          {"a2", {{"MATCH_MAC_AFTER", "de"}}},
                          {"a1", {{"MATCH_MAC_AFTER", "de"}}},
                          {"orphan", {{"MATCH_MAC_AFTER", "missing"}}}};
    std::vector<std::string> codes;
    for (const auto& entry : languages)
        codes.push_back(entry.first);
    std::sort(codes.begin(), codes.end(), bruk::lcs_after_sort("MATCH_MAC_AFTER", &languages));
    // Both a1 and a2 link to de, so they follow it directly, ordered between themselves by their
    // own codes and ahead of en. For the same reason zh_CN comes after zh_TW. The orphan's target
    // is not in the table, yet it still gets a place.
    EXPECT_EQ(codes, (std::vector<std::string>{"de", "a1", "a2", "en", "orphan", "zh_TW", "zh_CN", "zz"}));
}

TEST(LanguageOrdering, CyclesEndAfterAThousandLinks)
{
    const table languages{{"a", {{"MATCH_MAC_AFTER", "b"}}}, {"b", {{"MATCH_MAC_AFTER", "a"}}}, {"c", {}}};
    const bruk::lcs_after_sort order("MATCH_MAC_AFTER", &languages);
    std::vector<std::string> chain;
    order.build_digits(chain, "a", 0);
    // The links alternate between a and b until the limit stops them. With 1001 entries, an odd
    // number, the chain begins and ends with the same code.
    EXPECT_EQ(chain.size(), 1001u);
    EXPECT_EQ(chain.back(), "a");
    // Even with a cycle, std::sort needs a consistent order: no code may come before itself, and
    // of two different codes exactly one comes first.
    for (const char* x : {"a", "b", "c"}) {
        EXPECT_FALSE(order(x, x)) << x;
        for (const char* y : {"a", "b", "c"}) {
            if (std::string(x) == y)
                continue;
            EXPECT_NE(order(x, y), order(y, x)) << x << " " << y;
        }
    }
}

TEST(LanguagePatterns, SplitOnBarsDroppingEmptyPieces)
{
    // The existing entry shows that the pieces are appended and the vector is not cleared first.
    std::vector<std::string> out{"kept"};
    bruk::parse_language_match(out, "|en||en-GB|");
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "en", "en-GB"}));
}

}  // namespace
