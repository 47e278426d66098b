// A bruk::socket connected to a loopback listener with the server's end of
// the connection, and small helpers of the socket tests.
#pragma once

#include "base/bruk_exception.h"
#include "net/bruk_socket.h"
#include "net_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>

namespace net_test {


inline bool descriptor_nonblocking(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

inline void write_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// A client socket connected to a listener, and the server's end of it.
struct connected_pair {
    listener server;
    std::unique_ptr<bruk::socket> client;
    int peer = -1;

    connected_pair()
    {
        client = std::make_unique<bruk::socket>(bruk::socket::tcp_socket, tIProcessId(loopback, server.port));
        client->connect(5);
        peer = server.accept_one();
    }
    ~connected_pair()
    {
        if (peer >= 0)
            ::close(peer);
    }
    void close_peer()
    {
        ::close(peer);
        peer = -1;
    }
};

}  // namespace net_test
