// bruk::object: a shared handle whose counts live in one process-wide registry.
//
// The registry maps an object's start address to its extent, its count word
// and its deleter, so a handle made from any pointer into a held object (the
// pointer new returned, a base-class part, `this` inside a member function)
// joins the object's one count instead of starting a second one. The last
// handle or access object to go deletes the object through the deleter of the
// widest type that was ever wrapped at its start address.
//
// Ownership: every handle and every access object owns one reference. The
// registry and its lock are created by init_object() and live until the
// process ends; objects still held at exit are not deleted.
//
// Threads: one handle object is not safe to use from two threads at once, but
// handles that share an object may be made, copied and dropped on any threads.
// The registry lock is the innermost lock of the process: while it is held no
// other lock is taken and no registered object is deleted, so destructors run
// unlocked and may make and drop handles themselves.
//
// Throws: get() and the arrow operator on an empty handle ":Error in 'get'";
// making a handle before init_object() ":Error in 'object'"; allocation
// failures while a new entry is made propagate with the lock released.
#pragma once

#include "base/bruk_exception.h"

#include <cstdint>

// Deletes the object a registry entry stands for.
class i_deleter {
public:
    virtual void _delete() = 0;
    virtual ~i_deleter() = default;
};

namespace bruk {

// Creates the registry and its lock; later calls do nothing.
void init_object();

namespace object_registry {

using make_deleter_fn = i_deleter* (*)(void* p, i_deleter* given);

// Joins or creates the entry covering p (size bytes wide) and returns its
// count word, already raised by one.
uint32_t* join(void* p, uint32_t size, make_deleter_fn make, i_deleter* given);
// Adds one to a count word that a live handle holds.
void add_ref(uint32_t* count);
// Drops one reference; when it was the last, removes the entry and returns its
// deleter, which the caller runs and frees after the lock is gone.
i_deleter* release(const void* p, uint32_t* count);

}  // namespace object_registry

template <typename T>
class access_object;

template <typename T>
class object {
public:
    class t_deleter : public i_deleter {
    public:
        explicit t_deleter(T* p) : ptr(p) {}
        void _delete() override
        {
            if (ptr)
                delete ptr;
            ptr = nullptr;
        }

    private:
        T* ptr;
    };

    object() = default;

    // A null pointer gives an empty handle and leaves the deleter untouched.
    // A given deleter is used only when this call creates the entry or widens
    // it; otherwise it stays the caller's.
    explicit object(T* p, i_deleter* deleter = nullptr)
    {
        if (!p)
            return;
        count = object_registry::join(const_cast<void*>(static_cast<const void*>(p)),
                                      static_cast<uint32_t>(sizeof(T)), &make_deleter, deleter);
        ptr = p;
    }

    object(const object& other) { take(other.ptr, other.count); }

    template <typename U>
    object(const object<U>& other)
    {
        take(other.ptr, other.count);
    }

    virtual ~object()
    {
        if (ptr)
            Release(ptr, count);
    }

    // The new reference is taken before the old one goes, so assigning a
    // handle to itself, or from a handle that lives inside the object being
    // released, is safe.
    object& operator=(const object& other)
    {
        assign(other.ptr, other.count);
        return *this;
    }

    template <typename U>
    object& operator=(const object<U>& other)
    {
        assign(other.ptr, other.count);
        return *this;
    }

    void reset() { assign(static_cast<T*>(nullptr), nullptr); }

    T* get() const
    {
        if (!ptr)
            throw exception::function("get");
        return ptr;
    }

    access_object<T> operator->() const { return access_object<T>(get(), count); }

    bool empty() const { return ptr == nullptr; }

    // Only the locked operations call AddRef.
    void AddRef()
    {
        if (!ptr)
            throw exception::function("AddRef");
        object_registry::add_ref(count);
    }

    static void Release(T*& p, uint32_t*& c)
    {
        if (!p)
            throw exception::function("Release");
        i_deleter* last = object_registry::release(static_cast<const void*>(p), c);
        if (!last)
            return;
        p = nullptr;
        c = nullptr;
        last->_delete();
        delete last;
    }

    static i_deleter* get_deleter(T* p, i_deleter* given) { return given ? given : new t_deleter(p); }

private:
    template <typename U>
    friend class object;

    static i_deleter* make_deleter(void* p, i_deleter* given) { return get_deleter(static_cast<T*>(p), given); }

    template <typename U>
    void take(U* other_ptr, uint32_t* other_count)
    {
        if (!other_ptr)
            return;
        object_registry::add_ref(other_count);
        ptr = other_ptr;
        count = other_count;
    }

    template <typename U>
    void assign(U* other_ptr, uint32_t* other_count)
    {
        T* old_ptr = ptr;
        uint32_t* old_count = count;
        ptr = nullptr;
        count = nullptr;
        take(other_ptr, other_count);
        if (old_ptr)
            Release(old_ptr, old_count);
    }

    T* ptr = nullptr;
    uint32_t* count = nullptr;
};

// The temporary that a handle's arrow operator returns: it holds one more
// reference for the length of the full expression, so the object outlives a
// call that drops the handle it was made through.
template <typename T>
class access_object {
public:
    access_object(T* p, uint32_t* c) : ptr(p), count(c)
    {
        if (count)
            object_registry::add_ref(count);
    }
    ~access_object()
    {
        if (count)
            object<T>::Release(ptr, count);
    }
    access_object(const access_object&) = delete;
    access_object& operator=(const access_object&) = delete;

    T* operator->() const { return ptr; }

private:
    T* ptr;
    uint32_t* count;
};

}  // namespace bruk
