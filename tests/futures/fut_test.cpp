/*
 * Checks a future that is completed once, with a value or an exception, and the ways to learn of
 * it: get, registered waiters and the blocking sync. Copies of a handle share one state, so a
 * result set through one shows through the others. Table rows hold lambdas that bring a future
 * into a state or act on it, and the outcome is turned into text so that values and failures
 * compare alike. The last two sync tests set the value from another thread.
 */
#include "base/bruk_fut.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::failure_text;


// Gives the value as text, or the message of the exception that get throws. A pending future
// therefore shows as ":Error in 'get'".
std::string state_of(const bruk::fut<int>& f)
{
    try {
        return std::to_string(f.get());
    } catch (const bruk::exception& e) {
        return e.what();
    }
}

TEST(Fut, CompletesOnceAndReportsMisuse)
{
    // prepare brings the future into its starting state, act is the call that must throw with the
    // text in failure, and get_after is what get yields afterwards. The last one shows that a
    // refused call leaves the first result in place.
    struct misuse {
        const char* name;
        std::function<void(const bruk::fut<int>&)> prepare;
        std::function<void(const bruk::fut<int>&)> act;
        const char* failure;
        const char* get_after;
    };
    // The future comes in by const reference and can still be completed, since set is a const
    // member that changes the shared state and not the handle.
    const auto set7 = [](const bruk::fut<int>& f) { f.set(7); };
    const auto fail_x = [](const bruk::fut<int>& f) { f.set_exception(bruk::exception("x")); };
    const misuse cases[] = {
        {"get while pending", [](const bruk::fut<int>&) {}, [](const bruk::fut<int>& f) { f.get(); },
         ":Error in 'get'", ":Error in 'get'"},
        {"set twice", set7, [](const bruk::fut<int>& f) { f.set(8); }, ":Error in 'set'", "7"},
        {"set_exception after set", set7, fail_x, ":Error in 'set_exception'", "7"},
        {"set after set_exception", fail_x, set7, ":Error in 'set'", "x"},
        {"get of a failed future", fail_x, [](const bruk::fut<int>& f) { f.get(); }, "x", "x"},
    };
    for (const misuse& c : cases) {
        SCOPED_TRACE(c.name);
        bruk::fut<int> f;
        c.prepare(f);
        EXPECT_EQ(failure_text([&] { c.act(f); }), c.failure);
        EXPECT_EQ(state_of(f), c.get_after);
    }
}

// A waiter that logs its calls and reads the future it waits on, which only
// works when it is called after the result is stored and outside the lock
// that other threads would need.
struct logging_waiter {
    std::vector<std::string>* log;
    const bruk::fut<int>* f;
    std::string name;

    static void on_value(void* p)
    {
        auto* self = static_cast<logging_waiter*>(p);
        self->log->push_back(self->name + "=" + std::to_string(self->f->get()));
    }
    static void on_exception(void* p, const char* what)
    {
        auto* self = static_cast<logging_waiter*>(p);
        self->log->push_back(self->name + "!" + what);
    }
    // Both callbacks get this pointer back as p, so the waiter must stay at its address while it
    // is registered. Two calls on one waiter give equal records, which is what lets the tests add
    // it twice and remove it by value.
    bruk::xapi_fut_notify record() { return {this, &on_value, &on_exception}; }
};

// Handed to add_notify as the function to run when a waiter is really added; p is the counter to
// raise.
void count_up(void* p)
{
    ++*static_cast<int*>(p);
}

TEST(Fut, WaitersAreCalledOnceInSetOrderAfterTheResultIsStored)
{
    struct outcome {
        const char* name;
        bool fails;
        const char* first;
        const char* second;
    };
    const outcome outcomes[] = {{"value", false, "a=5", "b=5"}, {"exception", true, "a!boom", "b!boom"}};
    for (const outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        bruk::fut<int> f;
        std::vector<std::string> log;
        logging_waiter w[2] = {{&log, &f, "a"}, {&log, &f, "b"}};
        int added = 0;
        // Added in reverse address order and twice: the set orders and dedups.
        f.add_notify(w[1].record(), &count_up, &added);
        f.add_notify(w[0].record(), &count_up, &added);
        f.add_notify(w[0].record(), &count_up, &added);
        // Three calls but two different waiters: the repeated w[0] is not counted.
        EXPECT_EQ(added, 2);
        // The result says whether the waiter was registered, so the second removal gives false.
        // Adding it again afterwards counts as new and brings added to 3.
        EXPECT_TRUE(f.remove_notify(w[1].record()));
        EXPECT_FALSE(f.remove_notify(w[1].record()));
        f.add_notify(w[1].record(), &count_up, &added);
        if (o.fails)
            f.set_exception(bruk::exception("boom"));
        else
            f.set(5);
        // Stops the test on a wrong count, as the lines below index both entries.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], o.first);
        EXPECT_EQ(log[1], o.second);
        // A finished future takes no waiter and calls no fn.
        f.add_notify(w[0].record(), &count_up, &added);
        EXPECT_FALSE(f.remove_notify(w[0].record()));
        EXPECT_EQ(added, 3);
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST(Fut, DroppingAPendingFutureCallsNoWaiter)
{
    std::vector<std::string> log;
    {
        // w is declared after f and so destroyed before it. A callback made while the future goes
        // away would work on a waiter that no longer exists.
        bruk::fut<int> f;
        logging_waiter w{&log, &f, "a"};
        int added = 0;
        f.add_notify(w.record(), &count_up, &added);
    }
    EXPECT_TRUE(log.empty());
}

TEST(FutSync, ReturnsOrFails)
{
    struct sync_case {
        const char* name;
        std::function<void(const bruk::fut<int>&)> prepare;
        // Limit passed to sync in milliseconds: 0 does not wait, and a negative value waits
        // without limit.
        long long ms;
        const char* outcome;
    };
    const sync_case cases[] = {
        {"complete returns at once", [](const bruk::fut<int>& f) { f.set(3); }, 0, "3"},
        {"failed throws the stored failure", [](const bruk::fut<int>& f) { f.set_exception(bruk::exception("x")); },
         -1, "x"},
        {"pending with 0 times out", [](const bruk::fut<int>&) {}, 0, "/timeout"},
        {"pending with a short wait times out", [](const bruk::fut<int>&) {}, 5, "/timeout"},
    };
    for (const sync_case& c : cases) {
        SCOPED_TRACE(c.name);
        bruk::fut<int> f;
        // A second handle to the same state, taken before anything is set. After a time-out it
        // must report "/timeout" too, so sync has to complete the future with that failure and not
        // merely stop waiting.
        const bruk::fut<int> other_holder = f;
        c.prepare(f);
        std::string got;
        try {
            got = std::to_string(f.sync(c.ms));
        } catch (const bruk::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.outcome);
        // What sync saw is what every holder sees.
        EXPECT_EQ(state_of(other_holder), c.outcome);
    }
}

TEST(FutSync, WaitsWithoutLimitForAValueFromAnotherThread)
{
    bruk::fut<int> f;
    // The thread keeps its own copy of the handle. The short sleep makes it likely that sync is
    // already waiting when the value arrives, but the test passes in either order.
    std::thread setter([f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.set(42);
    });
    EXPECT_EQ(f.sync(-1), 42);
    setter.join();
}

// The value and the time-out race: whichever wins, sync and every holder
// agree, and no late wake-up touches a finished sync (the sanitizers watch).
TEST(FutSync, ValueArrivingAtTheTimeOutIsNeverLost)
{
    int values = 0;
    for (int round = 0; round < 200; ++round) {
        bruk::fut<int> f;
        // Holds the setter in a loop until the test thread is about to call sync, which brings the
        // two close together in time.
        std::atomic<bool> go{false};
        std::thread setter([f, &go] {
            while (!go.load())
                std::this_thread::yield();
            // When the time-out wins, the future is already complete and set throws. An exception
            // leaving the thread's function would end the program through std::terminate.
            try {
                f.set(9);
            } catch (const bruk::exception&) {
            }
        });
        go = true;
        std::string got;
        try {
            // Limits of 0, 1 and 2 ms in turn shift the time-out against the arrival of the value.
            got = std::to_string(f.sync(round % 3));
        } catch (const bruk::exception& e) {
            got = e.what();
        }
        // Joined before the state is read again, so that even a late set has run and must have
        // changed nothing.
        setter.join();
        ASSERT_EQ(got, state_of(f));
        ASSERT_TRUE(got == "9" || got == "/timeout") << got;
        values += got == "9" ? 1 : 0;
    }
    // At least one of the 200 rounds has to deliver the value; with time-outs alone the race would
    // have been tried from one side.
    EXPECT_GT(values, 0);
}

}  // namespace
