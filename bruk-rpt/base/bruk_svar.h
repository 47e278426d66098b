// Tagged unions: svar2<A, B> and svar3<A, B, C>.
//
// A value is empty (tag 0) or holds one alternative (tag 1, 2 or 3, in the
// order of the type arguments) in storage sized and aligned for all of them.
// Each alternative is copied with its own copy constructor and copy
// assignment; svar_null is an alternative without data. The alternatives
// must be distinct types: each is named by its type.
//
// Not thread-safe: a value belongs to one thread at a time (a future guards
// its own with its lock). Throws: get() of an alternative that is not held
// ":Error in 'get'"; copying propagates the alternatives' own failures, after
// which the value is empty.
#pragma once

#include "base/bruk_exception.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace bruk {

struct svar_null {};

template <typename... Ts>
class svar {
public:
    svar() = default;
    svar(const svar& other) { copy_from(other); }
    svar& operator=(const svar& other)
    {
        if (this == &other)
            return *this;
        if (other.m_tag == 0)
            destroy();
        else
            assign_at(other, std::index_sequence_for<Ts...>{});
        return *this;
    }
    ~svar() { destroy(); }

    // The tag: 0 empty, else the 1-based index of the held alternative.
    int tag() const { return m_tag; }

    template <typename X>
    bool holds() const
    {
        return m_tag == tag_of<X>();
    }

    template <typename X>
    const X& get() const
    {
        if (!holds<X>())
            throw exception::function("get");
        return *std::launder(reinterpret_cast<const X*>(m_storage));
    }

    template <typename X>
    X& get()
    {
        if (!holds<X>())
            throw exception::function("get");
        return *std::launder(reinterpret_cast<X*>(m_storage));
    }

    // Only on an empty value.
    template <typename X>
    void construct_from(const X& x)
    {
        new (m_storage) X(x);
        m_tag = tag_of<X>();
    }

    void destroy()
    {
        if (m_tag != 0)
            destroy_at(std::index_sequence_for<Ts...>{});
        m_tag = 0;
    }

    template <typename X>
    void assign_from(const X& x)
    {
        if (holds<X>()) {
            X& held = get<X>();
            if (&held != &x)
                held = x;
            return;
        }
        destroy();
        construct_from(x);
    }

private:
    template <typename X>
    static constexpr int tag_of()
    {
        static_assert((std::is_same_v<X, Ts> + ...) == 1, "not exactly one alternative of this type");
        int tag = 0;
        int index = 0;
        ((++index, tag = std::is_same_v<X, Ts> ? index : tag), ...);
        return tag;
    }

    template <std::size_t... I>
    void destroy_at(std::index_sequence<I...>)
    {
        ((m_tag == static_cast<int>(I) + 1 ? (get<Ts>().~Ts(), 0) : 0), ...);
    }

    template <std::size_t... I>
    void assign_at(const svar& other, std::index_sequence<I...>)
    {
        ((other.m_tag == static_cast<int>(I) + 1 ? (assign_from(other.template get<Ts>()), 0) : 0), ...);
    }

    void copy_from(const svar& other)
    {
        if (other.m_tag != 0)
            assign_at(other, std::index_sequence_for<Ts...>{});
    }

    alignas(Ts...) unsigned char m_storage[std::max({sizeof(Ts)...})];
    int m_tag = 0;
};

template <typename A, typename B>
using svar2 = svar<A, B>;

template <typename A, typename B, typename C>
using svar3 = svar<A, B, C>;

}  // namespace bruk
