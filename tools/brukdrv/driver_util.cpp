/*
 * Converts between bytes and hex and moves raw data through standard input and output for the
 * driver's commands. Both input readers rest on one helper that fills a string up to a wanted size
 * and tells whether more may follow; one reader gathers everything, the other hands over one block
 * at a time. Output goes through stdio and is flushed on each call.
 */
#include "driver.h"

#include "base/bruk_huge_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace brukdrv {

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable is unsigned so that bytes from 0x80 up give a valid index: 0xE9 yields
    // digits 14 and 9, "e9".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

namespace {

// Returns 0 to 15, or -1 for other characters, which from_hex turns into a usage error.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string from_hex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        throw usage_error("hex data has an odd number of digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw usage_error("not a hex digit in '" + hex + "'");
        // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

namespace {

// Appends up to `wanted` bytes of standard input to `data`; false at its end.
bool append_stdin(std::string& data, size_t wanted)
{
    const size_t at = data.size();
    data.resize(at + wanted);
    size_t got = 0;
    bool more = true;
    while (got < wanted) {
        const ssize_t n = ::read(STDIN_FILENO, data.data() + at + got, wanted - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            more = false;
            break;
        }
    }
    data.resize(at + got);
    return more;
}

}  // namespace

std::string read_stdin()
{
    // A file on standard input is read into one buffer of its size: growing
    // a buffer by doubling copies the input again and again.
    struct stat info {};
    size_t expected = 65536;
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<size_t>(info.st_size) + 1;
    // The extra byte in expected leaves room for the read that finds the end of the file, so a
    // large file needs no regrowth.
    std::string data;
    data.reserve(expected);
    bruk::advise_huge_pages(data.data(), data.capacity());
    while (append_stdin(data, std::max<size_t>(65536, data.capacity() - data.size())))
        ;
    return data;
}

// With blocks of 4, ten bytes arrive as 4, 4 and 2; empty input never calls take. The string is
// reused, so take must copy what it wants to keep. block must be above 0, or the end is never
// seen.
void read_stdin_blocks(size_t block, const std::function<void(const std::string&)>& take)
{
    std::string data;
    data.reserve(block);
    for (bool more = true; more;) {
        data.clear();
        more = append_stdin(data, block);
        if (!data.empty())
            take(data);
    }
}

void write_stdout(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace brukdrv
