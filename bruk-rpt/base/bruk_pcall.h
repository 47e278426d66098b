// Deferred calls: tasks that wait for futures and then run on an executor.
//
// bruk::pcall(executor, fn, args...) returns a future of fn's result (1 for a
// void fn). Arguments are copied; an argument that is a bruk::fut is waited
// for and replaced by its value when fn is called. As soon as every future
// argument has a value, or any one of them fails, the task is handed to the
// executor once; a failed argument makes the result fail with a copy of that
// exception without calling fn. A bruk::exception thrown by fn becomes the
// result's failure; any other exception becomes the default ":".
//
// bruk::pcatch(executor, f) returns a future that always completes with a
// value: tag 1 holding f's value or tag 2 holding f's exception.
//
// Ownership: the caller never sees the task. The executor runs it and then
// deletes it, or only deletes it; a task deleted without having run fails its
// result with ":Error in 'execute'", so no result stays pending for ever. A
// task whose future argument never completes lives as long as that future.
//
// Threads: pcall and pcatch may be called on any thread; the task becomes
// ready on the thread that completes its last future (or in the call itself
// when nothing is pending). Throws: a null executor ":Error in 'pcall'" or
// ":Error in 'pcatch'"; allocation failures.
#pragma once

#include "base/bruk_executor.h"
#include "base/bruk_fut.h"

#include <atomic>
#include <optional>
#include <tuple>
#include <utility>

namespace bruk {

template <typename R>
struct pcall_return {
    using type = R;
};
template <>
struct pcall_return<void> {
    using type = int;
};
template <typename R>
using pcall_return_type = typename pcall_return<R>::type;

template <typename T>
using pcatch_t = svar2<T, exception>;

class ptask_void {
public:
    explicit ptask_void(const executor& e) : m_executor(e) {}
    ptask_void(const ptask_void&) = delete;
    ptask_void& operator=(const ptask_void&) = delete;

    // Withdraws this task's waiter records from every future it waits on.
    virtual void remove() = 0;
    virtual void run() = 0;
    virtual ~ptask_void() = default;

    template <typename T>
    void depend_on(const fut<T>& f)
    {
        f.add_notify(record(), &cnt_inc, &m_count);
    }

    template <typename T>
    void remove_notify(const fut<T>& f)
    {
        if (f.remove_notify(record()))
            dec();
    }

    static void cnt_inc(void* count);
    static void fut_value(void* task);
    static void fut_exception(void* task, const char* what);

    void start() { dec(); }
    void dec();

private:
    xapi_fut_notify record() { return xapi_fut_notify{this, &fut_value, &fut_exception}; }

    executor m_executor;
    std::atomic<int> m_count{1};
};

template <typename T>
class ptask : public ptask_void {
public:
    using ptask_void::ptask_void;
    ~ptask() override
    {
        try {
            if (result.pending())
                result.set_exception(exception::function("execute"));
        } catch (...) {
        }
    }

    fut<T> result;
};

namespace pcall_detail {

template <typename X>
const X& unwrap(const X& plain)
{
    return plain;
}

template <typename X>
const X& unwrap(const fut<X>& f)
{
    return f.get();
}

template <typename X>
struct is_fut : std::false_type {};
template <typename X>
struct is_fut<fut<X>> : std::true_type {};

}  // namespace pcall_detail

template <typename R, typename F, typename... A>
class pcalltask : public ptask<pcall_return_type<R>> {
public:
    using V = pcall_return_type<R>;

    pcalltask(const executor& e, F f, const A&... a) : ptask<V>(e), fn(f), args(a...)
    {
        try {
            std::apply([&](const A&... each) { (depend(each), ...); }, args);
        } catch (...) {
            remove();
            throw;
        }
    }

    void remove() override
    {
        std::apply([&](const A&... each) { (withdraw(each), ...); }, args);
    }

    void run() override
    {
        std::optional<exception> failure;
        std::optional<V> value;
        try {
            value = call(std::index_sequence_for<A...>{});
        } catch (const exception& e) {
            failure.emplace(e);
        } catch (...) {
            failure.emplace();
        }
        if (failure)
            this->result.set_exception(*failure);
        else
            this->result.set(*value);
    }

private:
    template <typename X>
    void depend(const X& arg)
    {
        if constexpr (pcall_detail::is_fut<X>::value)
            this->depend_on(arg);
    }

    template <typename X>
    void withdraw(const X& arg)
    {
        if constexpr (pcall_detail::is_fut<X>::value)
            this->remove_notify(arg);
    }

    // Futures are unwrapped in argument order (a braced list fixes it), so
    // of several failed arguments the first one's failure is reported.
    template <std::size_t... I>
    V call(std::index_sequence<I...>)
    {
        const std::tuple<decltype(pcall_detail::unwrap(std::get<I>(args)))...> values{
            pcall_detail::unwrap(std::get<I>(args))...};
        if constexpr (std::is_void_v<R>) {
            std::apply(fn, values);
            return 1;
        } else {
            return std::apply(fn, values);
        }
    }

    F fn;
    std::tuple<A...> args;
};

template <typename T>
class pcatchtask : public ptask<pcatch_t<T>> {
public:
    pcatchtask(const executor& e, const fut<T>& f) : ptask<pcatch_t<T>>(e), source(f) { this->depend_on(source); }

    void remove() override { this->remove_notify(source); }

    void run() override
    {
        pcatch_t<T> outcome;
        try {
            outcome.construct_from(source.get());
        } catch (const exception& e) {
            outcome.destroy();
            outcome.construct_from(e);
        } catch (...) {
            outcome.destroy();
            outcome.construct_from(exception());
        }
        this->result.set(outcome);
    }

private:
    fut<T> source;
};

template <typename R, typename... P, typename... A>
fut<pcall_return_type<R>> pcall(const executor& e, R (*fn)(P...), const A&... args)
{
    if (!e.execute)
        throw exception::function("pcall");
    auto* task = new pcalltask<R, R (*)(P...), A...>(e, fn, args...);
    fut<pcall_return_type<R>> result = task->result;
    task->start();
    return result;
}

template <typename T>
fut<pcatch_t<T>> pcatch(const executor& e, const fut<T>& f)
{
    if (!e.execute)
        throw exception::function("pcatch");
    auto* task = new pcatchtask<T>(e, f);
    fut<pcatch_t<T>> result = task->result;
    task->start();
    return result;
}

}  // namespace bruk
