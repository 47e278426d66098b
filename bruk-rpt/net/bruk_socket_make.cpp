/*
 * Opens sockets until one has a number outside the process-wide forbidden set, unless a
 * replacement function pointer is set and takes over the whole call.
 */
#include "net/bruk_socket_make.h"

#include "base/bruk_exception.h"
#include "base/bruk_lock.h"

#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bruk {

int (*x_make_socket)(int, int, int, socket_open_fn, socket_close_fn) = nullptr;
int (*x_make_socket2)(int, int, int, socket_open_fn, socket_close_fn) = nullptr;
int (*x_make_socket3)(int, int, int, socket_open_fn, socket_close_fn) = nullptr;

namespace {

struct global_t {
    rec_mutex mutex;
    std::set<int> forbidden;
};

global_t* g_make_socket = nullptr;

int default_open(int family, int type, int protocol)
{
    return ::socket(family, type, protocol);
}

int default_close(int fd)
{
    return ::close(fd);
}

}  // namespace

void init_make_socket()
{
    if (!g_make_socket)
        g_make_socket = new global_t;
}

int make_socket(int family, int type, int protocol, socket_open_fn open, socket_close_fn close)
{
    // The first pointer found set wins. This one gets both defaults filled in, the next only the
    // default open, and the last may receive null for either.
    if (x_make_socket3)
        return x_make_socket3(family, type, protocol, open ? open : &default_open, close ? close : &default_close);
    if (x_make_socket2)
        return x_make_socket2(family, type, protocol, open ? open : &default_open, close);
    if (x_make_socket)
        return x_make_socket(family, type, protocol, open, close);
    if (!g_make_socket)
        throw exception::function("make_socket");

    rec_lock guard(g_make_socket->mutex);
    // Rejected descriptors stay open until the loop ends, because the system hands out the lowest
    // free number and would return a closed one again. With 5 forbidden and lowest free, 5 is
    // held, 6 is chosen, then 5 is closed.
    std::vector<int> set_aside;
    int fd = -1;
    for (;;) {
        fd = open ? open(family, type, protocol) : default_open(family, type, protocol);
        if (fd == -1 || g_make_socket->forbidden.count(fd) == 0)
            break;
        set_aside.push_back(fd);
    }
    for (int reserved : set_aside)
        (close ? close : &default_close)(reserved);
    return fd;
}

}  // namespace bruk
