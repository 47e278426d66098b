// Reading table sets in their stored form, over both packet buffers, from
// packets written by the independent encoder.
#include "tr_support.h"

#include "base/bruk_exception.h"
#include "tr/bruk_tr_engine_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the two specialisations below have a body, so a further buffer type in the typed suite
// needs its own specialisation before the tests link.
template <typename B>
B as_packet(const std::string& bytes);

template <>
std::string as_packet<std::string>(const std::string& bytes)
{
    return bytes;
}

template <>
netbuf as_packet<netbuf>(const std::string& bytes)
{
    netbuf packet;
    // The length is passed along because packets contain zero bytes; append takes it as an int.
    packet.append(bytes.data(), static_cast<int>(bytes.size()));
    return packet;
}

// The description of the failure, or "" when reading succeeded.
template <typename B>
std::string read_set(const std::string& bytes, bruk::tr_engine& target)
{
    // Each call builds its own packet, so whatever pop does to it, the caller's bytes stay intact
    // for the next call.
    B packet = as_packet<B>(bytes);
    try {
        // Only bruk::exception becomes a text. Any other exception leaves this function and fails
        // the test, which the tests on damaged packets rely on.
        bruk_packet<bruk::tr_engine>::pop(packet, target);
    } catch (bruk::exception& e) {
        return e.description();
    }
    return {};
}

// Besides ordinary content this covers the empty forms: empty alias texts, a language without
// attributes, empty keys in the language data and an item of zero bytes. Each alias lists its
// first text, second text and source in that order.
const char* const full_spec = R"js({
  "version": "v7",
  "translations": {"gui": {"Main": {"Open": {"": "Open", "de": "Öffnen"}, "Close": {"de": "Schließen"}}},
                   "html": {"Main": {"Open": {"fr": "<b>Ouvrir</b>"}}}},
  "aliases": {"k1": ["first", "second", "<s/>Open"], "k0": ["", "x", ""]},
  "languages": {"de": {"NAME": "German", "MATCH_MAC": "de"}, "fr": {}},
  "language_data": {"fonts": {"main": {"ja": "0001ff"}}, "": {"": {"ko": ""}}},
  "ext3": "c0ffee",
  "prefix_hex": "deadbeef"
})js";

template <typename B>
class TableSetPacket : public ::testing::Test {};

using buffers = ::testing::Types<std::string, netbuf>;
// Every test below runs once per buffer type, and TypeParam names the buffer to read from.
TYPED_TEST_SUITE(TableSetPacket, buffers);

TYPED_TEST(TableSetPacket, FourZeroBytesAreAnEmptySet)
{
    bruk::tr_engine set;
    // The target starts with old content, because an empty packet must clear these members and not
    // merely leave them alone.
    set.version = "old";
    set.aliases["a"] = {"1", "2", "3"};
    ASSERT_EQ(read_set<TypeParam>(std::string(4, '\0'), set), "");
    EXPECT_EQ(set.version, "");
    EXPECT_TRUE(set.translations.empty());
    EXPECT_TRUE(set.aliases.empty());
    EXPECT_TRUE(set.languages.empty());
    EXPECT_TRUE(set.language_data.empty());
}

TYPED_TEST(TableSetPacket, EveryMemberReadsBackAndLeadingBytesAreIgnored)
{
    const tr_test::encoded_set encoded(full_spec);
    bruk::tr_engine set;
    // Substitutions are not filled from the packet, so an entry made before the read must survive
    // it.
    set.substitutions["keep"] = "me";
    ASSERT_EQ(read_set<TypeParam>(encoded.bytes(), set), "");

    EXPECT_EQ(set.version, "v7");
    const bruk::tr_engine::output_map translations{
        {"gui", {{"Main", {{"Open", {{"", "Open"}, {"de", "Öffnen"}}}, {"Close", {{"de", "Schließen"}}}}}}},
        {"html", {{"Main", {{"Open", {{"fr", "<b>Ouvrir</b>"}}}}}}}};
    EXPECT_EQ(set.translations, translations);
    // The size is checked before the entries, since operator[] would silently insert a missing key
    // and change the count.
    ASSERT_EQ(set.aliases.size(), 2u);
    EXPECT_EQ(set.aliases["k1"].first_text, "first");
    EXPECT_EQ(set.aliases["k1"].second_text, "second");
    EXPECT_EQ(set.aliases["k1"].source, "<s/>Open");
    EXPECT_EQ(set.aliases["k0"].second_text, "x");
    const bruk::tr_engine::language_table languages{{"de", {{"NAME", "German"}, {"MATCH_MAC", "de"}}}, {"fr", {}}};
    EXPECT_EQ(set.languages, languages);
    ASSERT_EQ(set.language_data.size(), 2u);
    // The length is explicit because the data begins with a zero byte, which would end a C string
    // at once.
    EXPECT_EQ(set.language_data["fonts"]["main"]["ja"].to_string(), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(set.language_data[""][""]["ko"].size(), 0);
    EXPECT_EQ(set.substitutions.at("keep"), "me");
}

TYPED_TEST(TableSetPacket, MembersBehindAnEmptyExtensionKeepTheirContent)
{
    const tr_test::encoded_set no_languages(R"js({"version": "v1"})js");
    const tr_test::encoded_set no_data(R"js({"version": "v2", "languages": {"de": {}}})js");
    bruk::tr_engine set;
    // Entries left over from before show which members a read replaces and which it does not
    // touch.
    set.languages["old"] = {};
    set.language_data["old"]["old"]["old"] = netbuf();

    ASSERT_EQ(read_set<TypeParam>(no_languages.bytes(), set), "");
    EXPECT_EQ(set.version, "v1");
    // The first packet describes no languages, so the old entry is still there although the
    // version was updated.
    EXPECT_EQ(set.languages.count("old"), 1u);

    ASSERT_EQ(read_set<TypeParam>(no_data.bytes(), set), "");
    EXPECT_EQ(set.version, "v2");
    // Once a packet does bring languages, the table is replaced as a whole: "old" is gone and only
    // "de" remains. The language data is absent from both packets and keeps its entry.
    EXPECT_EQ(set.languages, (bruk::tr_engine::language_table{{"de", {}}}));
    EXPECT_EQ(set.language_data.count("old"), 1u);
}

TYPED_TEST(TableSetPacket, APacketCutAnywhereInFrontFails)
{
    // This description has no prefix_hex. Leading bytes in front of a set are ignored, so with a
    // prefix the first cuts would still leave a complete set and succeed.
    const tr_test::encoded_set encoded(R"js({"version": "v1", "translations": {"gui": {"M": {"S": {"de": "T"}}}},
                                           "languages": {"de": {"NAME": "German"}},
                                           "language_data": {"a": {"b": {"de": "01"}}}})js");
    const std::string& bytes = encoded.bytes();
    // The loop starts at 1 because a cut of 0 would leave the packet whole.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        bruk::tr_engine set;
        EXPECT_EQ(read_set<TypeParam>(bytes.substr(cut), set), "error parsing packet");
    }
}

TYPED_TEST(TableSetPacket, APacketCutAtTheBackFailsOrReadsOtherItemsSafely)
{
    const tr_test::encoded_set encoded(full_spec);
    const std::string& bytes = encoded.bytes();
    for (size_t keep = 0; keep < bytes.size(); ++keep) {
        bruk::tr_engine set;
        // The result is dropped on purpose: what remains may happen to parse as a different set or
        // fail. The test only asks that reading ends normally or with a bruk::exception, down to a
        // packet of no bytes.
        read_set<TypeParam>(bytes.substr(0, keep), set);
    }
}

// languages_read tells whether the language table is expected in the target even though the read
// as a whole failed.
struct malformed_case {
    const char* name;
    const char* spec;
    const char* failure;
    bool languages_read;
};

const malformed_case malformed[] = {
    {"language table without second extension",
     R"js({"languages": {"de": {"NAME": "German"}}, "omit_ext2": true})js", "error parsing packet", true},
    {"data items without third extension",
     R"js({"languages": {"de": {}}, "language_data": {"a": {"b": {"de": "01"}}}, "omit_ext3": true})js",
     "error parsing packet", true},
};

TYPED_TEST(TableSetPacket, MissingNestedExtensionsFailAfterTheItemsBeforeThem)
{
    for (const malformed_case& c : malformed) {
        SCOPED_TRACE(c.name);
        const tr_test::encoded_set encoded(c.spec);
        bruk::tr_engine set;
        EXPECT_EQ(read_set<TypeParam>(encoded.bytes(), set), c.failure);
        // A failed read does not roll back: members read before the missing extension stay in the
        // target, so a caller must not take them for a complete set.
        EXPECT_EQ(set.languages.count("de"), c.languages_read ? 1u : 0u);
    }
}

TYPED_TEST(TableSetPacket, BadCountsFail)
{
    // The lengths are given explicitly because every packet starts with zero bytes, which would
    // end a plain C string. The first is one byte short of the four zero bytes that make an empty
    // set. The second has a different failure text from the others: its number is complete but
    // does not fit the variable.
    const struct {
        std::string bytes;
        const char* failure;
    } cases[] = {
        {std::string("\0\0\0", 3), "error parsing packet"},
        {std::string("\0\0\0\x01\x02\x03\x04\x05\x05", 9), "number too big to be stored in native variable"},
        {std::string("\0\0\0\xff\xff\xff\xff\x04", 8), "error parsing packet"},
        {std::string("\0\0\0\x01\x81", 5), "error parsing packet"},
    };
    for (const auto& c : cases) {
        bruk::tr_engine set;
        EXPECT_EQ(read_set<TypeParam>(c.bytes, set), c.failure);
    }
}

}  // namespace
