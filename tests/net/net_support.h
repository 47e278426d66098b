// Loopback peers and small waiting helpers for the socket, poller and
// transport tests. Every address is 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace net_test {

constexpr uint32_t loopback = 0x7F000001;

// A listening TCP socket on 127.0.0.1 with a kernel-chosen port.
class listener {
public:
    explicit listener(int backlog = 16)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(loopback);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        port = ntohs(address.sin_port);
    }
    ~listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    // The next connection, or -1.
    int accept_one() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    void close_now()
    {
        ::close(fd);
        fd = -1;
    }

    int fd = -1;
    uint16_t port = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline uint16_t closed_port()
{
    listener probe;
    return probe.port;
}

// Polls the condition every millisecond until it holds or the limit passes.
// The default limit is generous: only a failing test waits it out, and a
// loaded machine must not turn a slow success into a failure.
inline bool wait_until(const std::function<bool()>& condition, int limit_ms = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The threads of this process.
inline int thread_count()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(tasks);
    return count;
}

// The open descriptors of this process.
inline int open_descriptors()
{
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            count += entry->d_name[0] != '.';
        ::closedir(fds);
    }
    return count;
}

// Descriptors and threads of the process when made. Threads that live for
// the whole process once started (the first poll thread, timers) are the
// caller's to start before taking one.
struct resource_baseline {
    int descriptors = open_descriptors();
    int threads = thread_count();

    // Waits up to limit_ms for both counts to be back where they were.
    bool restored(int limit_ms) const
    {
        return wait_until([&] { return open_descriptors() == descriptors && thread_count() == threads; }, limit_ms);
    }
    // Both counts now and then, for a failure message.
    std::string change() const
    {
        return "descriptors " + std::to_string(open_descriptors()) + " (was " + std::to_string(descriptors) +
               "), threads " + std::to_string(thread_count()) + " (was " + std::to_string(threads) + ")";
    }
};

}  // namespace net_test
