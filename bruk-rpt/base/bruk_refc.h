// Atomically counted sharing without a registry or a lock.
//
// bruk::refc<T> is a handle to a heap block holding a count and a T; copies
// share the block and the last copy to go destroys the value and frees the
// block, on the thread that drops it. A refc is never empty.
//
// bruk::refc_obj<T, D> is an intrusive pointer to an object derived from
// bruk::refc_obj_class, whose count lives in the object (0 when made). When
// the count returns to 0 the policy D destroys the object; the default policy
// asks on_refc_delete() first, and an object that answers true has taken over
// its own end and is left alone. The arrow operator returns a safe_call that
// holds one more reference for the length of the full expression.
//
// Threads: counts change only by atomic add-and-fetch with a full barrier, so
// copies may be made and dropped on any threads; one handle object is not
// safe to use from two threads at once. The shared value itself is not
// guarded. Throws: get() and the arrow operator on an empty refc_obj
// ":Error in 'get'"; refc's constructor propagates allocation failures.
#pragma once

#include "base/bruk_exception.h"

#include <atomic>
#include <cstdint>

namespace bruk {

template <typename T>
class refc {
public:
    struct data {
        std::atomic<int32_t> count{1};
        T value{};
    };

    refc() : block(new data) {}
    refc(const refc& other) : block(other.block) { block->count.fetch_add(1, std::memory_order_seq_cst); }
    refc& operator=(const refc& other)
    {
        other.block->count.fetch_add(1, std::memory_order_seq_cst);
        drop(block);
        block = other.block;
        return *this;
    }
    ~refc() { drop(block); }

    T& operator*() const { return block->value; }
    T* operator->() const { return &block->value; }

private:
    static void drop(data* d)
    {
        if (d->count.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete d;
    }

    data* block;
};

class reference_counted {
public:
    std::atomic<int32_t> count{0};
};

class refc_obj_class : public reference_counted {
public:
    refc_obj_class() = default;
    refc_obj_class(const refc_obj_class&) = delete;
    refc_obj_class& operator=(const refc_obj_class&) = delete;
    virtual ~refc_obj_class() = default;
    // True when the object ends itself once its count reaches 0.
    virtual bool on_refc_delete() { return false; }
};

struct refc_obj_default_destroy {
    static void destroy(refc_obj_class* object);
};

template <typename T, typename D = refc_obj_default_destroy>
class refc_obj {
public:
    class safe_call {
    public:
        explicit safe_call(T* p) : ptr(p) { refc_obj::add(ptr); }
        ~safe_call() { refc_obj::drop(ptr); }
        safe_call(const safe_call&) = delete;
        safe_call& operator=(const safe_call&) = delete;
        T* operator->() const { return ptr; }

    private:
        T* ptr;
    };

    refc_obj() = default;
    explicit refc_obj(T* p) : ptr(p) { add(ptr); }
    refc_obj(const refc_obj& other) : ptr(other.ptr) { add(ptr); }
    template <typename U>
    refc_obj(const refc_obj<U, D>& other) : ptr(other.ptr)
    {
        add(ptr);
    }
    refc_obj& operator=(const refc_obj& other)
    {
        T* old = ptr;
        add(other.ptr);
        ptr = other.ptr;
        drop(old);
        return *this;
    }
    ~refc_obj() { reset(); }

    void reset()
    {
        T* old = ptr;
        ptr = nullptr;
        drop(old);
    }

    T* get() const
    {
        if (!ptr)
            throw exception::function("get");
        return ptr;
    }

    safe_call operator->() const { return safe_call(get()); }

    bool empty() const { return ptr == nullptr; }

private:
    template <typename U, typename E>
    friend class refc_obj;

    static void add(T* p)
    {
        if (p)
            p->count.fetch_add(1, std::memory_order_seq_cst);
    }
    static void drop(T* p)
    {
        if (p && p->count.fetch_sub(1, std::memory_order_seq_cst) == 1)
            D::destroy(p);
    }

    T* ptr = nullptr;
};

}  // namespace bruk
