// What every fuzz target shares: starting the runtime parts the parsers need,
// splitting the fuzzer's bytes into the pieces a target feeds in, and
// reporting a broken property as a crash so libFuzzer keeps the input.
//
// start() is idempotent and runs on the fuzzer's one thread before the first
// input. input borrows the fuzzer's bytes for one call and copies what it
// hands out. expect() never returns when the property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Buffer table, XML entity table and translation whitelist.
void start();

// Prints what failed and aborts, which libFuzzer reports as a crash.
[[noreturn]] void fail(const char* what);

inline void expect(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

class input {
public:
    input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_size == 0; }
    // The next byte, 0 once the input is used up.
    uint8_t byte();
    // Up to the next zero byte (dropped) or the end.
    std::string field();
    // Everything not taken yet.
    std::string rest();

private:
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace fuzz
