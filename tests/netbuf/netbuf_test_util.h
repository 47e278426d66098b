// Helpers shared by the buffer and packet tests.
#pragma once

#include "base/bruk_netbuf.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace netbuf_test {

using test_support::hex;
using test_support::unhex;

// A buffer whose pieces are exactly the given strings, in order.
inline netbuf pieces(const std::vector<std::string>& parts)
{
    netbuf out;
    for (const std::string& part : parts)
        out.append(netbuf::from_string(part));
    return out;
}

// Each piece of a buffer as (address, length), in order, walked without
// merging.
inline std::vector<std::pair<const char*, int>> piece_list(const netbuf& buffer)
{
    std::vector<std::pair<const char*, int>> list;
    for (netbuf::iterator it(buffer); it.valid(); it.next()) {
        const char* data = nullptr;
        int length = 0;
        it.get(data, length);
        list.emplace_back(data, length);
    }
    return list;
}

inline std::vector<int> piece_lengths(const netbuf& buffer)
{
    std::vector<int> lengths;
    for (const auto& piece : piece_list(buffer))
        lengths.push_back(piece.second);
    return lengths;
}

inline std::string bytes_of(const netbuf& buffer)
{
    std::string out;
    for (const auto& [data, length] : piece_list(buffer))
        out.append(data, static_cast<size_t>(length));
    return out;
}

// The bytes of either packet buffer.
inline std::string contents(const netbuf& buffer)
{
    return buffer.to_string();
}

inline std::string contents(const std::string& buffer)
{
    return buffer;
}



// A statistics counter, as a difference from when the probe was made.
class counter_probe {
public:
    explicit counter_probe(int type) : m_type(type), m_start(netbuf::performance_counter(type)) {}
    int64_t delta() const { return netbuf::performance_counter(m_type) - m_start; }

private:
    int m_type;
    int64_t m_start;
};

// Names a parameterised case after its `name` field.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

enum counter { chunks = 0, chunk_bytes = 1, views = 2, buffers = 3, refs_taken = 4, refs_released = 5 };

}  // namespace netbuf_test

// Test listings show a parameterised case by its `name` field.
template <typename Case>
    requires std::is_convertible_v<decltype(std::declval<const Case&>().name), const char*>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}
