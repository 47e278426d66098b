/*
 * Orders waiter records and supplies the heap-allocated semaphore on which a blocked caller sleeps
 * until a notifier posts. Both notification kinds post alike, so the woken side must read the
 * outcome from the future itself.
 */
#include "base/bruk_fut.h"

#include "base/bruk_semaphore.h"

#include <atomic>
#include <cstdint>
#include <tuple>

namespace bruk {

bool operator<(const xapi_fut_notify& a, const xapi_fut_notify& b)
{
    // Compared as integers because "<" on unrelated pointers has no specified order.
    const auto key = [](const xapi_fut_notify& n) {
        return std::make_tuple(reinterpret_cast<uintptr_t>(n.data), reinterpret_cast<uintptr_t>(n.fut_value),
                               reinterpret_cast<uintptr_t>(n.fut_exception));
    };
    return key(a) < key(b);
}

namespace fut_sync {

struct waiter {
    semaphore wake{2147483647, 0};
    std::atomic<int> refs{2};
};

waiter* make()
{
    return new waiter;
}

void fut_value(void* w)
{
    auto* self = static_cast<waiter*>(w);
    try {
        self->wake.post();
    } catch (...) {
        // The waiting side still ends at its time-out.
    }
    drop(self);
}

void fut_exception(void* w, const char*)
{
    fut_value(w);
}

bool wait(waiter* w, long long ms)
{
    if (ms < 0) {
        w->wake.wait();
        return true;
    }
    return w->wake.wait_ms(ms);
}

void drop(waiter* w)
{
    // fetch_sub returns the count before the decrement, so 1 identifies the last holder, which
    // deletes.
    if (w->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete w;
}

}  // namespace fut_sync

}  // namespace bruk
