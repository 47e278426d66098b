/*
 * Checks the bruk path, file and directory helpers against the real file system. Tests that need
 * files build them in a scratch directory, call a helper and then look at the disk again, partly
 * with plain stat or lstat. Expected failures mostly go through failure_of, which turns them into
 * a text to compare. Some tests change state of the whole process, such as HOME or the working
 * directory, so the order of their steps matters.
 */
#include "scratch.h"
#include "support/failure_text.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <initializer_list>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using files_test::read_whole;
using files_test::scratch;
using files_test::write_whole;

// Takes a plain function pointer, so a helper fits directly only if it takes one string and
// returns nothing. Others, such as filesize with its result or create_directory with its mode, are
// wrapped in a lambda without captures, which converts to that pointer.
std::string failure_of(void (*action)(const std::string&), const std::string& path)
{
    return test_support::failure_text([&] { action(path); });
}

TEST(Dirname, CutsAtTheLastSeparator)
{
    // Both kinds of separator count. A trailing one is cut without dropping the name before it, so
    // "a/b/" gives "a/b", while a root keeps its own: "/prog" gives "/".
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/usr/bin/prog", "/usr/bin"}, {"/prog", "/"},          {"prog", "."},
        {"a/b/", "a/b"},               {"D:\\dir\\file", "D:\\dir"}, {"D:\\file", "D:\\"},
        {"", "."},                     {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bruk::dirname(c.path), c.parent) << c.path;
}

TEST(Paths, ExecutableAndWorkingDirectory)
{
    const std::string exe = bruk::get_exe_path();
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "test_files");
    // The working directory belongs to the whole process, so it is remembered here and put back
    // before the failing call, which must leave it alone.
    const std::string before = bruk::get_current_dir();
    bruk::set_directory_to_exe_path();
    EXPECT_EQ(bruk::get_current_dir(), bruk::dirname(exe));
    bruk::change_current_dir(before);
    EXPECT_EQ(failure_of(bruk::change_current_dir, "/nonexistent-dir"), ":Error in 'change_current_dir'");
}

TEST(Paths, DesktopIsTheConfiguredXdgDirectoryElseHome)
{
    scratch home;
    files_test::home_at at(home.path());
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(bruk::desktop_dir(), home.path());
    bruk::create_directory(home / ".config");
    write_whole(home / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(bruk::desktop_dir(), home.path()) << "a configured directory that does not exist";
    bruk::create_directory(home / "Bureau");
    EXPECT_EQ(bruk::desktop_dir(), home / "Bureau");
    // Without HOME there is no fallback to the passwd entry here, unlike in home_directory:
    // desktop_dir throws.
    unsetenv("HOME");
    EXPECT_THROW(bruk::desktop_dir(), bruk::exception);
}

TEST(Paths, HomeIsTheEnvironmentsElseThePasswdEntrys)
{
    scratch home;
    files_test::home_at at(home.path());
    EXPECT_EQ(bruk::home_directory(), home.path());
    passwd* entry = getpwuid(getuid());
    // Copied into a string at once, because getpwuid returns static storage that a later passwd
    // lookup may overwrite.
    const std::string from_passwd = entry && entry->pw_dir ? entry->pw_dir : "";
    for (const char* unusable : std::initializer_list<const char*>{"", nullptr}) {
        if (unusable)
            setenv("HOME", unusable, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(bruk::home_directory(), from_passwd) << (unusable ? "empty" : "unset");
    }
}

TEST(Paths, PlatformNamesLinuxAndTheMachine)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test; the
    // machine part after it is left open.
    EXPECT_EQ(bruk::platform().rfind("linux-", 0), 0u);
}

TEST(FileQueries, ExistenceSizeAndTime)
{
    scratch dir;
    write_whole(dir / "f", "12345");
    // Sets access and modification time to one fixed past second, so file_mtime can be compared
    // exactly instead of against the clock.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    EXPECT_TRUE(bruk::file_exists(dir / "f"));
    EXPECT_TRUE(bruk::file_exists(dir.path()));
    EXPECT_FALSE(bruk::file_exists(dir / "none"));
    EXPECT_EQ(bruk::filesize(dir / "f"), 5);
    EXPECT_EQ(bruk::file_mtime(dir / "f"), 1000000000);
    EXPECT_EQ(failure_of([](const std::string& p) { bruk::filesize(p); }, dir / "none"), ":Error in 'filesize'");
    EXPECT_EQ(failure_of([](const std::string& p) { bruk::file_mtime(p); }, dir / "none"), ":Error in 'file_mtime'");
}

TEST(FileOperations, MoveFileRefusesAnExistingTarget)
{
    scratch dir;
    write_whole(dir / "a", "A");
    write_whole(dir / "b", "B");
    // The refusal is thrown as the int 1, not as a bruk::exception, so it needs its own catch.
    // Both files must be unchanged after it.
    int thrown = 0;
    try {
        bruk::move_file(dir / "a", dir / "b");
    } catch (int value) {
        thrown = value;
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(read_whole(dir / "a"), "A");
    EXPECT_EQ(read_whole(dir / "b"), "B");
    bruk::move_file(dir / "a", dir / "c");
    EXPECT_FALSE(bruk::file_exists(dir / "a"));
    EXPECT_EQ(read_whole(dir / "c"), "A");
}

TEST(FileOperations, TouchChangesNothing)
{
    scratch dir;
    EXPECT_EQ(bruk::touch(dir / "missing"), -1);
    EXPECT_FALSE(bruk::file_exists(dir / "missing"));
    write_whole(dir / "f", "content");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    // Success on an existing file returns 0 but leaves even the modification time alone; a missing
    // file gives -1 and is not created.
    EXPECT_EQ(bruk::touch(dir / "f"), 0);
    EXPECT_EQ(read_whole(dir / "f"), "content");
    EXPECT_EQ(bruk::file_mtime(dir / "f"), 1000000000);
}

TEST(FileOperations, DeleteFile)
{
    scratch dir;
    write_whole(dir / "f", "x");
    bruk::delete_file(dir / "f");
    EXPECT_FALSE(bruk::file_exists(dir / "f"));
    EXPECT_EQ(failure_of(bruk::delete_file, dir / "f"), ":Error in 'delete_file'");
}

TEST(Directories, CreateAndRemove)
{
    scratch dir;
    bruk::create_directory(dir / "d");
    // Creating a directory that already exists is no error; only the missing parent further down
    // makes the call fail.
    bruk::create_directory(dir / "d");
    struct stat info {};
    ASSERT_EQ(stat((dir / "d").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 0700 gives group and others nothing, so a umask that clears only their bits cannot disturb
    // the exact comparison.
    bruk::create_directory(dir / "private", 0700);
    ASSERT_EQ(stat((dir / "private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(failure_of([](const std::string& p) { bruk::create_directory(p); }, dir / "no/parent"),
              ":Error in 'create_directory'");
    write_whole(dir / "d/f", "x");
    EXPECT_EQ(failure_of(bruk::remove_directory, dir / "d"), ":Error in 'remove_directory'");
    bruk::delete_file(dir / "d/f");
    bruk::remove_directory(dir / "d");
    EXPECT_FALSE(bruk::file_exists(dir / "d"));
}

TEST(DeleteRecursive, FilesTreesAndMissingPaths)
{
    scratch dir;
    EXPECT_EQ(failure_of(bruk::delete_recursive, dir / "missing"), ":Error in 'delete_recursive'");
    write_whole(dir / "plain", "x");
    bruk::delete_recursive(dir / "plain");
    EXPECT_FALSE(bruk::file_exists(dir / "plain"));
    // Parents come before their children, since create_directory does not create missing parents.
    for (const char* d : {"t", "t/a", "t/a/b", "t/c", "t/empty"})
        bruk::create_directory(dir / d);
    for (const char* f : {"t/f", "t/a/f", "t/a/b/f", "t/c/g"})
        write_whole(dir / f, "x");
    bruk::delete_recursive(dir / "t");
    EXPECT_FALSE(bruk::file_exists(dir / "t"));
}

TEST(DeleteRecursive, NeverFollowsASymbolicLink)
{
    scratch dir;
    bruk::create_directory(dir / "outside");
    write_whole(dir / "outside/keep", "precious");
    bruk::create_directory(dir / "t");
    // Inside the tree lie a link to a directory and one to a file, both leading out of it; toplink
    // is itself passed as the path to delete. In each case the link must go and its target stay.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "t/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside/keep").c_str(), (dir / "t/filelink").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "toplink").c_str()), 0);

    bruk::delete_recursive(dir / "t");
    EXPECT_FALSE(bruk::file_exists(dir / "t"));
    bruk::delete_recursive(dir / "toplink");
    struct stat info {};
    // lstat looks at the link itself. A check that follows links would answer for the target
    // instead.
    EXPECT_NE(lstat((dir / "toplink").c_str(), &info), 0);
    EXPECT_EQ(read_whole(dir / "outside/keep"), "precious");
}

TEST(DeleteRecursive, AnUndeletableEntryIsReportedAfterTheRest)
{
    scratch dir;
    bruk::create_directory(dir / "t");
    bruk::create_directory(dir / "t/locked");
    write_whole(dir / "t/locked/f", "x");
    write_whole(dir / "t/loose", "x");
    // Permissions do not stop root: run the deletion as an unprivileged user.
    const uid_t nobody = 65534;
    // The empty suffix hands over the scratch directory itself. Changing owners takes privilege,
    // so this test has to run as root.
    for (const char* p : {"", "/t", "/t/locked", "/t/locked/f", "/t/loose"})
        ASSERT_EQ(lchown((dir.path() + p).c_str(), nobody, nobody), 0);
    // Mode 0500 lets the owner list and enter the directory but not remove entries, so f stays and
    // its directory cannot be removed either.
    chmod((dir / "t/locked").c_str(), 0500);
    // A child process drops the privileges, because setuid as root cannot be undone and would
    // affect the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(3);
        const bool reported = failure_of(bruk::delete_recursive, dir / "t") == ":Error in 'remove_directory'";
        // _exit ends the child without running destructors or exit handlers, which belong to the
        // parent's test run. Code 0 means the error was reported, loose was deleted in spite of
        // it, and locked/f survived.
        _exit(reported && !bruk::file_exists(dir / "t/loose") && bruk::file_exists(dir / "t/locked/f") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // On failure the raw wait status is printed: 768 is exit code 3, the privileges could not be
    // dropped, and 256 is code 1, a wrong outcome.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    chmod((dir / "t/locked").c_str(), 0700);
}

TEST(ReadDir, ListsEntriesThenTheEmptyString)
{
    scratch dir;
    // A directory that cannot be opened looks like an empty one: the first next() already gives
    // the end mark, and nothing is thrown.
    bruk::read_dir missing(dir / "missing");
    EXPECT_EQ(missing.next(), "");
    write_whole(dir / "a", "");
    bruk::create_directory(dir / "b");
    bruk::read_dir lister(dir.path());
    std::vector<std::string> names;
    for (std::string name = lister.next(); !name.empty(); name = lister.next())
        names.push_back(name);
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lister.next(), "");
    EXPECT_FALSE(bruk::read_dir::valid_file("."));
    EXPECT_FALSE(bruk::read_dir::valid_file(".."));
    EXPECT_TRUE(bruk::read_dir::valid_file("...a"));
}

}  // namespace
