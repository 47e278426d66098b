// Building blocks of the built-in netbuf implementation: reference-counted
// chunks of memory, the views (slices) that buffers hold of them, and the
// statistics counters.
//
// Ownership: every view held by a buffer owns one reference on its chunk; the
// last reference deletes the chunk. A chunk made from a byte count owns its
// memory (a size-class cache item, or a heap block above 65536 bytes); an
// adopted block is freed as an array; wrapped caller memory is handed back
// through the caller's release function.
//
// Threads: reference counts and statistics change only atomically, and the
// size-class caches lock internally, so chunks may be shared by buffers used on
// different threads. A view writes outside its own slice only while
// write_access() reports the chunk unshared. Allocation failures throw
// std::bad_alloc; nothing else throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

namespace netbuf_imp {

// Statistics; see netbuf::performance_counter for their meaning.
extern std::atomic<int64_t> g_chunk_n;
extern std::atomic<int64_t> g_chunk_mem;
extern std::atomic<int64_t> g_view_n;
extern std::atomic<int64_t> g_netbuf_n;
extern std::atomic<int64_t> g_chunk_inc_n;
extern std::atomic<int64_t> g_chunk_dec_n;

// Largest request served from a size-class cache; larger ones get a heap
// block of exactly their size.
constexpr int largest_class = 65536;

class chunk {
public:
    chunk(const chunk&) = delete;
    chunk& operator=(const chunk&) = delete;
    virtual ~chunk();
    // Whether the view holding this chunk may write outside its own slice.
    virtual bool write_access() const = 0;

    char* data() const { return m_data; }
    int capacity() const { return m_capacity; }
    int references() const { return m_references.load(std::memory_order_acquire); }

    void inc();
    // Drops one reference; deletes the chunk when it was the last.
    void dec();

    // A collector is a chunk made by merging a buffer at its piece limit; it
    // keeps room so that later merges can copy newer pieces into it.
    bool collector() const { return m_collector; }
    void mark_collector() { m_collector = true; }

protected:
    // Starts with one reference, owned by the view that receives the chunk.
    chunk(char* data, int capacity);

private:
    std::atomic<int32_t> m_references{1};
    char* m_data;
    int m_capacity;
    bool m_collector = false;
};

// A chunk that owns its memory.
class nchunk final : public chunk {
public:
    // At least `count` bytes (count >= 1): rounded up to the size class.
    static nchunk* make(int count);
    // Adopts a block from new[] of `length` bytes.
    static nchunk* adopt(char* block, int length);
    ~nchunk() override;
    bool write_access() const override;

private:
    nchunk(char* data, int capacity, int size_class);
    int m_class;  // index of the size class, or -1 for a heap block
};

// A chunk over caller memory.
class cchunk final : public chunk {
public:
    using release_fn = void (*)(void* user);
    cchunk(char* data, int length, bool writable, release_fn release, void* user);
    ~cchunk() override;
    bool write_access() const override;

private:
    bool m_writable;
    release_fn m_release;
    void* m_user;
};

// A slice [offset, offset + length) of a chunk; length > 0 while held by a
// buffer.
struct view {
    chunk* c;
    int offset;
    int length;

    char* begin() const { return c->data() + offset; }
    int room_after() const { return c->capacity() - offset - length; }
};

// A buffer: its views in byte order; size is the sum of their lengths.
struct buf {
    std::deque<view> views;
    int size = 0;
};

// An iterator's position over a buffer's views.
struct bufi {
    const buf* b;
    size_t index;
};

// The size of the size class that serves `count` bytes (count <= 65536).
int class_size(int count);

}  // namespace netbuf_imp
