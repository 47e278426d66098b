// Helpers shared by the buffer and packet tests.
#pragma once

#include "bruk_netbuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netbuf_test {

// A buffer whose pieces are exactly the given strings, in order.
inline netbuf pieces(const std::vector<std::string>& parts)
{
    netbuf out;
    for (const std::string& part : parts)
        out.append(netbuf::from_string(part));
    return out;
}

// The lengths of a buffer's pieces, in order.
inline std::vector<int> piece_lengths(const netbuf& buffer)
{
    std::vector<int> lengths;
    for (netbuf::iterator it(buffer); it.valid(); it.next()) {
        const char* data = nullptr;
        int length = 0;
        it.get(data, length);
        lengths.push_back(length);
    }
    return lengths;
}

// The bytes of a buffer, gathered piece by piece without merging.
inline std::string bytes_of(const netbuf& buffer)
{
    std::string out;
    for (netbuf::iterator it(buffer); it.valid(); it.next()) {
        const char* data = nullptr;
        int length = 0;
        it.get(data, length);
        out.append(data, static_cast<size_t>(length));
    }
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

// Lower-case hex of the bytes.
inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes of a hex string (well-formed by the caller).
inline std::string unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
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
