/*
 * Plays a fixed list of replies from one background thread. serve() polls either the listening
 * socket or the one open connection, so a further client waits until the current one is closed.
 * Each head is recorded under the mutex, then paired with the next answer, which send_answer()
 * writes at once or in part byte by byte. The position in the list carries on across connections,
 * while the read buffer starts empty with each.
 */
#include "scripted_proxy.h"

#include "proxy_peers.h"
#include "test_clock.h"

#include "loopback.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace auth_test {

scripted_proxy::scripted_proxy(std::vector<std::string> answers, drip how)
    : m_answers(std::move(answers)), m_drip(how)
{
    m_listen = listen_loopback(m_port);
    // Started last, because serve() polls m_listen at once.
    m_thread = std::thread([this] { serve(); });
}

scripted_proxy::~scripted_proxy()
{
    // serve() sees the flag after a poll of at most 50 ms; the listening socket is closed only
    // after the join, as the loop still uses it.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::vector<std::pair<int, std::string>> scripted_proxy::heads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads;
}

void scripted_proxy::serve()
{
    size_t next = 0;
    int connection = 0;
    int fd = -1;
    std::string data;
    while (!m_stop) {
        pollfd p{fd >= 0 ? fd : m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (fd < 0) {
            fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            ++connection;
            data.clear();
            continue;
        }
        char piece[4096];
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got > 0)
            data.append(piece, static_cast<size_t>(got));
        const size_t end = data.find("\r\n\r\n");
        if (got <= 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        if (end == std::string::npos)
            continue;
        {
            // The lock ends before the answer goes out, so a slow drip does not hold up heads().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_heads.emplace_back(connection, data.substr(0, end + 4));
        }
        data.erase(0, end + 4);
        if (next >= m_answers.size())
            continue;
        const std::string& answer = m_answers[next++];
        if (answer.empty()) {
            ::close(fd);
            fd = -1;
            continue;
        }
        send_answer(fd, answer);
    }
    if (fd >= 0)
        ::close(fd);
}

void scripted_proxy::send_answer(int fd, const std::string& answer)
{
    size_t at_once = answer.size();
    if (m_drip.what == drip::part::answer)
        at_once = 0;
    if (m_drip.what == drip::part::body) {
        const size_t end = answer.find("\r\n\r\n");
        // For a 19-byte head with the body "hi", at_once is 19 and only the two body bytes are
        // dripped.
        at_once = end == std::string::npos ? answer.size() : end + 4;
    }
    test_support::send_while_taken(fd, answer.substr(0, at_once));
    for (size_t i = at_once; i < answer.size() && !m_stop; ++i) {
        if (m_drip.clock)
            m_drip.clock->advance(m_drip.interval_ms);
        if (::send(fd, &answer[i], 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_drip.interval_ms));
        if (i + 1 == answer.size())
            ++m_dripped_whole;
    }
}

int scripted_proxy::dripped_whole() const
{
    return m_dripped_whole;
}

}  // namespace auth_test
