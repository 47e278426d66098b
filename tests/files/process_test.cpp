/*
 * Starts real programs through bruk::process::system, generic_open, send_email and the driver,
 * then checks what the child received and what the caller got back. The process tests cover exit
 * statuses, time-outs, inherited descriptors and signals, and several end with no_child_left to
 * see that nothing remains to be reaped. The opener tests put a recording script first on PATH;
 * its arguments come back through a file that recorded() reads and deletes, so each call is judged
 * on its own record. The last test covers the driver's run command, which prints the child's
 * status.
 */
#include "scratch.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using files_test::read_whole;
using files_test::scratch;
using files_test::wait_for_file;
using files_test::write_whole;

bool no_child_left()
{
    // For waitpid(-1) a result of 0 means a child still runs and a pid means a finished one was
    // waiting to be reaped; ECHILD alone means there is none.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProcessSystem, ReportsTheExitStatus)
{
    // Death by a signal is reported as 128 plus its number, so SIGTERM (15) gives 143. A program
    // that cannot be started gives 127, whether named by path or looked up on PATH.
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"/bin/true", {}, 0},
        {"false", {}, 1},  // found on PATH
        {"/bin/sh", {"-c", "exit 3"}, 3},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 128 + SIGTERM},
        {"/nonexistent/program", {}, 127},
        {"no-such-program-on-path", {}, 127},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a status that was never stored shows up as a mismatch.
        int status = -1;
        const int pid = bruk::process::system(c.program, c.args, 30, &status);
        EXPECT_GT(pid, 0) << c.program;
        EXPECT_EQ(status, c.status) << c.program;
    }
    EXPECT_TRUE(no_child_left());
}

TEST(ProcessSystem, TimeOutKillsAndReapsTheChild)
{
    // The sleep outlasts the one-second limit, so the exception is the expected way out.
    // ADD_FAILURE does not leave the test, so the check for leftover children runs either way.
    try {
        bruk::process::system("/bin/sleep", {"5"}, 1);
        ADD_FAILURE() << "no time-out";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), ":Error in 'system'");
    }
    EXPECT_TRUE(no_child_left());
}

TEST(ProcessSystem, ChildGetsNoDescriptorsAndDefaultSignals)
{
    scratch dir;
    const int fd = open((dir / "open-file").c_str(), O_WRONLY | O_CREAT, 0600);
    // Numbers 0 to 2 are the standard streams, which a child normally has. The file is opened
    // without O_CLOEXEC, so exec alone would not close it.
    ASSERT_GE(fd, 3);
    const struct sigaction ignore_pipe{};
    struct sigaction old {};
    struct sigaction ignore = ignore_pipe;
    // An ignored signal stays ignored across exec, while a handler is reset to the default, so
    // SIG_IGN is the setting that could leak into the child.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    struct sigaction old_xfsz {};
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
    int status = -1;
    // In the shell, $$ is its own pid, so both /proc paths describe the started child. The &&
    // makes status 0 mean that the descriptor was absent and the signal mask was saved.
    bruk::process::system("/bin/sh",
                          {"-c", "test ! -e /proc/$$/fd/" + std::to_string(fd) + " && grep SigIgn /proc/$$/status > '" +
                                     (dir / "sigign") + "'"},
                          30, &status);
    sigaction(SIGPIPE, &old, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
    close(fd);
    EXPECT_EQ(status, 0) << "the descriptor reached the child";
    const std::string line = read_whole(dir / "sigign");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u);
    // The mask is hexadecimal after the seven-character label. Bit n-1 stands for signal n:
    // SIGPIPE is 13, so its bit is 1 << 12, or 0x1000.
    const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u);
}

TEST(ProcessSystem, DetachedStartReturnsAtOnceAndLeavesNoChild)
{
    scratch dir;
    int status = -1;
    // With -1 as the limit, status 0 does not come from the shell's exit: the shell still sleeps,
    // yet this process has no child to wait for.
    const int pid = bruk::process::system("/bin/sh", {"-c", "sleep 0.2; echo done > '" + (dir / "out") + "'"}, -1, &status);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(no_child_left());
    ASSERT_TRUE(wait_for_file(dir / "out"));
}

// A stand-in xdg-open, first on PATH, that records its arguments NUL-separated.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        bruk::create_directory(dir / "bin");
        // The script fills args.tmp and then renames it, so once "args" exists it is complete. NUL
        // cannot occur inside an argument, which keeps one argument "a b" distinct from the two
        // arguments "a" and "b".
        write_whole(dir / "bin/xdg-open",
                    "#!/bin/sh\n"
                    "out=\"$RECORD_DIR/args\"\n"
                    ": > \"$out.tmp\"\n"
                    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                    "mv \"$out.tmp\" \"$out\"\n");
        chmod((dir / "bin/xdg-open").c_str(), 0700);
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        // This is only prepared here: a test either sets it in its own environment or hands it to
        // the driver.
        path_value = dir / "bin:" + old_path;
    }

    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

    // Deleting the record makes the next call wait for a new one. The "<not called>" text has no
    // closing NUL, so it cannot equal a real record.
    std::string recorded()
    {
        if (!wait_for_file(dir / "args"))
            return "<not called>";
        std::string args = read_whole(dir / "args");
        bruk::delete_file(dir / "args");
        return args;
    }

    scratch dir;
    std::string old_path;
    std::string path_value;
};

const char* const hostile_targets[] = {
    "/tmp/a file with spaces",
    "it's \"quoted\"",
    "$(touch pwned)",
    "x; touch pwned",
    "`touch pwned` | cat && echo",
    "https://example.org/?a=1&b=2#frag",
};

TEST_F(FakeOpener, TargetArrivesAsOneLiteralArgument)
{
    setenv("PATH", path_value.c_str(), 1);
    setenv("RECORD_DIR", dir.path().c_str(), 1);
    for (const char* target : hostile_targets) {
        bruk::generic_open(target);
        // The added NUL is the script's end mark. A target split at its spaces would have further
        // NULs inside, as in "/tmp/a", NUL, "file", and would not match.
        EXPECT_EQ(recorded(), std::string(target) + '\0') << target;
    }
    unsetenv("RECORD_DIR");
    EXPECT_FALSE(bruk::file_exists(dir / "pwned"));
    EXPECT_FALSE(bruk::file_exists("pwned"));
    EXPECT_TRUE(no_child_left());
}

TEST_F(FakeOpener, SendEmailOpensAMailLink)
{
    setenv("PATH", path_value.c_str(), 1);
    setenv("RECORD_DIR", dir.path().c_str(), 1);
    bruk::send_email("someone", "Hi there", "");
    // The opener got its environment when it was started, so the variable can go before the record
    // is awaited.
    unsetenv("RECORD_DIR");
    EXPECT_EQ(recorded(), std::string("mailto:someone?subject=Hi%20there") + '\0');
}

TEST_F(FakeOpener, DriverOpenHandsTheTargetOver)
{
    for (const char* target : hostile_targets) {
        const auto r = files_test::run_driver({"open", target}, "", {"PATH=" + path_value, "RECORD_DIR=" + dir.path()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(recorded(), std::string(target) + '\0') << target;
    }
}

TEST_F(FakeOpener, ATargetThatLooksLikeAnOptionIsRefused)
{
    setenv("PATH", path_value.c_str(), 1);
    // A leading dash could make the opener read the target as an option, so generic_open throws
    // instead of passing it on.
    for (const char* target : {"-h", "--manual", "-"})
        EXPECT_THROW(bruk::generic_open(target), bruk::exception) << target;
    const auto r = files_test::run_driver({"open", "--help"}, "", {"PATH=" + path_value, "RECORD_DIR=" + dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("generic_open"), std::string::npos) << r.err;
    EXPECT_FALSE(bruk::file_exists(dir / "args"));
}

TEST(DriverRun, PrintsTheExitStatus)
{
    // The driver's own status stays 0 whatever the child returned; the child's result is in the
    // output, such as 128 + 9 = 137 for SIGKILL. In the fourth row "sh" fills $0, so the text
    // under test arrives as $1.
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"run", "/bin/true"}, "exit 0\n"},
        {{"run", "/bin/sh", "-c", "exit 42"}, "exit 42\n"},
        {{"run", "/bin/sh", "-c", "kill -KILL $$"}, "exit 137\n"},
        {{"run", "/bin/sh", "-c", "test \"$1\" = 'a b;$(c)'", "sh", "a b;$(c)"}, "exit 0\n"},
        {{"run", "no-such-program-on-path"}, "exit 127\n"},
    };
    for (const auto& c : cases) {
        const auto r = files_test::run_driver(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    EXPECT_EQ(files_test::run_driver({"run"}).status, 2);
}

}  // namespace
