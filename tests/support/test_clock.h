// The runtime's relative clock (bruk::relative_time) replaced by a clock the
// test moves, for the object's life: time then passes only when the test (or
// a peer it drives) says so, however fast or slow the machine runs. It starts
// at 0; every thread of the process reads it. One at a time per process, made
// and destroyed while no other thread may read the runtime's clock (the hook
// is a plain pointer). No test framework needed.
#pragma once

#include "base/bruk_time.h"

#include <atomic>

namespace test_support {

class test_clock {
public:
    test_clock()
    {
        now() = 0;
        bruk::x_relative_time = &read;
    }
    ~test_clock() { bruk::x_relative_time = nullptr; }
    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    // Thread-safe.
    void advance(long long ms) { now() += ms; }
    long long ms() const { return now(); }

private:
    static std::atomic<long long>& now()
    {
        static std::atomic<long long> value{0};
        return value;
    }
    static long long read() { return now(); }
};

}  // namespace test_support
