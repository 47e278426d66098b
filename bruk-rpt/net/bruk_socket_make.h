// The descriptor factory of every socket, and the one-descriptor wait.
//
// make_socket hands out a new descriptor, or -1 (errno tells why). It never
// returns a descriptor of the forbidden set: the hook point where an embedding
// host can reserve descriptors (nothing in this system adds to it). The x_
// pointers are host replacements; in this system they stay null.
//
// init_make_socket creates the forbidden set and its lock; it must run before
// the first make_socket. Both are thread-safe.
//
// wait_for_event blocks until the descriptor is ready or the time-out (seconds;
// negative: no limit) has passed. A signal does not end the wait early: it
// resumes with the time left. Throws ":Error in 'wait_for_event'" when poll
// fails.
#pragma once

namespace bruk {

using socket_open_fn = int (*)(int family, int type, int protocol);
using socket_close_fn = int (*)(int fd);

int make_socket(int family, int type, int protocol, socket_open_fn open, socket_close_fn close);
void init_make_socket();

extern int (*x_make_socket)(int family, int type, int protocol, socket_open_fn open, socket_close_fn close);
extern int (*x_make_socket2)(int family, int type, int protocol, socket_open_fn open, socket_close_fn close);
extern int (*x_make_socket3)(int family, int type, int protocol, socket_open_fn open, socket_close_fn close);

// Sets *readable (POLLIN or POLLHUP), *writable (POLLOUT) and *error (POLLERR
// or POLLNVAL) for each pointer given; interest is asked only for the readable
// and writable pointers given. Returns poll's count, 0 on time-out.
int wait_for_event(int fd, bool* readable, bool* writable, bool* error, long timeout);

}  // namespace bruk
