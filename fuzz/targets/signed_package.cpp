// Signed program packages from hostile bytes. A package must read the same
// over both packet buffers, with the same failure; nothing is saved, so no
// cache is touched.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "signed/bruk_signed_parts.h"

#include <string>

namespace {

// The packet is taken by value because popping consumes it, and its type B selects the buffer
// being tested. Only the runtime's exception becomes false; others pass through. After a failure
// the target may be partly filled.
template <typename B>
bool read_package(B packet, bruk::construct_signed_parts& target)
{
    try {
        bruk_packet<bruk::construct_signed_parts>::pop(packet, target);
    } catch (const bruk::exception&) {
        return false;
    }
    return true;
}

bool same_package(const bruk::construct_signed_parts& a, const bruk::construct_signed_parts& b)
{
    // The part counts must be equal before the loop, which indexes both lists by the size of the
    // first.
    if (a.signature != b.signature || a.parts.size() != b.parts.size())
        return false;
    for (size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].md5 != b.parts[i].md5 || a.parts[i].no_cache != b.parts[i].no_cache ||
            a.parts[i].part_bytes.to_string() != b.parts[i].part_bytes.to_string())
            return false;
    return true;
}

void check_package(const std::string& bytes)
{
    bruk::construct_signed_parts from_string;
    bruk::construct_signed_parts from_netbuf;
    const bool string_read = read_package(bytes, from_string);
    const bool netbuf_read = read_package(netbuf::from_string(bytes), from_netbuf);
    fuzz::expect(string_read == netbuf_read, "the two buffers disagree on failing");
    // Contents are compared only when the package was read. After a shared failure the two targets
    // may hold different remains, which is no disagreement.
    fuzz::expect(!string_read || same_package(from_string, from_netbuf), "the two buffers read different packages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    check_package(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
