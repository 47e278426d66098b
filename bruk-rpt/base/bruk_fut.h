// bruk::fut<T>: a value or an exception that arrives later.
//
// A future is a handle to a shared state (bruk::refc); copies share it. The
// state goes from pending to complete (a value) or failed (a bruk::exception)
// exactly once. While pending it keeps a set of waiter records; completing
// the future takes the set out and calls every waiter, in the set's order, on
// the completing thread with no lock held, so a waiter may complete, read or
// wait on other futures. Dropping the last handle of a pending future frees
// its waiter set without calling anyone.
//
// Threads: every operation may be called on any thread through any copy; the
// state's own recursive lock guards it. sync() must not be called on the
// thread that would complete the future.
//
// Throws (bruk::exception::function texts): get() on a pending future "get";
// set()/set_exception() on a finished one "set"/"set_exception"; get() and
// sync() on a failed future a copy of the stored exception; sync() running out
// of time "/timeout" (stored in the future for every holder), and "sync" if it
// finds neither a value nor an exception.
#pragma once

#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_refc.h"
#include "base/bruk_svar.h"

#include <memory>
#include <set>
#include <type_traits>

namespace bruk {

// One waiter: fut_value(data) or fut_exception(data, what) is called when the
// future completes. Records equal in all three fields are the same waiter.
struct xapi_fut_notify {
    void* data;
    void (*fut_value)(void* data);
    void (*fut_exception)(void* data, const char* what);
};

bool operator<(const xapi_fut_notify& a, const xapi_fut_notify& b);

namespace fut_sync {

// The wake-up shared by a blocked sync() and its waiter record. It lives on
// the heap with two references, so a completer that took the waiter set just
// as sync() gave up still posts into live memory.
struct waiter;

waiter* make();
void fut_value(void* w);
void fut_exception(void* w, const char* what);
// ms < 0 waits without limit; false when the time ran out.
bool wait(waiter* w, long long ms);
void drop(waiter* w);

}  // namespace fut_sync

template <typename T>
class fut {
public:
    using waiters = std::set<xapi_fut_notify>;

    // A raw pointer inside the state; the state's destructor frees it.
    template <typename X>
    struct pointer {
        X* ptr = nullptr;
        X& get()
        {
            if (!ptr)
                ptr = new X;
            return *ptr;
        }
    };

    struct data {
        rec_mutex lock;
        svar3<pointer<waiters>, pointer<exception>, T> value;

        data() { value.construct_from(pointer<waiters>{}); }
        ~data()
        {
            if (value.template holds<pointer<waiters>>())
                delete value.template get<pointer<waiters>>().ptr;
            else if (value.template holds<pointer<exception>>())
                delete value.template get<pointer<exception>>().ptr;
        }
        data(const data&) = delete;
        data& operator=(const data&) = delete;
    };

    const T& get() const
    {
        rec_lock guard(state->lock);
        return held_value("get");
    }

    // True until a value or an exception is stored.
    bool pending() const
    {
        rec_lock guard(state->lock);
        return state->value.tag() == 1;
    }

    void set(const T& v) const
    {
        std::unique_ptr<waiters> w;
        {
            rec_lock guard(state->lock);
            w = take_waiters("set");
            try {
                state->value.construct_from(v);
            } catch (...) {
                // Left neither pending nor complete.
            }
        }
        if (w)
            notify(*w);
    }

    void set_exception(const exception& e) const
    {
        std::unique_ptr<waiters> w;
        {
            rec_lock guard(state->lock);
            w = take_waiters("set_exception");
            try {
                state->value.construct_from(pointer<exception>{new exception(e)});
            } catch (...) {
                // Left neither pending nor failed.
            }
        }
        if (w)
            notify(*w, e);
    }

    // fn(arg) is called under the lock exactly when the record is added: only
    // to a pending future that does not hold an equal record yet.
    void add_notify(const xapi_fut_notify& waiter, void (*fn)(void*), void* arg) const
    {
        rec_lock guard(state->lock);
        if (state->value.tag() != 1)
            return;
        if (state->value.template get<pointer<waiters>>().get().insert(waiter).second)
            fn(arg);
    }

    bool remove_notify(const xapi_fut_notify& waiter) const
    {
        rec_lock guard(state->lock);
        if (state->value.tag() != 1)
            return false;
        waiters* w = state->value.template get<pointer<waiters>>().ptr;
        return w && w->erase(waiter) == 1;
    }

    static void notify(const waiters& w)
    {
        for (const xapi_fut_notify& n : w) {
            try {
                n.fut_value(n.data);
            } catch (...) {
            }
        }
    }

    static void notify(const waiters& w, const exception& e)
    {
        for (const xapi_fut_notify& n : w) {
            try {
                n.fut_exception(n.data, e.what());
            } catch (...) {
            }
        }
    }

    // Blocks until the future completes or ms milliseconds pass (ms < 0: no
    // limit). On time-out the future fails with "/timeout" unless a value or
    // an exception got there first, which is then what the caller receives.
    const T& sync(long long ms) const
        requires std::is_same_v<T, int>
    {
        fut_sync::waiter* w = fut_sync::make();
        struct own_ref {
            fut_sync::waiter* w;
            ~own_ref() { fut_sync::drop(w); }
        } mine{w};
        const xapi_fut_notify record{w, &fut_sync::fut_value, &fut_sync::fut_exception};
        {
            rec_lock guard(state->lock);
            if (state->value.tag() != 1) {
                fut_sync::drop(w);
                return held_value("sync");
            }
            try {
                state->value.template get<pointer<waiters>>().get().insert(record);
            } catch (...) {
                fut_sync::drop(w);
                throw;
            }
        }
        if (!fut_sync::wait(w, ms) && remove_notify(record)) {
            fut_sync::drop(w);
            try {
                set_exception(exception("/timeout"));
            } catch (const exception&) {
                // Completed in between: the caller gets that result instead.
            }
        }
        rec_lock guard(state->lock);
        return held_value("sync");
    }

private:
    // Under the lock: the value, or a copy of the stored exception, or the
    // named failure while still pending.
    const T& held_value(const char* pending_failure) const
    {
        if (state->value.template holds<pointer<exception>>())
            throw exception(*state->value.template get<pointer<exception>>().ptr);
        if (!state->value.template holds<T>())
            throw exception::function(pending_failure);
        return state->value.template get<T>();
    }

    // Under the lock: the waiter set of a pending state, leaving it empty.
    std::unique_ptr<waiters> take_waiters(const char* failure) const
    {
        if (state->value.tag() != 1)
            throw exception::function(failure);
        std::unique_ptr<waiters> w(state->value.template get<pointer<waiters>>().ptr);
        state->value.destroy();
        return w;
    }

    refc<data> state;
};

}  // namespace bruk
