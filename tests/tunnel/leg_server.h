// A scripted stand-in for a tunnel server on loopback: it reads each
// connection's request head, records it, answers GETs and POSTs with fixed
// texts, and keeps or drops what follows. For the single-leg cases that a
// real server does not play on demand. One serving thread, joined by the
// destructor; every accessor takes the server's lock.
#pragma once

#include "support/proxy_peers.h"

#include <atomic>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tunnel_test {

struct leg_script {
    // Sent right after a GET head / any other head; "" sends nothing.
    std::string get_answer;
    std::string post_answer;
    // The bodies of this many first POST legs are left unread, so the
    // client's writes back up.
    int unread_posts = 0;
};

class leg_server {
public:
    explicit leg_server(leg_script script) : m_script(std::move(script))
    {
        m_listen = auth_test::listen_loopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~leg_server()
    {
        m_stop = true;
        m_thread.join();
        for (const leg& l : m_legs)
            ::close(l.fd);
        ::close(m_listen);
    }
    leg_server(const leg_server&) = delete;
    leg_server& operator=(const leg_server&) = delete;

    int port() const { return m_port; }

    // Every head read, in order.
    std::vector<std::string> heads()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> out;
        for (const leg& l : m_legs)
            if (!l.head.empty())
                out.push_back(l.head);
        return out;
    }
    // Body bytes read on the POST legs, one entry per leg.
    std::vector<std::string> post_bodies()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> out;
        for (const leg& l : m_legs)
            if (l.head.rfind("POST ", 0) == 0)
                out.push_back(l.body);
        return out;
    }
    // Closes every open leg whose head starts with the method.
    void close_legs(const std::string& method)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        for (leg& l : m_legs) {
            if (l.open && l.head.rfind(method + " ", 0) == 0) {
                ::shutdown(l.fd, SHUT_RDWR);
                l.open = false;
            }
        }
    }

private:
    struct leg {
        int fd;
        bool open = true;
        bool unread = false;
        std::string data;
        std::string head;
        std::string body;
    };

    void serve()
    {
        while (!m_stop) {
            std::vector<pollfd> waits{{m_listen, POLLIN, 0}};
            {
                const std::lock_guard<std::mutex> hold(m_mutex);
                for (const leg& l : m_legs)
                    if (l.open && !l.unread)
                        waits.push_back({l.fd, POLLIN, 0});
            }
            if (::poll(waits.data(), waits.size(), 20) <= 0)
                continue;
            const std::lock_guard<std::mutex> hold(m_mutex);
            if (waits[0].revents) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_legs.push_back({fd, true, false, {}, {}, {}});
            }
            for (size_t i = 1; i < waits.size(); ++i)
                if (waits[i].revents)
                    read_leg(waits[i].fd);
        }
    }

    void read_leg(int fd)
    {
        leg* l = nullptr;
        for (leg& each : m_legs)
            if (each.fd == fd && each.open)
                l = &each;
        if (!l)
            return;
        char piece[65536];
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got <= 0) {
            l->open = false;
            return;
        }
        if (!l->head.empty()) {
            l->body.append(piece, static_cast<size_t>(got));
            return;
        }
        l->data.append(piece, static_cast<size_t>(got));
        const size_t end = l->data.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        l->head = l->data.substr(0, end + 4);
        l->body = l->data.substr(end + 4);
        if (l->head[0] == 'P' && m_posts++ < m_script.unread_posts)
            l->unread = true;
        const std::string& answer = l->head[0] == 'G' ? m_script.get_answer : m_script.post_answer;
        if (!answer.empty())
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    leg_script m_script;
    std::mutex m_mutex;
    std::vector<leg> m_legs;
    int m_posts = 0;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tunnel_test
