/*
 * Starts programs with fork and execv in two forms, chosen by the time-out. The detached form
 * forks twice and reaps only the middle process; the waiting form keeps its child and polls it
 * until it ends or the deadline passes. Both rely on a launch that prepare has filled before the
 * fork and that exec_child then only reads. Opening a target or a mail link is a detached run of
 * xdg-open.
 */
#include "base/bruk_process.h"

#include "base/bruk_exception.h"
#include "base/bruk_time.h"
#include "base/bruk_url.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bruk {

namespace {

constexpr int exec_failed = 127;

// Everything the child needs, prepared before the fork: after it, a child of
// a threaded process may only make async-signal-safe calls.
struct launch {
    std::string path;
    std::vector<std::string> words;
    // Points into the strings of words, so words must not change once this is filled, and a copied
    // launch would still point into the original.
    std::vector<char*> argv;
    int max_fd;
};

std::string find_on_path(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* env = std::getenv("PATH");
    const std::string search = env ? env : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = search.find(':', start);
        const std::string dir = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current directory, so "/bin:" tries "/bin/prog" and then
        // "./prog".
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return program;
        start = end + 1;
    }
}

void prepare(launch& l, const std::string& program, const std::vector<std::string>& args)
{
    l.path = find_on_path(program);
    // All words are stored before any pointer is taken, because a growing vector moves its
    // strings, and short ones keep their text inside the object.
    l.words.reserve(args.size() + 1);
    l.words.push_back(program);
    l.words.insert(l.words.end(), args.begin(), args.end());
    for (std::string& word : l.words)
        l.argv.push_back(word.data());
    l.argv.push_back(nullptr);
    l.max_fd = getdtablesize();
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void exec_child(const launch& l)
{
    // The signal mask survives exec, so signals blocked in the forking thread would stay blocked
    // in the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would be inherited through exec.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    // Where close_range fails, each descriptor below the limit read before the fork is tried in
    // turn.
    if (close_range(3, ~0U, 0) != 0) {
        for (int fd = l.max_fd - 1; fd >= 3; --fd) {
            if (fcntl(fd, F_GETFD) != -1)
                close(fd);
        }
    }
    execv(l.path.c_str(), l.argv.data());
    // _exit skips the exit handlers and stream buffers copied from the parent, which must not run
    // or be flushed twice.
    _exit(exec_failed);
}

int status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return exec_failed;
}

int reap(pid_t pid, int& wait_status)
{
    for (;;) {
        const pid_t r = waitpid(pid, &wait_status, 0);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int run_detached(const launch& l, int* exit_status)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw exception::function("system");
    if (pid == 0) {
        setsid();
        // The middle process exits at once, so the reap below does not wait for the program, and
        // the caller never has to reap the program itself.
        const pid_t grandchild = fork();
        if (grandchild == 0)
            exec_child(l);
        _exit(grandchild < 0 ? exec_failed : 0);
    }
    int wait_status = 0;
    const int r = reap(pid, wait_status);
    if (r < 0)
        throw exception::function("system");
    if (exit_status)
        *exit_status = status_of(wait_status);
    return r;
}

int run_waiting(const launch& l, int64_t timeout, int* exit_status)
{
    const int64_t deadline = static_cast<int64_t>(relative_time_t()) + timeout;
    const pid_t pid = fork();
    if (pid < 0)
        throw exception::function("system");
    if (pid == 0)
        exec_child(l);
    for (;;) {
        int wait_status = 0;
        // The comparison is strict: started at 100 with a time-out of 5, the child is killed once
        // the clock reads 106.
        if (static_cast<int64_t>(relative_time_t()) > deadline) {
            kill(pid, SIGKILL);
            // Without this wait the killed child would stay behind as a zombie.
            reap(pid, wait_status);
            throw exception::function("system");
        }
        const pid_t r = waitpid(pid, &wait_status, WNOHANG);
        if (r < 0 && errno != EINTR)
            throw exception::function("system");
        if (r > 0 && !WIFSTOPPED(wait_status)) {
            if (exit_status)
                *exit_status = status_of(wait_status);
            return r;
        }
        usleep(100000);
    }
}

}  // namespace

int process::system(const std::string& program, const std::vector<std::string>& args, int64_t timeout,
                    int* exit_status)
{
    launch l;
    prepare(l, program, args);
    return timeout == -1 ? run_detached(l, exit_status) : run_waiting(l, timeout, exit_status);
}

void generic_open(const std::string& target)
{
    if (!target.empty() && target[0] == '-') {
        exception e = exception::function("generic_open");
        e.stream() << ": a target starting with '-' would be read as an option";
        throw e;
    }
    // No exit status is asked for, so a failure inside xdg-open goes unreported; only a failed
    // fork or wait throws.
    process::system("xdg-open", {target}, -1);
}

void send_email(const std::string& address, const std::string& subject, const std::string& body)
{
    mailto link;
    link.address = address;
    link.subject = subject;
    link.body = body;
    generic_open(link.as_string());
}

}  // namespace bruk
