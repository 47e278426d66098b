// A program run beside a test (a Python peer, a proxy, socat, openssl): the
// one way the tests, fuzz targets and benchmarks start child processes.
//
// With child_output::gathered the child's standard input is a pipe the
// owner may write and close, and its standard output and error are gathered
// by a reader thread, both as raw text and as whole lines; with
// child_output::discarded all three are /dev/null and no thread runs (for
// programs whose readiness is an accepting port, see accepting()).
//
// The object owns the child: the destructor closes its input, ends it with
// SIGTERM (SIGKILL when it has not gone after 10 s), reaps it and joins the
// reader. Every wait is bounded by arrive_seconds. The waiting and reading
// calls may come from any thread; writing the input belongs to the owner.
// The constructor throws std::runtime_error when the program cannot be
// started; wait_listening throws when no readiness line comes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

enum class child_output { gathered, discarded };

class child_process {
public:
    // argv[0] is the program's path.
    explicit child_process(const std::vector<std::string>& argv, child_output output = child_output::gathered);
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // How long what must come is waited for; only a failing test waits it out.
    static constexpr int arrive_seconds = 20;

    void write_input(const std::string& data);
    void close_input();

    // True once text has appeared in the output (false on time-out or when
    // the child closed its output without it).
    bool wait_for(const std::string& text);
    std::string output_so_far();

    // The first whole line that starts with prefix and holds every one of
    // words; empty on time-out.
    std::string wait_line(const std::string& prefix, const std::vector<std::string>& words = {});
    // Every whole line so far that starts with prefix.
    std::vector<std::string> lines_starting(const std::string& prefix);

    // The port of the readiness line every helper program prints first,
    // "listening host=H port=P". Throws, with the output so far, when it
    // does not come.
    uint16_t wait_listening();

private:
    void gather(int fd);

    pid_t m_pid = -1;
    int m_input = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::vector<std::string> m_lines;
    size_t m_line_start = 0;
    bool m_ended = false;
};

// True once something accepts connections on 127.0.0.1:port, within
// child_process::arrive_seconds.
bool accepting(uint16_t port);

}  // namespace test_support
