/*
 * Checks how deferred calls queue, run, fail and chain, using an executor that the tests drain by
 * hand. A test completes futures, looks at how many tasks the executor holds, then runs or drops
 * them and reads the result. Results are compared as text, so a value and an exception message fit
 * one expected string, while a shared counter shows whether the wrapped function ran.
 */
#include "base/bruk_pcall.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A future without a result makes get() throw as well, so a pending one reads as ":Error in 'get'"
// and cannot pass for a number.
std::string state_of(const bruk::fut<int>& f)
{
    try {
        return std::to_string(f.get());
    } catch (const bruk::exception& e) {
        return e.what();
    }
}

int calls = 0;

int add(int a, int b)
{
    ++calls;
    return a + b;
}

int twice(int a)
{
    ++calls;
    return 2 * a;
}

void nothing()
{
    ++calls;
}

int throws_bruk(int)
{
    throw bruk::exception("y");
}

int throws_other(int)
{
    throw std::runtime_error("not ours");
}

TEST(Pcall, NothingPendingIsHandedOverBeforeReturning)
{
    testutil::manual_executor ex;
    calls = 0;
    const bruk::fut<int> done = bruk::pcall(ex.get(), &nothing);
    bruk::fut<int> ready;
    ready.set(4);
    const bruk::fut<int> doubled = bruk::pcall(ex.get(), &twice, ready);
    // Both tasks are queued at once, since one call has no arguments and the other's is already
    // set, yet neither function runs inside pcall.
    EXPECT_EQ(ex.size(), 2u);
    EXPECT_EQ(calls, 0);
    ex.run_all();
    // A void function yields 1 as its result.
    EXPECT_EQ(state_of(done), "1");
    EXPECT_EQ(state_of(doubled), "8");
}

// Two pending arguments, completed in every order and way: the task becomes
// ready exactly when the result can be known.
TEST(Pcall, TaskRunsWhenItsArgumentsAllowIt)
{
    struct order_case {
        const char* name;
        bool a_fails, b_fails, a_first;
        // True where the first completion is a failure: that alone settles the result, whereas a
        // first value still leaves the other argument to wait for.
        bool ready_after_first;
        const char* result;
        int fn_calls;
    };
    const order_case cases[] = {
        {"a then b", false, false, true, false, "5", 1},
        {"b then a", false, false, false, false, "5", 1},
        {"a fails first", true, false, true, true, "fail-a", 0},
        {"b fails first", false, true, false, true, "fail-b", 0},
        {"b fails after a's value", false, true, true, false, "fail-b", 0},
        {"both fail, a first", true, true, true, true, "fail-a", 0},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::manual_executor ex;
        calls = 0;
        bruk::fut<int> a;
        bruk::fut<int> b;
        const bruk::fut<int> sum = bruk::pcall(ex.get(), &add, a, b);
        const auto complete = [](const bruk::fut<int>& f, bool fails, int value, const char* failure) {
            if (fails)
                f.set_exception(bruk::exception(failure));
            else
                f.set(value);
        };
        if (c.a_first)
            complete(a, c.a_fails, 2, "fail-a");
        else
            complete(b, c.b_fails, 3, "fail-b");
        EXPECT_EQ(ex.size(), c.ready_after_first ? 1u : 0u);
        if (c.a_first)
            complete(b, c.b_fails, 3, "fail-b");
        else
            complete(a, c.a_fails, 2, "fail-a");
        // The second completion queues the task if the first did not, and adds none otherwise.
        // When both fail, the text of the first failure stands.
        EXPECT_EQ(ex.size(), 1u);
        ex.run_all();
        EXPECT_EQ(state_of(sum), c.result);
        EXPECT_EQ(calls, c.fn_calls);
    }
}

TEST(Pcall, FailuresTravelThroughChains)
{
    struct chain_case {
        const char* name;
        int (*first)(int);
        const char* result;
    };
    // With twice as the first link, a source of 3 becomes 6, then 12, then 12 + 0.
    const chain_case cases[] = {
        {"bruk::exception keeps its text", &throws_bruk, "y"},
        {"other exceptions become the default", &throws_other, ":"},
        {"values pass through", &twice, "12"},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::manual_executor ex;
        bruk::fut<int> source;
        const bruk::fut<int> one = bruk::pcall(ex.get(), c.first, source);
        const bruk::fut<int> two = bruk::pcall(ex.get(), &twice, one);
        const bruk::fut<int> three = bruk::pcall(ex.get(), &add, two, 0);
        const auto caught = bruk::pcatch(ex.get(), three);
        source.set(3);
        ex.run_all();
        EXPECT_EQ(state_of(three), c.result);
        const auto& outcome = caught.get();
        // Tag 1 holds the value and tag 2 the exception.
        if (outcome.tag() == 1)
            EXPECT_EQ(std::to_string(outcome.get<int>()), c.result);
        else
            EXPECT_STREQ(outcome.get<bruk::exception>().what(), c.result);
    }
}

TEST(Pcall, SameFutureTwiceCountsOnce)
{
    testutil::manual_executor ex;
    bruk::fut<int> f;
    const bruk::fut<int> sum = bruk::pcall(ex.get(), &add, f, f);
    // One set fills both parameters, giving 21 + 21 = 42.
    f.set(21);
    ex.run_all();
    EXPECT_EQ(state_of(sum), "42");
}

TEST(Pcall, DroppedTaskFailsItsResult)
{
    testutil::manual_executor ex;
    bruk::fut<int> f;
    const bruk::fut<int> result = bruk::pcall(ex.get(), &twice, f);
    const auto caught = bruk::pcatch(ex.get(), result);
    f.set(1);
    ex.drop_all();
    EXPECT_EQ(state_of(result), ":Error in 'execute'");
    // Dropping the task failed result, which made the pcatch task ready; that one was queued too
    // late for the drop and still has to run.
    ex.run_all();
    ASSERT_EQ(caught.get().tag(), 2);
    EXPECT_STREQ(caught.get().get<bruk::exception>().what(), ":Error in 'execute'");
}

TEST(Pcall, NullExecutorIsRefused)
{
    bruk::fut<int> f;
    EXPECT_EQ(state_of(bruk::fut<int>()), ":Error in 'get'");
    try {
        // The refusal is thrown to the caller straight away and not stored in a future.
        bruk::pcall(bruk::executor{}, &twice, f);
        FAIL() << "pcall with the null executor returned";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'pcall'");
    }
    EXPECT_THROW(bruk::pcatch(bruk::executor{}, f), bruk::exception);
}

}  // namespace
