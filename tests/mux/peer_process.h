// The Python MUXV2 peer as a child process on a free loopback port, with a
// thread that keeps reading its event lines so its output never stalls it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mux_test {

class peer_process {
public:
    // Switches after the required ones (--listen, --cert, --key, --grid-name).
    peer_process(const std::string& cert, const std::string& key, const std::string& grid,
                 const std::vector<std::string>& switches)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", "-B", std::string(TEST_SOURCE_DIR) + "/peer/muxv2_peer.py",
                                         "--listen", "127.0.0.1:0", "--cert", cert, "--key", key, "--grid-name",
                                         grid, "--lifetime", "120"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        reader = std::thread([this, fd = out[0]] { read_lines(fd); });
        const std::string listening = wait_line("listening ");
        const size_t at = listening.find("port=");
        if (at == std::string::npos)
            throw std::runtime_error("peer did not start");
        port = static_cast<uint16_t>(std::stoi(listening.substr(at + 5)));
    }
    ~peer_process()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        reader.join();
    }
    peer_process(const peer_process&) = delete;
    peer_process& operator=(const peer_process&) = delete;

    // How long a line that must come is waited for; only a failing test waits it out.
    static constexpr int arrive_seconds = 20;

    // The first line (after earlier matches were taken) that starts with
    // prefix and holds every word of `words`; empty on time-out.
    std::string wait_line(const std::string& prefix, const std::vector<std::string>& words = {})
    {
        std::unique_lock<std::mutex> hold(mutex);
        std::string found;
        changed.wait_for(hold, std::chrono::seconds(arrive_seconds), [&] {
            for (const std::string& line : lines) {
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
            return false;
        });
        return found;
    }

    // Every line so far that starts with prefix.
    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    uint16_t port = 0;

private:
    void read_lines(int fd)
    {
        std::string partial;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            partial.append(chunk, static_cast<size_t>(n));
            size_t end = 0;
            while ((end = partial.find('\n')) != std::string::npos) {
                const std::lock_guard<std::mutex> hold(mutex);
                lines.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
                changed.notify_all();
            }
        }
        ::close(fd);
    }

    pid_t pid = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

}  // namespace mux_test
