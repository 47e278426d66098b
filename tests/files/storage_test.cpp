/*
 * Stores and reads configuration values by key, and checks both the returned value and the file
 * behind it under .kvomar in a temporary home. The fixture creates the directory and then points
 * HOME at it; driver runs get the same HOME passed explicitly, so both work on one tree. Besides
 * key encoding and file modes, the tests cut a writer short with a size limit or a kill and expect
 * a whole value afterwards. A parameterised group spoils the root directory and expects reads to
 * give nothing and writes to change nothing.
 */
#include "scratch.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_storage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using files_test::read_whole;
using files_test::scratch;
using xstd::get_config_string_ex;
using xstd::set_config_string_ex;

// Gives all 256 byte values, NUL included, starting at `rotate`: all_bytes(7) runs from 7 to 255
// and then from 0 to 6. Different rotations from 0 to 255 therefore give different strings.
std::string all_bytes(int rotate = 0)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>((i + rotate) % 256);
    return bytes;
}

mode_t mode_of(const std::string& path)
{
    struct stat info {};
    // lstat describes a symbolic link itself rather than its target. A failed lookup gives 0,
    // which none of the tests expects as a mode.
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every test gets its own home, so nothing reaches the real one.
class Storage : public ::testing::Test {
protected:
    std::string root() const { return home.path() + "/.kvomar"; }
    std::vector<std::string> entries(const std::string& dir) const
    {
        std::vector<std::string> names;
        bruk::read_dir lister(dir);
        // An empty name marks the end of the listing. The order is whatever the directory yields,
        // so compare the result directly only where one entry is expected.
        for (std::string name = lister.next(); !name.empty(); name = lister.next())
            names.push_back(name);
        return names;
    }

    // `home` must stay declared before `at`: its path is needed to set HOME, and in the reverse
    // order of destruction HOME is restored before `home` goes.
    scratch home;
    files_test::home_at at{home.path()};
};

TEST_F(Storage, KeysMapToEncodedFilesUnderTheRoot)
{
    // Both slashes separate pieces, and empty pieces vanish; a key with no pieces left becomes
    // "_". A space turns into "+", and bytes such as "." and "~" into "%" with lower-case hex, so
    // "a b~" becomes "a+b%7e". Encoding the dots keeps "../x" below the root, as "%2e%2e/x".
    const struct {
        const char* key;
        const char* file;
    } cases[] = {
        {"", "_"},
        {"/", "_"},
        {"\\", "_"},
        {"a//b", "a/b"},
        {"a/b/", "a/b"},
        {"\\a\\b", "a/b"},
        {"../x", "%2e%2e/x"},
        {"a b~", "a+b%7e"},
        {"Grid\\my grid\\grid_id", "Grid/my+grid/grid_id"},
        {"AutoTransport/Last public IP/host.example:443", "AutoTransport/Last+public+IP/host%2eexample%3a443"},
    };
    for (const auto& c : cases) {
        set_config_string_ex(xstd::per_user, c.key, c.file, xstd::persistent);
        EXPECT_EQ(read_whole(root() + "/" + c.file), c.file) << c.key;
        EXPECT_EQ(get_config_string_ex(xstd::per_user, c.key), c.file) << c.key;
    }
}

TEST_F(Storage, WriteCreatesPrivateDirectoriesAndAPrivateFile)
{
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "x/y/z"), "");
    set_config_string_ex(xstd::per_user, "x/y/z", "v", xstd::persistent);
    EXPECT_EQ(read_whole(root() + "/x/y/z"), "v");
    for (const std::string& dir : {root(), root() + "/x", root() + "/x/y"})
        EXPECT_EQ(mode_of(dir), 0700u) << dir;
    EXPECT_EQ(mode_of(root() + "/x/y/z"), 0600u);
    // The mode is checked again after an overwrite, since a value put in place as a new file would
    // need its private mode set afresh.
    set_config_string_ex(xstd::per_user, "x/y/z", "second", xstd::persistent);
    EXPECT_EQ(mode_of(root() + "/x/y/z"), 0600u);
    EXPECT_EQ(entries(root() + "/x/y"), std::vector<std::string>{"z"}) << "a temporary file was left";
}

TEST_F(Storage, KeysAndValuesWithEveryByteRoundTrip)
{
    // Each key gets a value of its own. Reading them all again in a second pass, after the last
    // write, reveals two keys that share a file, because the earlier one would return the later
    // one's value.
    for (int b = 0; b < 256; ++b) {
        const std::string key = std::string("k") + static_cast<char>(b) + "k";
        set_config_string_ex(xstd::per_user, key, all_bytes(b), xstd::persistent);
        EXPECT_EQ(get_config_string_ex(xstd::per_user, key), all_bytes(b)) << b;
    }
    // "/" and "\" separate pieces; every other byte gave a key of its own.
    for (int b = 0; b < 256; ++b) {
        // Both of these keys name the piece "k" inside "k", so the backslash (92) has overwritten
        // what the slash (47) stored.
        if (b == '/' || b == '\\')
            continue;
        const std::string key = std::string("k") + static_cast<char>(b) + "k";
        EXPECT_EQ(get_config_string_ex(xstd::per_user, key), all_bytes(b)) << b;
    }
    // An empty value reads the same as a missing key, so the file's existence is what proves the
    // write.
    set_config_string_ex(xstd::per_user, "empty", "", xstd::persistent);
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "empty"), "");
    EXPECT_TRUE(bruk::file_exists(root() + "/empty"));
}

TEST_F(Storage, AnInterruptedWriteKeepsTheOldValue)
{
    set_config_string_ex(xstd::per_user, "grid/key", "old value", xstd::persistent);
    // The child may write no more than 4 KiB, so its write of a larger value
    // stops part-way, as it would on a full disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail
        // with an error, so the library's own handling of a failed write is what runs.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        set_config_string_ex(xstd::per_user, "grid/key", std::string(100000, 'n'), xstd::persistent);
        // _exit keeps the child from running on into the parent's checks and exit handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "grid/key"), "old value");
    EXPECT_EQ(entries(root() + "/grid"), std::vector<std::string>{"key"}) << "a temporary file was left";
}

TEST_F(Storage, AKilledWriterNeverLeavesAPartialValue)
{
    // One MiB makes each write long enough that a read or the kill has a fair chance of landing in
    // the middle of it.
    const std::string big(1 << 20, 'b');
    set_config_string_ex(xstd::per_user, "k", "old", xstd::persistent);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            set_config_string_ex(xstd::per_user, "k", big, xstd::persistent);
    }
    for (int i = 0; i < 10; ++i) {
        const std::string value = get_config_string_ex(xstd::per_user, "k");
        ASSERT_TRUE(value == "old" || value == big) << value.size();
        usleep(5000);
    }
    // SIGKILL gives the writer no chance to tidy up, so a temporary file may remain; unlike the
    // test above, this one does not list the directory.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string value = get_config_string_ex(xstd::per_user, "k");
    EXPECT_TRUE(value == "old" || value == big) << value.size();
}

TEST_F(Storage, MemoryValuesShadowFilesAndLocationsStayApart)
{
    // A memory-only value creates no file, not even the root. The later persistent write does
    // reach the disk, but a read in this process still finds the memory value first.
    set_config_string_ex(xstd::per_user, "shadowed", "m", xstd::memory_only);
    EXPECT_FALSE(bruk::file_exists(root()));
    set_config_string_ex(xstd::per_user, "shadowed", "f", xstd::persistent);
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "shadowed"), "m");
    EXPECT_EQ(read_whole(root() + "/shadowed"), "f");

    // Both values stay in memory, so the system-wide location on disk is not written.
    set_config_string_ex(xstd::system_wide, "both", "system", xstd::memory_only);
    set_config_string_ex(xstd::per_user, "both", "user", xstd::memory_only);
    EXPECT_EQ(get_config_string_ex(xstd::system_wide, "both"), "system");
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "both"), "user");
}

// One way to make the root unacceptable. `spoil` is called before `root` exists, with `elsewhere`
// a directory that holds the file "key". `name` becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct refusal {
    const char* name;
    void (*spoil)(const std::string& root, const std::string& elsewhere);
};

class StorageRefusal : public Storage, public ::testing::WithParamInterface<refusal> {};

TEST_P(StorageRefusal, RootIsRefusedAndNothingIsWritten)
{
    scratch elsewhere;
    bruk::create_directory(elsewhere / "kvomar", 0700);
    files_test::write_whole(elsewhere / "kvomar/key", "planted");
    GetParam().spoil(root(), elsewhere / "kvomar");

    EXPECT_THROW(xstd::check_storage_root(xstd::per_user), bruk::exception);
    // Reading and writing do not throw on a refused root: the read returns an empty string and the
    // writes are dropped. check_storage_root is the call that reports the refusal, and the driver
    // turns it into status 1.
    EXPECT_EQ(get_config_string_ex(xstd::per_user, "key"), "");
    set_config_string_ex(xstd::per_user, "key", "written", xstd::persistent);
    set_config_string_ex(xstd::per_user, "new/key", "written", xstd::persistent);
    EXPECT_EQ(read_whole(elsewhere / "kvomar/key"), "planted");
    EXPECT_FALSE(bruk::file_exists(elsewhere / "kvomar/new"));

    const auto get = files_test::run_driver({"storage", "get", "user", "key"}, "", {"HOME=" + home.path()});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.out, "");
    EXPECT_NE(get.err.find("storage root refused"), std::string::npos) << get.err;
    const auto set = files_test::run_driver({"storage", "set", "user", "key"}, "x", {"HOME=" + home.path()});
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(read_whole(elsewhere / "kvomar/key"), "planted");
}

INSTANTIATE_TEST_SUITE_P(
    Roots, StorageRefusal,
    ::testing::Values(
        refusal{"symbolic_link",
                [](const std::string& root, const std::string& elsewhere) {
                    ASSERT_EQ(symlink(elsewhere.c_str(), root.c_str()), 0);
                }},
        refusal{"foreign_owner",
                [](const std::string& root, const std::string& elsewhere) {
                    // The directory itself becomes the root, and a link takes its old place so
                    // that the test can still reach "key" through `elsewhere`. The rename comes
                    // first because the link needs the free name, and it works only within one
                    // file system.
                    ASSERT_EQ(rename(elsewhere.c_str(), root.c_str()), 0);
                    ASSERT_EQ(symlink(root.c_str(), elsewhere.c_str()), 0);
                    // Giving a directory to another user needs root rights on Linux, so this
                    // assertion fails for an ordinary user.
                    ASSERT_EQ(lchown(root.c_str(), geteuid() + 1, getegid()), 0);
                }},
        refusal{"not_a_directory",
                [](const std::string& root, const std::string&) { files_test::write_whole(root, "file"); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Storage, DriverSetsAndGetsRawValues)
{
    // The NUL bytes and the final line feed show that the driver neither stops early nor trims or
    // adds anything.
    const std::string value = all_bytes(7) + "\n";
    const std::vector<std::string> env{"HOME=" + home.path()};
    const auto set = files_test::run_driver({"storage", "set", "user", "Grid\\my grid\\grid_id"}, value, env);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(read_whole(root() + "/Grid/my+grid/grid_id"), value);
    const auto get = files_test::run_driver({"storage", "get", "user", "Grid/my grid/grid_id"}, "", env);
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, value);
    // A key never written is no error for the driver: empty output and status 0, where a refused
    // root gives 1 and a wrong location or verb gives 2.
    const auto missing = files_test::run_driver({"storage", "get", "user", "never/written"}, "", env);
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(files_test::run_driver({"storage", "get", "elsewhere", "k"}, "", env).status, 2);
    EXPECT_EQ(files_test::run_driver({"storage", "put", "user", "k"}, "", env).status, 2);
}

}  // namespace
