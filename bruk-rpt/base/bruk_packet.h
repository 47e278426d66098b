// bruk_packet: the one serialisation format of the system.
//
// A packet is a byte string used as a stack: push appends an item's bytes at
// the end, pop takes an item from the end. Every item ends with its own length
// or count, so a packet needs no outer framing. A packet is a netbuf or a
// std::string; both hold the same bytes for the same pushes.
//
// bruk_packet<T> has `push(packet, value)` and `pop(packet, target)` for:
//   integers (16 to 64 bits, signed or not; the magnitude bytes are as few as
//     the value needs, so a value written at one width reads back at another
//     that holds it), bool ("T" / "F"), std::string, netbuf, const char* and
//     character arrays (push only; the bytes up to the first zero),
//   std::pair (first, then second), std::map (entries in key order, then the
//     count), std::set (largest element first, then the count), std::vector
//     (last element first, then the count).
// Other modules add their records by specialising bruk_packet<Record> with the
// same two static member templates.
//
// Message helpers:
//   bruk_packet_push(p, a1..an) pushes a1 first; bruk_packet_pop(p, t1..tn)
//     pops tn first, so it undoes the push with the same list.
//   xstd::packet_push(p, command, a1..an) pushes an..a1, then the command as a
//     string item; a reader pops the command, then xstd::packet_pop(p, t1..tn)
//     pops t1 first.
//
// Failures: readers throw bruk::exception with bruk::packet_parse_e ("error
// parsing packet") or bruk::packet_number_too_big_e ("number too big to be
// stored in native variable"); the caller abandons the whole packet, as items
// already popped stay popped. A container target is emptied and then filled
// entry by entry, so a failure leaves the entries read so far. Writers throw
// only std::bad_alloc. No state; safe on different buffers from any thread.
#pragma once

#include "base/bruk_exception.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_packet_bytes.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct bruk_packet;

template <typename T>
concept packet_integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, wchar_t> &&
                         !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && sizeof(T) >= 2 &&
                         sizeof(T) <= 8;

template <packet_integer T>
struct bruk_packet<T> {
    template <packet_buffer B>
    static void push(B& packet, T value)
    {
        if constexpr (std::is_signed_v<T>) {
            const bool negative = value < 0;
            const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(value));
            bruk::packet_bytes::push_int(packet, negative ? uint64_t{0} - bits : bits, negative);
        } else {
            bruk::packet_bytes::push_int(packet, value, false);
        }
    }

    template <packet_buffer B>
    static void pop(B& packet, T& target)
    {
        bool negative = false;
        const uint64_t magnitude = bruk::packet_bytes::pop_int(
            packet, static_cast<int>(sizeof(T)), std::numeric_limits<T>::max(), std::is_signed_v<T>, negative);
        target = negative ? static_cast<T>(-static_cast<T>(magnitude)) : static_cast<T>(magnitude);
    }
};

template <>
struct bruk_packet<bool> {
    template <packet_buffer B>
    static void push(B& packet, bool value)
    {
        const char byte = value ? 'T' : 'F';
        packet.append(&byte, 1);
    }

    template <packet_buffer B>
    static void pop(B& packet, bool& target)
    {
        char byte = 0;
        if constexpr (std::is_same_v<B, netbuf>)
            packet.copy_back(&byte, 1);
        else if (!packet.empty())
            byte = packet.back();
        if (packet.empty() || (byte != 'T' && byte != 'F'))
            throw bruk::exception(bruk::packet_parse_e);
        target = byte == 'T';
        if constexpr (std::is_same_v<B, netbuf>)
            packet.erase_back(1);
        else
            packet.pop_back();
    }
};

template <>
struct bruk_packet<std::string> {
    template <packet_buffer B>
    static void push(B& packet, const std::string& value)
    {
        bruk::packet_bytes::push_bytes(packet, value.data(), value.size());
    }

    template <packet_buffer B>
    static void pop(B& packet, std::string& target)
    {
        bruk::packet_bytes::pop_bytes(packet, target);
    }
};

template <>
struct bruk_packet<netbuf> {
    template <packet_buffer B>
    static void push(B& packet, const netbuf& value)
    {
        bruk::packet_bytes::push_bytes(packet, value);
    }

    template <packet_buffer B>
    static void pop(B& packet, netbuf& target)
    {
        bruk::packet_bytes::pop_bytes(packet, target);
    }
};

template <>
struct bruk_packet<const char*> {
    template <packet_buffer B>
    static void push(B& packet, const char* value)
    {
        bruk::packet_bytes::push_bytes(packet, value, std::strlen(value));
    }
};

template <>
struct bruk_packet<char*> : bruk_packet<const char*> {};

template <size_t N>
struct bruk_packet<char[N]> {
    template <packet_buffer B>
    static void push(B& packet, const char (&value)[N])
    {
        bruk::packet_bytes::push_bytes(packet, value, ::strnlen(value, N));
    }
};

template <typename A, typename C>
struct bruk_packet<std::pair<A, C>> {
    template <packet_buffer B>
    static void push(B& packet, const std::pair<A, C>& value)
    {
        bruk_packet<std::remove_const_t<A>>::push(packet, value.first);
        bruk_packet<std::remove_const_t<C>>::push(packet, value.second);
    }

    template <packet_buffer B>
    static void pop(B& packet, std::pair<A, C>& target)
    {
        bruk_packet<C>::pop(packet, target.second);
        bruk_packet<A>::pop(packet, target.first);
    }
};

// Pushes the items of [first, last) in the iterators' order, then their count
// as an unsigned 32-bit item.
template <packet_buffer B, typename It>
void bruk_packet_iterator(B& packet, It first, It last)
{
    uint64_t count = 0;
    for (; first != last; ++first, ++count)
        bruk_packet<std::remove_cvref_t<decltype(*first)>>::push(packet, *first);
    bruk::packet_bytes::push_count(packet, count);
}

// Pops a count, empties the target and reads that many elements into it:
// appended to a sequence, inserted uniquely into a set or map (an element or
// key met a second time keeps the one read first). Every element consumes at
// least one byte or fails, so a count larger than the data fails too.
template <typename Element, packet_buffer B, typename Container>
void bruk_packet_pop_elements(B& packet, Container& target)
{
    const uint32_t count = bruk::packet_bytes::pop_count(packet);
    target.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Element element{};
        bruk_packet<Element>::pop(packet, element);
        if constexpr (requires { target.push_back(std::move(element)); })
            target.push_back(std::move(element));
        else
            target.insert(std::move(element));
    }
}

template <typename K, typename V, typename Cmp, typename Alloc>
struct bruk_packet<std::map<K, V, Cmp, Alloc>> {
    template <packet_buffer B>
    static void push(B& packet, const std::map<K, V, Cmp, Alloc>& value)
    {
        bruk_packet_iterator(packet, value.begin(), value.end());
    }

    template <packet_buffer B>
    static void pop(B& packet, std::map<K, V, Cmp, Alloc>& target)
    {
        bruk_packet_pop_elements<std::pair<K, V>>(packet, target);
    }
};

template <typename T, typename Cmp, typename Alloc>
struct bruk_packet<std::set<T, Cmp, Alloc>> {
    template <packet_buffer B>
    static void push(B& packet, const std::set<T, Cmp, Alloc>& value)
    {
        bruk_packet_iterator(packet, value.rbegin(), value.rend());
    }

    template <packet_buffer B>
    static void pop(B& packet, std::set<T, Cmp, Alloc>& target)
    {
        bruk_packet_pop_elements<T>(packet, target);
    }
};

template <typename T, typename Alloc>
struct bruk_packet<std::vector<T, Alloc>> {
    template <packet_buffer B>
    static void push(B& packet, const std::vector<T, Alloc>& value)
    {
        bruk_packet_iterator(packet, value.rbegin(), value.rend());
    }

    template <packet_buffer B>
    static void pop(B& packet, std::vector<T, Alloc>& target)
    {
        bruk_packet_pop_elements<T>(packet, target);
    }
};

// Pushes the values first to last.
template <packet_buffer B, typename... Args>
void bruk_packet_push(B& packet, const Args&... values)
{
    (bruk_packet<Args>::push(packet, values), ...);
}

// Pops the targets last to first, undoing bruk_packet_push of the same list.
template <packet_buffer B>
void bruk_packet_pop(B&)
{
}

template <packet_buffer B, typename T, typename... Rest>
void bruk_packet_pop(B& packet, T& first, Rest&... rest)
{
    bruk_packet_pop(packet, rest...);
    bruk_packet<T>::pop(packet, first);
}

namespace xstd {

// Pushes the values last to first.
template <packet_buffer B>
void packet_push_reversed(B&)
{
}

template <packet_buffer B, typename T, typename... Rest>
void packet_push_reversed(B& packet, const T& first, const Rest&... rest)
{
    packet_push_reversed(packet, rest...);
    bruk_packet<T>::push(packet, first);
}

// Writes a message: the arguments last to first, then the command.
template <packet_buffer B, typename Command, typename... Args>
void packet_push(B& packet, const Command& command, const Args&... args)
{
    packet_push_reversed(packet, args...);
    bruk_packet<Command>::push(packet, command);
}

// Reads a message's arguments, first to last, after its command was popped.
template <packet_buffer B, typename... Args>
void packet_pop(B& packet, Args&... targets)
{
    (bruk_packet<Args>::pop(packet, targets), ...);
}

}  // namespace xstd
