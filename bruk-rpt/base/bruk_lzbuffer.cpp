#include "base/bruk_lzbuffer.h"

#include "base/bruk_huge_pages.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bruk {

namespace {

constexpr size_t header_size = 13;
constexpr unsigned max_properties = 224;

// Owns a liblzma stream so that its allocations end on every path.
struct lz_stream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~lz_stream() { lzma_end(&s); }
};

// liblzma's allocations through malloc, with huge pages asked for: the
// window of a large buffer spans megabytes.
void* lz_alloc(void*, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* block = std::malloc(count * size);
    if (block)
        advise_huge_pages(block, count * size);
    return block;
}

void lz_free(void*, void* block)
{
    std::free(block);
}

const lzma_allocator huge_page_allocator = {lz_alloc, lz_free, nullptr};

// Little-endian field of the header.
uint64_t header_field(const std::string& compressed, size_t offset, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(compressed[offset + static_cast<size_t>(i)]);
    return value;
}

bool decode(const std::string& compressed, unsigned properties, uint64_t size, std::string& result)
{
    lzma_options_lzma options{};
    options.lc = properties % 9;
    options.lp = (properties % 45) / 9;
    options.pb = properties / 45;
    if (options.lc + options.lp > LZMA_LCLP_MAX)
        return false;
    // The stream never refers further back than its dictionary, nor further
    // back than the output reaches: the smaller bounds the window, so a huge
    // dictionary in the header costs nothing and a small one keeps a large
    // buffer from needing a window as large as itself.
    const uint64_t dictionary = header_field(compressed, 1, 4);
    options.dict_size = static_cast<uint32_t>(std::max<uint64_t>(std::min(dictionary, size), LZMA_DICT_SIZE_MIN));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<uint32_t>(size);
    options.ext_size_high = 0;

    const lzma_filter filters[] = {
        {LZMA_FILTER_LZMA1EXT, &options},
        {LZMA_VLI_UNKNOWN, nullptr},
    };
    lz_stream stream;
    stream.s.allocator = &huge_page_allocator;
    if (lzma_raw_decoder(&stream.s, filters) != LZMA_OK)
        return false;

    result.reserve(static_cast<size_t>(size));
    advise_huge_pages(result.data(), result.capacity());
    result.resize(static_cast<size_t>(size));
    stream.s.next_in = reinterpret_cast<const uint8_t*>(compressed.data()) + header_size;
    stream.s.avail_in = compressed.size() - header_size;
    stream.s.next_out = reinterpret_cast<uint8_t*>(result.data());
    stream.s.avail_out = result.size();
    const lzma_ret ret = lzma_code(&stream.s, LZMA_FINISH);
    return ret == LZMA_STREAM_END && stream.s.avail_out == 0 && stream.s.avail_in == 0;
}

}  // namespace

bool extract_lz_buffer(const std::string& compressed, std::string& out)
{
    if (compressed.size() < header_size)
        return false;
    const unsigned properties = static_cast<unsigned char>(compressed[0]);
    if (properties > max_properties)
        return false;
    const uint64_t size = header_field(compressed, 5, 8);
    if (size > max_lz_size)
        return false;
    try {
        std::string result;
        if (!decode(compressed, properties, size, result))
            return false;
        out.swap(result);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace bruk
