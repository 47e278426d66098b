/*
 * Starts a program with its standard streams on pipes or on /dev/null, and lets tests wait for
 * what it prints. With gathered output, gather runs on m_reader and alone changes m_output,
 * m_lines, m_line_start and m_ended, under m_mutex, waking waiters through m_changed. The waiting
 * calls test that state under the same lock, and wait_listening builds on wait_line. The
 * destructor ends and reaps the child before it stops and joins the reader.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace test_support {

namespace {

using clock = std::chrono::steady_clock;

// Reaps pid, giving it `patience` to go on its own; false when it has not.
bool reaped(pid_t pid, std::chrono::milliseconds patience)
{
    const auto until = clock::now() + patience;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. An error other than EINTR, such as ECHILD, means
        // there is nothing left to wait for and counts as gone.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (clock::now() >= until)
            return false;
        ::poll(nullptr, 0, 10);
    }
}

}  // namespace

child_process::child_process(const std::vector<std::string>& argv, child_output output)
{
    // execv wants writable, null-terminated pointers. They point into owned, which must not change
    // afterwards, and are built before fork so that the child need not allocate: another thread
    // may have held the allocator's lock at the fork.
    std::vector<std::string> owned = argv;
    std::vector<char*> args;
    for (std::string& a : owned)
        args.push_back(a.data());
    args.push_back(nullptr);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    // O_CLOEXEC closes the pipe ends at execv; otherwise the child would hold the write end of its
    // own input and never see it end. The copies dup2 makes on 0, 1 and 2 lack the flag and
    // survive.
    if (output == child_output::gathered && (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed for " + argv.at(0));
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed for " + argv.at(0));
    // The child leaves this branch only by execv or _exit, which skips the exit handlers and
    // stream buffers copied from the parent.
    if (m_pid == 0) {
        if (output == child_output::gathered) {
            ::dup2(in_pipe[0], 0);
            ::dup2(out_pipe[1], 1);
            ::dup2(out_pipe[1], 2);
        } else {
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The parent must drop the child's ends: while it held the write end of the output, the reader
    // would never see the end of it.
    if (output == child_output::gathered) {
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        m_input = in_pipe[1];
        // Started in the constructor's body, when the mutex and the other members declared after
        // m_reader already exist.
        m_reader = std::thread([this, fd = out_pipe[0]] { gather(fd); });
    }
}

child_process::~child_process()
{
    // Closed before the signal, so a program that reads to the end of its input sees that end.
    close_input();
    ::kill(m_pid, SIGTERM);
    if (!reaped(m_pid, std::chrono::seconds(10))) {
        ::kill(m_pid, SIGKILL);
        reaped(m_pid, std::chrono::seconds(10));
    }
    // A grandchild may still hold the output open: the reader stops anyway.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
}

void child_process::write_input(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // A pipe may take only part of the data; done marks where the next write goes on.
        const ssize_t n = ::write(m_input, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to child failed");
        done += static_cast<size_t>(n);
    }
}

void child_process::close_input()
{
    if (m_input >= 0)
        ::close(m_input);
    // The -1 makes a second call do nothing, which the destructor relies on when the owner has
    // closed the input or there was no pipe.
    m_input = -1;
}

bool child_process::wait_for(const std::string& text)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    // m_ended cuts the wait short once no more can come, so the text is looked up again
    // afterwards. With discarded output nothing sets m_ended, and the wait runs its full time.
    m_changed.wait_for(hold, std::chrono::seconds(arrive_seconds),
                       [&] { return m_output.find(text) != std::string::npos || m_ended; });
    return m_output.find(text) != std::string::npos;
}

std::string child_process::output_so_far()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_output;
}

std::string child_process::wait_line(const std::string& prefix, const std::vector<std::string>& words)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    std::string found;
    // Runs again on each wake-up, over all lines from the first, and copies the match while the
    // lock is held. An ended output without a match also gives an empty string.
    m_changed.wait_for(hold, std::chrono::seconds(arrive_seconds), [&] {
        for (const std::string& line : m_lines) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            bool all = true;
            for (const std::string& word : words)
                all = all && line.find(word) != std::string::npos;
            if (all) {
                found = line;
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

std::vector<std::string> child_process::lines_starting(const std::string& prefix)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> found;
    for (const std::string& line : m_lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

uint16_t child_process::wait_listening()
{
    const std::string line = wait_line("listening ", {"port="});
    const size_t at = line.find("port=");
    if (at == std::string::npos)
        throw std::runtime_error("no \"listening\" line from the child; its output: " + output_so_far());
    // Skips the five characters of "port="; stoi stops at the first character that is no digit.
    return static_cast<uint16_t>(std::stoi(line.substr(at + 5)));
}

void child_process::gather(int fd)
{
    char block[4096];
    while (!m_stop) {
        pollfd ready{fd, POLLIN, 0};
        // The 100 ms limit lets the loop notice m_stop even when no output arrives.
        const int polled = ::poll(&ready, 1, 100);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        const ssize_t n = polled < 0 ? -1 : ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (n <= 0)
            break;
        m_output.append(block, static_cast<size_t>(n));
        size_t end = 0;
        // Only finished lines are stored. After "ab\ncd" the list has "ab" and m_line_start is 3;
        // a later "e\n" completes "cde". An unfinished last line stays in m_output alone.
        while ((end = m_output.find('\n', m_line_start)) != std::string::npos) {
            m_lines.push_back(m_output.substr(m_line_start, end - m_line_start));
            m_line_start = end + 1;
        }
        m_changed.notify_all();
    }
    {
        // The lock taken in the loop was released by the break, so taking it again cannot
        // deadlock.
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    ::close(fd);
}

bool accepting(uint16_t port)
{
    const auto until = clock::now() + std::chrono::seconds(child_process::arrive_seconds);
    for (;;) {
        // A new socket for each attempt, as one whose connect failed is not portably reusable. The
        // successful connection is closed at once, so the program sees one client come and go.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (up)
            return true;
        if (clock::now() >= until)
            return false;
        ::poll(nullptr, 0, 20);
    }
}

}  // namespace test_support
