// Packages from the independent tool go through `brukdrv signed save`: the
// program must come out byte-exact and the cache must hold exactly the parts
// the package keeps, for every key size, result and damage.
#include "package_tool.h"

#include "base/bruk_fs.h"
#include "base/bruk_xfile.h"
#include "signed/bruk_signed_parts.h"
#include "transport/bruk_connection_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <tuple>

namespace signed_test {
namespace {

// Part contents by index.
const std::vector<std::string>& contents()
{
    // The sizes cover a large part, a single byte and a middle size. Different seeds keep the
    // contents apart, and with them the cache names, which are derived from the content.
    static const std::vector<std::string> all{sample_data(150000, 11), sample_data(1, 12), sample_data(40000, 13)};
    return all;
}

// One part of a package: the kind goes to the tool in front of the colon, and content is an index
// into contents().
struct part {
    const char* kind;  // data, data-nocache, cached, cached-nocache
    int content;
};

// One run of the driver. The cache lists hold indexes into contents(), and result is the expected
// exit status: 0 saved, 1 a damaged cached part, 2 a refused signature, 3 a cached part that is
// not there.
struct save_case {
    const char* name;
    std::vector<part> parts;
    std::vector<int> in_cache_before;
    std::vector<std::string> tool_options;  // --signature ..., --flip-part N
    int corrupt_cached = -1;                // content whose cache file gets a flipped byte
    int result;
    std::vector<int> in_cache_after;
};

// In cached_part_dropped the cache starts with contents 0 and 1. The package brings 2 as new, uses
// 0 for the last time and keeps 1, so the cache ends with 1 and 2 while the program still contains
// all three.
const save_case good_cases[] = {
    {"new_parts", {{"data", 0}, {"data", 1}, {"data", 2}}, {}, {}, -1, 0, {0, 1, 2}},
    {"new_part_not_cached", {{"data", 0}, {"data-nocache", 1}}, {}, {}, -1, 0, {0}},
    {"cached_and_new", {{"cached", 0}, {"data", 2}}, {0}, {}, -1, 0, {0, 2}},
    {"cached_part_dropped", {{"data", 2}, {"cached-nocache", 0}, {"cached", 1}}, {0, 1}, {}, -1, 0, {1, 2}},
    // The cache file under the first part's name holds other bytes: it is replaced.
    {"existing_part_replaced", {{"data", 0}, {"data", 1}}, {0}, {}, 0, 0, {0, 1}},
};

// A failed save must not store new parts. With a refused signature the cache stays as it was, even
// for a cached-nocache part that a good save would drop. Only the damaged cache file is removed:
// {0, 2} becomes {2}, so the bad copy cannot be offered again.
const save_case damage_cases[] = {
    {"flipped_byte_in_part", {{"data", 0}, {"data", 2}}, {}, {"--flip-part", "1"}, -1, 2, {}},
    {"flipped_signature", {{"cached-nocache", 0}, {"data", 2}}, {0}, {"--signature", "flipped"}, -1, 2, {0}},
    {"signature_one_byte_short", {{"data", 0}}, {}, {"--signature", "short"}, -1, 2, {}},
    {"signature_over_digestinfo", {{"cached", 0}, {"data", 1}}, {0}, {"--signature", "digestinfo"}, -1, 2, {0}},
    {"flipped_byte_in_cached_part", {{"cached", 0}, {"data", 1}}, {0, 2}, {}, 0, 1, {2}},
    {"missing_cached_part", {{"cached", 0}, {"data", 1}}, {2}, {}, -1, 3, {2}},
};

class SignedSave : public ::testing::TestWithParam<std::tuple<int, save_case>> {};

TEST_P(SignedSave, AssemblesAndCaches)
{
    const auto& [bits, c] = GetParam();
    const rsa_key& key = key_of_bits(bits);
    scratch dir;
    const std::string cache = dir / "cache";
    bruk::create_directory(cache);
    // All three part files are written even if the case uses fewer, because the check for a
    // missing program below counts the directory's entries.
    for (size_t i = 0; i < contents().size(); ++i)
        write_whole(dir / ("part" + std::to_string(i)), contents()[i]);
    for (const int content : c.in_cache_before) {
        std::string bytes = contents()[static_cast<size_t>(content)];
        // One bit in the middle changes, but the file keeps the name made from the intact content,
        // so only reading the bytes can reveal the damage.
        if (content == c.corrupt_cached)
            bytes[bytes.size() / 2] ^= 0x20;
        write_whole(cache + "/" + cache_name(contents()[static_cast<size_t>(content)]), bytes);
    }

    std::vector<std::string> options = c.tool_options;
    std::string program;
    for (const part& p : c.parts) {
        options.push_back(std::string(p.kind) + ":" + (dir / ("part" + std::to_string(p.content))));
        // The program is the parts joined in package order, whether their bytes come from the
        // package or from the cache.
        program += contents()[static_cast<size_t>(p.content)];
    }
    build_package(key, dir / "package", options);

    const test_support::process_result r =
        run_brukdrv({"signed", "save", cache, key.key_ss(), dir / "package", dir / "program"});
    ASSERT_EQ(r.status, c.result) << r.err;
    if (c.result == 0)
        EXPECT_TRUE(read_whole(dir / "program") == program);
    else
        EXPECT_EQ(list_dir(dir.path()).size(), contents().size() + 2) << "no program written";

    std::vector<std::string> expected_cache;
    for (const int content : c.in_cache_after)
        expected_cache.push_back(cache_name(contents()[static_cast<size_t>(content)]));
    // The names follow the digests and not the content indexes, so the expected list has to be
    // sorted before it is compared.
    std::sort(expected_cache.begin(), expected_cache.end());
    EXPECT_EQ(list_dir(cache), expected_cache);
    // The names alone prove little, since a damaged file has the right name too;
    // existing_part_replaced depends on this comparison of the bytes.
    for (const int content : c.in_cache_after) {
        const std::string& bytes = contents()[static_cast<size_t>(content)];
        EXPECT_TRUE(read_whole(cache + "/" + cache_name(bytes)) == bytes) << "content " << content;
    }
}

// Puts the key size after the name, as in new_parts_2048, because each test name within a suite
// must be unique.
std::string case_name(const ::testing::TestParamInfo<std::tuple<int, save_case>>& param_info)
{
    return std::get<1>(param_info.param).name + std::string("_") + std::to_string(std::get<0>(param_info.param));
}

// Five good cases with three key sizes give 15 tests. The damage cases run with one size only,
// which gives six more.
INSTANTIATE_TEST_SUITE_P(Verified, SignedSave,
                         ::testing::Combine(::testing::Values(1024, 2048, 4096), ::testing::ValuesIn(good_cases)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Damaged, SignedSave,
                         ::testing::Combine(::testing::Values(2048), ::testing::ValuesIn(damage_cases)), case_name);

TEST(SignedSave, KeyOfAnotherGridIsRefused)
{
    scratch dir;
    write_whole(dir / "part", contents()[0]);
    build_package(key_of_bits(2048), dir / "package", {"data:" + (dir / "part")});
    bruk::create_directory(dir / "cache");
    // make_key gives a fresh key that is not shared with other tests. It goes straight into the
    // scratch directory, next to the package signed with the 2048-bit key.
    const rsa_key other = make_key(dir.path(), 1024);
    const auto r = run_brukdrv({"signed", "save", dir / "cache", other.key_ss(), dir / "package", dir / "program"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(list_dir(dir / "cache").empty());
}

TEST(SignedSave, UnreadableInputsExitFour)
{
    scratch dir;
    write_whole(dir / "garbage", "not a package");
    const std::string key = key_of_bits(1024).key_ss();
    // One input is bad in each of the last two pairs; in the first the key file is missing as
    // well. All have to give 4, apart from the results 1 to 3 for packages that could be read.
    for (const auto& [key_file, package] : {std::pair{dir / "missing", dir / "garbage"},
                                            std::pair{key, dir / "missing"}, std::pair{key, dir / "garbage"}}) {
        const auto r = run_brukdrv({"signed", "save", dir.path(), key_file, package, dir / "program"});
        EXPECT_EQ(r.status, 4) << key_file << " " << package;
    }
}

}  // namespace
}  // namespace signed_test

namespace signed_test {
namespace {

// The application's form of save: the key comes from the grid's stored
// "key_ss" setting; a grid without one refuses the package.
TEST(SignedSave, KeyFromGridSettings)
{
    scratch home;
    const char* old_home = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards
    // old_home serves only to tell an unset HOME from an empty one.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);

    write_whole(home / "part", sample_data(5000, 7));
    build_package(key_of_bits(1024), home / "package", {"data:" + (home / "part")});
    netbuf packet;
    bruk::get_file(packet, home / "package", 0);
    bruk::construct_signed_parts package;
    bruk_packet<bruk::construct_signed_parts>::pop(packet, package);

    ASSERT_EQ(::mkdir((home / "cache").c_str(), 0700), 0);
    const bruk::connection_def grid("id-1", "Grid with key", "cp", xstd::per_user);
    netbuf out;
    // A grid without the setting and no grid at all are refused in the same way, with a result and
    // not with an exception.
    EXPECT_EQ(package.save(home / "cache", &grid, out), bruk::construct_signed_parts::bad_signature);
    EXPECT_EQ(package.save(home / "cache", nullptr, out), bruk::construct_signed_parts::bad_signature);

    // The same package and grid objects succeed once the key is stored, so the two refusals before
    // must have left the package unchanged.
    grid.set_grid_setting("key_ss", read_whole(key_of_bits(1024).key_ss()));
    EXPECT_EQ(package.save(home / "cache", &grid, out), bruk::construct_signed_parts::saved);
    EXPECT_EQ(out.to_string(), sample_data(5000, 7));

    // The environment belongs to the whole process, so later tests need the old value back, or no
    // variable if there was none.
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
}  // namespace signed_test
