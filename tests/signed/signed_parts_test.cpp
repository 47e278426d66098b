// The package object in process: request entries, cache listing, package
// reading and the results that need no signature.
#include "package_tool.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_hash.h"
#include "base/bruk_xfile.h"
#include "base/xstd-text-hex.h"
#include "signed/bruk_signed_parts.h"

#include <gtest/gtest.h>

namespace signed_test {
namespace {

using parts = bruk::construct_signed_parts;

// An entry already in the map is overwritten, from "1" to "2", and the other entries stay as they
// were.
TEST(SignedParts, SignedFormatQuery)
{
    std::map<std::string, std::string> params{{"name", "tool"}, {"use_signed_format", "1"}};
    parts::set_signed_format_query(params);
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"name", "tool"}, {"use_signed_format", "2"}}));
}

// Of the eight files only one may be offered: the v2 prefix followed by exactly 32 lower-case hex
// digits. The others have too few or too many digits, capitals, a "g" as the last digit, no
// digits, another prefix or the older v1 form.
TEST(SignedParts, CacheListingOffersOnlyWellFormedNames)
{
    scratch dir;
    const std::string md5 = bruk::get_md5(std::string("part"));
    const std::string hex = xstd::hexcode(md5);
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name :
         {"file_cache_v2_" + hex, std::string("file_cache_v2_abc"), "file_cache_v2_" + upper,
          "file_cache_v2_" + hex.substr(0, 31) + "g", "file_cache_v2_" + hex + "00", std::string("file_cache_v2_"),
          std::string("tmp_123_0x7f00"), "file_cache_v1_" + hex})
        write_whole(dir / name, "x");

    // The set is added to, not replaced, so "kept" survives. What is added is the raw 16-byte
    // digest and not its hex text.
    std::set<std::string> offered{"kept"};
    parts::get_my_md5(dir.path(), offered);
    EXPECT_EQ(offered, (std::set<std::string>{"kept", md5}));

    std::set<std::string> none;
    // A cache directory that does not exist counts as an empty one and does not throw.
    parts::get_my_md5(dir / "missing", none);
    EXPECT_TRUE(none.empty());
}

// Shows how the tool's part kinds appear after reading: a data part carries its bytes and an empty
// md5, a cached part carries only the digest of its content, and the "-nocache" suffix sets
// no_cache in either case. The empty third part must still count as a part.
TEST(SignedParts, ReadsToolPackage)
{
    scratch dir;
    write_whole(dir / "a", "first part");
    write_whole(dir / "b", "second");
    write_whole(dir / "c", "");
    build_package(key_of_bits(1024), dir / "package",
                  {"data:" + (dir / "a"), "cached-nocache:" + (dir / "b"), "data-nocache:" + (dir / "c")});
    netbuf packet;
    bruk::get_file(packet, dir / "package", 0);
    parts package;
    bruk_packet<parts>::pop(packet, package);
    // Reading must take the whole file; bytes left over would mean that the tool and the reader
    // disagree on the format.
    EXPECT_TRUE(packet.empty());
    ASSERT_EQ(package.parts.size(), 3u);
    EXPECT_EQ(package.parts[0].md5, "");
    EXPECT_EQ(package.parts[0].part_bytes.to_string(), "first part");
    EXPECT_FALSE(package.parts[0].no_cache);
    EXPECT_EQ(package.parts[1].md5, bruk::get_md5(std::string("second")));
    EXPECT_TRUE(package.parts[1].part_bytes.empty());
    EXPECT_TRUE(package.parts[1].no_cache);
    EXPECT_EQ(package.parts[2].md5, "");
    EXPECT_TRUE(package.parts[2].part_bytes.empty());
    EXPECT_TRUE(package.parts[2].no_cache);
    // An RSA signature is as long as the modulus: 1024 bits are 128 bytes.
    EXPECT_EQ(package.signature.size(), 128u);
}

TEST(SignedParts, TruncatedPackageThrowsParseError)
{
    scratch dir;
    write_whole(dir / "a", "first part");
    build_package(key_of_bits(1024), dir / "package", {"data:" + (dir / "a")});
    const std::string whole = read_whole(dir / "package");
    // The bytes are dropped from the front, so the three cuts lose the first byte, lose the first
    // 20 and leave only the last byte. Each has to end in the parse error, not in a half-filled
    // package.
    for (const size_t cut : {size_t{1}, size_t{20}, whole.size() - 1}) {
        netbuf packet = netbuf::from_string(whole.substr(cut));
        parts package;
        try {
            bruk_packet<parts>::pop(packet, package);
            ADD_FAILURE() << "cut " << cut << " was read";
        } catch (const bruk::exception& e) {
            EXPECT_EQ(e.description(), bruk::packet_parse_e);
        }
    }
}

struct key_case {
    const char* name;
    std::string key;
};

// Runs one save for each unusable key. The package itself has a part, so the result cannot come
// from the rule for packages without parts.
class SaveWithoutGoodKey : public ::testing::TestWithParam<key_case> {};

TEST_P(SaveWithoutGoodKey, GivesTwoAndWritesNothing)
{
    scratch dir;
    parts package;
    package.parts.push_back({"", netbuf::from_string("program"), false});
    package.signature = std::string(128, '\x01');
    // The buffer starts with old content to prove that a refused save also empties it; a caller
    // must not find earlier bytes there and take them for the program.
    netbuf out = netbuf::from_string("stale");
    const std::string& key = GetParam().key;
    EXPECT_EQ(package.save(dir.path(), reinterpret_cast<const unsigned char*>(key.data()),
                           static_cast<int>(key.size()), out),
              parts::bad_signature);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

const std::string modulus_1024 = std::string("\x04\x00", 2) + std::string(128, '\xc1');

INSTANTIATE_TEST_SUITE_P(
    Keys, SaveWithoutGoodKey,
    ::testing::Values(key_case{"empty", ""}, key_case{"count_only", std::string("\x00", 1)},
                      key_case{"short_modulus", std::string("\x00\x80", 2) + std::string(100, '\xc1')},
                      key_case{"no_exponent", modulus_1024}, key_case{"short_exponent", modulus_1024 + "\x00\x03\x01"},
                      key_case{"zero_exponent", modulus_1024 + std::string("\x00\x01\x00", 3)},
                      key_case{"modulus_too_small", std::string("\x00\x0f", 2) + std::string(15, '\xc1') +
                                                        std::string("\x00\x01\x03", 3)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The key is a good one here, so the result depends on the empty part list alone. It has to differ
// from bad_signature, and the output is emptied as in the other refusals.
TEST(SignedParts, NoPartsGivesThree)
{
    scratch dir;
    const parts package;
    const std::string key = read_whole(key_of_bits(1024).key_ss());
    netbuf out = netbuf::from_string("stale");
    EXPECT_EQ(package.save(dir.path(), reinterpret_cast<const unsigned char*>(key.data()),
                           static_cast<int>(key.size()), out),
              parts::save_failed);
    EXPECT_TRUE(out.empty());
}

// The length passed to save includes the eight extra bytes, so the key reader itself has to stop
// after the exponent. The package must then still verify and give back the program.
TEST(SignedParts, BytesAfterTheExponentAreIgnored)
{
    scratch dir;
    write_whole(dir / "a", "program bytes");
    build_package(key_of_bits(1024), dir / "package", {"data-nocache:" + (dir / "a")});
    netbuf packet;
    bruk::get_file(packet, dir / "package", 0);
    parts package;
    bruk_packet<parts>::pop(packet, package);
    const std::string key = read_whole(key_of_bits(1024).key_ss()) + "trailing";
    netbuf out;
    EXPECT_EQ(package.save(dir.path(), reinterpret_cast<const unsigned char*>(key.data()),
                           static_cast<int>(key.size()), out),
              parts::saved);
    EXPECT_EQ(out.to_string(), "program bytes");
}

}  // namespace
}  // namespace signed_test
