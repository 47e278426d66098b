// Destination rewriting, "Server" fields and the two remembered stores.
#include "support/mux_env.h"
#include "transport/bruk_destination.h"
#include "transport/bruk_server_memory.h"

#include <gtest/gtest.h>


namespace {

using mux_test::file_text;
using mux_test::home_dir;

// Checks how a destination with a star wildcard is taken apart and rewritten, and how the
// remembered address and the additional server list are kept in files under the test home. Tables
// of cases feed the parameterized tests, the name column giving each generated test its suffix,
// while the plain tests call the functions in a row. The two stores outlive a single call, so a
// test that writes to one uses a domain or target of its own.
struct text_case {
    const char* name;
    const char* in;
    const char* out;
};

// The result starts at the first dot after the star, so "a*b.c.d" loses "b" and gives ".c.d". With
// no dot after the star the whole tail is returned, and with no star the input comes back
// unchanged.
const text_case domain_cases[] = {
    {"wildcard", "geo*.grid.example", ".grid.example"},
    {"no_dot_after_star", "*abc", "abc"},
    {"no_star", "chat.example", "chat.example"},
    {"star_inside", "a*b.c.d", ".c.d"},
};

class DomainOfTarget : public ::testing::TestWithParam<text_case> {};

TEST_P(DomainOfTarget, Extracts)
{
    EXPECT_EQ(bruk::boost_transport_tgt(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Targets, DomainOfTarget, ::testing::ValuesIn(domain_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The third word is the server name when there is one, otherwise the second: "a b c d" gives "c"
// and "a b" gives "b". A single word names no server, and a run of blanks counts as one separator.
const text_case server_field_cases[] = {
    {"one_word", "apache", ""},
    {"two_words", "a b", "b"},
    {"four_words", "a b c d", "c"},
    {"blank_runs", "  a   b  ", "b"},
    {"empty", "", ""},
};

class ServerField : public ::testing::TestWithParam<text_case> {};

TEST_P(ServerField, TakesTheServerName)
{
    EXPECT_EQ(bruk::get_server_from_serverfield(std::string(GetParam().in)), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Fields, ServerField, ::testing::ValuesIn(server_field_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ServerField, ResponseFormReadsTheServerHeader)
{
    xstd::http response;
    response.is_request = false;
    EXPECT_EQ(bruk::get_server_from_serverfield(response), "");
    response.set_field("Server", "mux 1 s7.example");
    EXPECT_EQ(bruk::get_server_from_serverfield(response), "s7.example");
    std::string destination = "old";
    // This overload takes its value from the response's Server field, so "old" gives way to the
    // third word of "mux 1 s7.example", and true reports the change.
    EXPECT_TRUE(bruk::set_target(destination, "chat.example", response));
    EXPECT_EQ(destination, "s7.example");
}

TEST(DottedQuad, OnlyFourPlainOctets)
{
    for (const char* good : {"10.1.2.3", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(bruk::is_dotted_quad(good)) << good;
    // These miss by range, by octet count, by an empty or five-digit octet, by a sign, or by one
    // trailing character, since the whole text has to match.
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.", "1.2.3.4 ", "01234.1.1.1", "1.2.3.4x", "a.b.c.d", "",
                            "1..2.3", "-1.2.3.4"})
        EXPECT_FALSE(bruk::is_dotted_quad(bad)) << bad;
}

// True when text has the pattern's length and every '?' of the pattern stands
// on a lower-case letter, every other character on itself.
bool fits(const std::string& pattern, const std::string& text)
{
    // Equal lengths keep pattern[i] in range in the loop below.
    if (pattern.size() != text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool letter = text[i] >= 'a' && text[i] <= 'z';
        // The conditional yields the mismatch: under '?' a non-letter fails, elsewhere any
        // difference does.
        if (pattern[i] == '?' ? !letter : pattern[i] != text[i])
            return false;
    }
    return true;
}

TEST(ExpandStar, RememberedAddressBecomesLetters)
{
    // The address is filed under the part after the star, which is why "other*" finds it below and
    // why the file name is that part with its dots written as %2e.
    bruk::save_my_ip("geo*.letters.example", "10.1.2.3");
    EXPECT_EQ(bruk::my_saved_ip("other*.letters.example"), "10.1.2.3");
    // Each octet becomes two letters counted from a, so 10 gives "ak", 1 "ab", 2 "ac" and 3 "ad".
    // The four letters after them vary, hence the pattern.
    EXPECT_TRUE(fits("xmyipakabacad????.letters.example", bruk::expand_star("x*.letters.example", "geo*.letters.example")));
    EXPECT_EQ(file_text(home_dir() + "/.kvomar/AutoTransport/Last+public+IP/%2eletters%2eexample"), "10.1.2.3");
}

TEST(ExpandStar, WithoutUsableAddressEachStarGetsSevenRandomLetters)
{
    bruk::save_my_ip("*.junk.example", "not an address");
    // Three ways to have no address: a stored text that is not one, a domain never saved, and an
    // empty target.
    for (const char* target : {"*.junk.example", "*.never.example", ""}) {
        const std::string expanded = bruk::expand_star("a*b*c", target);
        EXPECT_TRUE(fits("a???????b???????c", expanded)) << expanded;
    }
}

// The dots of the address become hyphens, and the domain after the star follows ".randip".
TEST(SetTarget, GeoFormTurnsAnAddressIntoAName)
{
    std::string destination;
    EXPECT_TRUE(bruk::set_target(destination, "geo*.grid.example", "10.1.2.3"));
    EXPECT_EQ(destination, "kvorivet-10-1-2-3.randip.grid.example");
}

// The return value says whether the destination changed, so an equal name gives false.
TEST(SetTarget, HostNameValueReplacesOnlyWhenDifferent)
{
    std::string destination = "host.example";
    EXPECT_FALSE(bruk::set_target(destination, "geo*.grid.example", "host.example"));
    EXPECT_TRUE(bruk::set_target(destination, "geo*.grid.example", "other.example"));
    EXPECT_EQ(destination, "other.example");
    // A one-word Server field yields no name, so the destination stays as it was.
    EXPECT_FALSE(bruk::set_target_serverfield(destination, "geo*.grid.example", "oneword"));
    EXPECT_EQ(destination, "other.example");
}

struct additional_case {
    const char* name;
    const char* text;
    bool parses;
    int64_t age;
    const char* service;
    const char* rest;
};

// The accepted form is a signed number, a colon, a service, a slash and the rest, which may be
// empty. The colon must come before the slash. A number too large for 64 bits is refused like a
// missing one, and a refused text is left whole.
const additional_case additional_cases[] = {
    {"plain", "5:chat/a.example b.example", true, 5, "chat", "a.example b.example"},
    {"signed_spaced", "  -12:svc/x", true, -12, "svc", "x"},
    {"plus_sign", "+7:s/", true, 7, "s", ""},
    {"colon_after_slash", "chat/5:x", false, 0, "", "chat/5:x"},
    {"no_number", "abc:chat/x", false, 0, "", "abc:chat/x"},
    {"no_slash", "5:chat", false, 0, "", "5:chat"},
    {"overflow", "99999999999999999999:s/x", false, 0, "", "99999999999999999999:s/x"},
};

class ParseAdditional : public ::testing::TestWithParam<additional_case> {};

TEST_P(ParseAdditional, SplitsOrLeavesAlone)
{
    const additional_case& c = GetParam();
    int64_t age = 0;
    std::string service;
    std::string text = c.text;
    EXPECT_EQ(bruk::parse_additional(age, service, text), c.parses);
    EXPECT_EQ(age, c.age);
    EXPECT_EQ(service, c.service);
    EXPECT_EQ(text, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseAdditional, ::testing::ValuesIn(additional_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

std::string stored_additional()
{
    return file_text(home_dir() + "/.config/Kvomar/AutoTransport additional servers.conf");
}

// The steps build on each other: each save meets the list that the one before it left for the same
// target.
TEST(SaveAdditional, NewerStoredListWinsEqualAgeRewrites)
{
    std::string first = "5:chat/a.example";
    bruk::save_additional("t.example", first);
    EXPECT_EQ(first, "a.example");
    EXPECT_NE(stored_additional().find("5:chat/a.example"), std::string::npos);

    // Age 4 loses to the stored 5, so the caller's string is replaced by the stored list and the
    // file keeps its entry.
    std::string older = "4:chat/old.example";
    bruk::save_additional("t.example", older);
    EXPECT_EQ(older, "a.example");
    EXPECT_EQ(stored_additional().find("old.example"), std::string::npos);

    // An equal age is enough to replace the stored list.
    std::string same_age = "5:chat/b.example";
    bruk::save_additional("t.example", same_age);
    EXPECT_EQ(same_age, "b.example");
    EXPECT_NE(stored_additional().find("5:chat/b.example"), std::string::npos);

    // Without an age and service prefix the caller's text comes back untouched.
    std::string unparsable = "chat b.example";
    bruk::save_additional("t.example", unparsable);
    EXPECT_EQ(unparsable, "chat b.example");
}

}  // namespace
