// Chunks of the built-in netbuf implementation and the size-class caches
// their memory comes from.
#include "base/bruk_item_cache.h"
#include "base/bruk_netbuf_imp.h"

namespace netbuf_imp {

std::atomic<int64_t> g_chunk_n{0};
std::atomic<int64_t> g_chunk_mem{0};
std::atomic<int64_t> g_view_n{0};
std::atomic<int64_t> g_netbuf_n{0};
std::atomic<int64_t> g_chunk_inc_n{0};
std::atomic<int64_t> g_chunk_dec_n{0};

namespace {

// The header of a free cache item.
struct cache_mem {
    cache_mem* next;
};

using cache = bruk::simple_item_cache<cache_mem>;

// Must stay ascending, because class_index takes the first size that fits.
constexpr int class_sizes[] = {128, 512, 2048, 8192, largest_class};
constexpr int class_count = static_cast<int>(std::size(class_sizes));

// Made together on the first chunk request and never destroyed: chunks still
// alive at exit give their memory back to them.
cache* caches()
{
    static cache* const all = [] {
        // Raw memory, because each cache is constructed in place with its own item size.
        cache* made = static_cast<cache*>(::operator new(sizeof(cache) * class_count));
        for (int i = 0; i < class_count; ++i)
            new (&made[i]) cache(class_sizes[i]);
        return made;
    }();
    return all;
}

// Returns the smallest class that holds count: 512 gives index 1, 513 gives index 2 (2048 bytes).
// The loop has no end check, so count must not exceed 65536; nchunk::make sends larger requests to
// the heap before coming here.
int class_index(int count)
{
    int i = 0;
    while (class_sizes[i] < count)
        ++i;
    return i;
}

}  // namespace

int class_size(int count)
{
    return class_sizes[class_index(count)];
}

chunk::chunk(char* data, int capacity) : m_data(data), m_capacity(capacity)
{
    g_chunk_n.fetch_add(1);
    g_chunk_mem.fetch_add(capacity);
    // Counts the reference a chunk is born with, so that taken minus released equals the
    // references still held.
    g_chunk_inc_n.fetch_add(1);
}

chunk::~chunk()
{
    g_chunk_n.fetch_sub(1);
    g_chunk_mem.fetch_sub(m_capacity);
}

void chunk::inc()
{
    m_references.fetch_add(1);
    g_chunk_inc_n.fetch_add(1);
}

void chunk::dec()
{
    g_chunk_dec_n.fetch_add(1);
    // fetch_sub returns the value before the subtraction, so exactly one caller sees 1 and
    // deletes, even when threads drop references together.
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

nchunk::nchunk(char* data, int capacity, int size_class) : chunk(data, capacity), m_class(size_class) {}

nchunk* nchunk::make(int count)
{
    if (count > largest_class) {
        char* block = new char[static_cast<size_t>(count)];
        try {
            // Class -1 tells the destructor to use delete[] instead of a cache.
            return new nchunk(block, count, -1);
        } catch (...) {
            delete[] block;
            throw;
        }
    }
    const int index = class_index(count);
    cache& from = caches()[index];
    char* item = static_cast<char*>(from.take());
    try {
        // The capacity is the class size, not the request: asking for 600 bytes gives a chunk of
        // 2048, and the rest is room to grow.
        return new nchunk(item, class_sizes[index], index);
    } catch (...) {
        from.give(item);
        throw;
    }
}

// Takes ownership even on failure: the block is freed before the exception goes on, so the caller
// must not free it again.
nchunk* nchunk::adopt(char* block, int length)
{
    try {
        return new nchunk(block, length, -1);
    } catch (...) {
        delete[] block;
        throw;
    }
}

nchunk::~nchunk()
{
    if (m_class < 0)
        delete[] data();
    else
        caches()[m_class].give(data());
}

// The asking view holds one reference itself, so a count of 1 means nobody else shares the chunk.
bool nchunk::write_access() const
{
    return references() < 2;
}

cchunk::cchunk(char* data, int length, bool writable, release_fn release, void* user)
    : chunk(data, length), m_writable(writable), m_release(release), m_user(user)
{
}

// Runs on whichever thread drops the last reference, so the release function may be called away
// from the thread that wrapped the memory.
cchunk::~cchunk()
{
    if (m_release != nullptr)
        m_release(m_user);
}

bool cchunk::write_access() const
{
    return m_writable && references() < 2;
}

}  // namespace netbuf_imp
