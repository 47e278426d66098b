// Stored LZMA buffers from hostile bytes. Whatever the header declares, no
// single allocation may exceed the size cap (the sanitizer's allocation limit
// below turns a larger one into a crash); a refused buffer leaves the output
// as it was, and an accepted one yields exactly the declared size.
#include "fuzz_support.h"

#include "base/bruk_lzbuffer.h"

#include <string>

// The decoder's own buffers (output and window) are each bounded by the cap;
// the slack covers liblzma's fixed-size state.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=260:allocator_may_return_null=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    const std::string packed(reinterpret_cast<const char*>(data), size);
    std::string out = "untouched";
    if (!bruk::extract_lz_buffer(packed, out)) {
        fuzz::expect(out == "untouched", "a refused buffer changed the output");
        return 0;
    }
    uint64_t declared = 0;
    for (size_t i = 0; i < 8; ++i)
        declared |= uint64_t{static_cast<unsigned char>(packed[5 + i])} << (8 * i);
    fuzz::expect(declared <= bruk::max_lz_size, "a buffer over the cap was accepted");
    fuzz::expect(out.size() == declared, "the output is not the declared size");
    return 0;
}
