// Units of work and the executors that run them.
//
// A bruk::runnable is work given as plain function pointers: run(data) does
// it, del(data) frees data. A bruk::executor takes over a runnable and must
// either call run(data) once and then del(data) once, or, when it cannot run
// the work, only del(data); it never keeps or leaks it. Which thread does this
// is the executor's choice. An executor whose execute is null is the null
// executor; callers say what that means for them.
//
// runnable_f<T> and executor_f<P> adapt objects to these function pointers
// and swallow every exception, so nothing escapes an executor's thread
// through them. All of these are plain values and thread-safe to copy.
#pragma once

namespace bruk {

struct runnable {
    void (*run)(void* data) = nullptr;
    void (*del)(void* data) = nullptr;
    void* data = nullptr;

    // run(data) then del(data), each with every exception swallowed.
    void run_and_delete() const;
    // del(data) alone, exception swallowed: the work is dropped.
    void delete_only() const;
};

struct executor {
    void (*execute)(void* ctx, void (*run)(void*), void (*del)(void*), void* data) = nullptr;
    void* ctx = nullptr;
};

// Run and del functions over an object with a run() member, deleted with
// plain delete.
template <typename T>
struct runnable_f {
    static void run(void* p)
    {
        try {
            static_cast<T*>(p)->run();
        } catch (...) {
        }
    }
    static void del(void* p)
    {
        try {
            delete static_cast<T*>(p);
        } catch (...) {
        }
    }
    static runnable make(T* p) { return runnable{&run, &del, p}; }
};

// An execute function over an object with execute(const runnable&). The
// object's execute must dispose of the runnable even when it then throws.
template <typename P>
struct executor_f {
    static void execute(void* ctx, void (*run)(void*), void (*del)(void*), void* data)
    {
        try {
            static_cast<P*>(ctx)->execute(runnable{run, del, data});
        } catch (...) {
        }
    }
    static bruk::executor make(P* p) { return bruk::executor{&execute, p}; }
};

}  // namespace bruk
