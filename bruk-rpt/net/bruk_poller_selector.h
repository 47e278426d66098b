// One poll thread of the socket poller (bruk_poller.h) and its wake-up pipe.
//
// A selector polls its sockets and the read end of its pipe; writing one byte
// to the pipe makes the thread rebuild its poll table at once. The thread is
// started by the constructor and deletes the selector when it ends: a
// non-primary selector ends once it holds no socket, every selector ends when
// its poller closes.
//
// Threads: `sockets` and every _lck operation are guarded by the global lock,
// which the caller holds; the thread itself holds it except around poll.
// The constructor throws ":Error in 'native_select'" when the pipe cannot be
// made, and what bruk::thread::detach throws.
#pragma once

#include "base/bruk_semaphore.h"
#include "base/bruk_thread.h"
#include "net/bruk_poller.h"

#include <atomic>
#include <map>
#include <poll.h>

// The wake-up pipe and the poll table: entry 0 is the pipe's read end, the
// other entries the selector's sockets.
struct native_select {
    static constexpr int max_sockets = 300;

    native_select();
    ~native_select();
    native_select(const native_select&) = delete;
    native_select& operator=(const native_select&) = delete;

    // Polls the table for at most 10 s; true when something is ready. Drains
    // one wake byte whenever it returns true.
    bool run();
    void wake();

    int wake_read = -1;
    int wake_write = -1;
    pollfd fds[max_sockets + 1] = {};
    int nfds = 0;
};

class rptModule::selector final : public bruk::thread {
public:
    struct sock_data {
        bruk::object<rptModuleSink> sink;
        int flags;
        // The turn whose poll table was built before this entry came. The
        // readiness that turn reports for the number belongs to whatever held
        // it then, perhaps a socket closed since, and is not served.
        unsigned turn_added = 0;
    };

    static constexpr int read_flag = 4;
    static constexpr int write_flag = 2;

    // A primary selector (no socket) or one that already holds a socket.
    explicit selector(rptModule& owner);
    selector(rptModule& owner, int fd, const bruk::object<rptModuleSink>& sink, int flags);

    void add_lck(int fd, const bruk::object<rptModuleSink>& sink, int flags);
    void remove_lck(int fd);
    void remove_first_lck(int& fd, bruk::object<rptModuleSink>& sink, int& flags);
    void change_lck(int fd, int flags);
    void wake_lck() { wake.wake(); }

    int count_lck() const { return static_cast<int>(sockets.size()); }
    int flags_lck(int fd) const;
    bool is_primary() const { return primary; }
    // Waits (bounded) until the thread runs, so that its identity is known.
    void wait_started();

protected:
    void run() override;

private:
    // Polls and dispatches until the selector has no more work.
    void loop();
    bool prepare_turn_lck();
    void dispatch_lck();

    rptModule& owner;
    native_select wake;
    std::map<int, sock_data> sockets;
    // Counts the poll tables built; guarded like `sockets`.
    unsigned turn = 0;
    bruk::semaphore start_signal{1, 0};
    std::atomic<pthread_t> thread_id{};
    bool primary;
};
