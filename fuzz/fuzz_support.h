// What every fuzz target shares: starting the runtime parts the parsers need,
// splitting the fuzzer's bytes into the pieces a target feeds in, and
// reporting a broken property as a crash so libFuzzer keeps the input.
//
// start() and start_in_private_home() are idempotent and run on the
// fuzzer's one thread before the first input; a target uses one of them. input borrows the fuzzer's bytes for one call and copies what it
// hands out. expect() never returns when the property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Buffer table, XML entity table and translation whitelist.
void start();

// The whole runtime (bruk::init), with HOME and XDG_CONFIG_HOME pointing at a
// new directory (on tmpfs when there is one) that is removed at exit, and log
// lines dropped. Returns the directory.
const std::string& start_in_private_home(const char* name);
// Removes everything stored under the private home, so that every input
// starts from the same storage.
void clear_private_home();

// Prints what failed and aborts, which libFuzzer reports as a crash.
[[noreturn]] void fail(const char* what);

inline void expect(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

// Makes the socket close with a reset, so that thousands of connections a
// second leave no TIME_WAIT entries behind.
void set_abortive(int fd);
// Closes with a reset (see set_abortive).
void close_abortively(int fd);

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
