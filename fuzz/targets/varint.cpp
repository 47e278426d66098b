// Varints read from the front of hostile bytes. A varint read must be at most
// ten bytes, pop exactly those bytes, and the value written again must read
// back the same; an unfinished varint or a failure must leave the buffer as it
// was.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "base/bruk_varint.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    netbuf buffer = netbuf::from_string(bytes);
    uint64_t value = 0;
    int count = 0;
    bool complete = false;
    try {
        complete = bruk::vint_read_front(buffer, value, count);
    } catch (const bruk::exception&) {
        fuzz::expect(buffer.to_string() == bytes, "a failed read changed the buffer");
        return 0;
    }
    fuzz::expect(buffer.to_string() == bytes, "reading changed the buffer");
    if (!complete) {
        uint64_t ignored = 0;
        fuzz::expect(!bruk::vint_pop_front(buffer, ignored), "pop finished what read did not");
        fuzz::expect(buffer.to_string() == bytes, "an unfinished pop changed the buffer");
        return 0;
    }
    fuzz::expect(count >= 1 && count <= 10 && static_cast<size_t>(count) <= size, "impossible byte count");

    uint64_t popped = 0;
    fuzz::expect(bruk::vint_pop_front(buffer, popped) && popped == value, "pop disagrees with read");
    fuzz::expect(buffer.to_string() == bytes.substr(static_cast<size_t>(count)), "pop took the wrong bytes");

    netbuf written;
    bruk::vint_push(written, value, true);
    uint64_t reread = 0;
    int reread_count = 0;
    fuzz::expect(bruk::vint_read_front(written, reread, reread_count), "a written varint does not read back");
    fuzz::expect(reread == value && reread_count == written.size(), "a written varint reads back different");

    netbuf front = netbuf::from_string(bytes.substr(static_cast<size_t>(count)));
    bruk::vint_push(front, value, false);
    uint64_t first = 0;
    fuzz::expect(bruk::vint_pop_front(front, first) && first == value, "a varint pushed in front reads different");
    fuzz::expect(front.to_string() == bytes.substr(static_cast<size_t>(count)), "a varint pushed in front moved bytes");
    return 0;
}
