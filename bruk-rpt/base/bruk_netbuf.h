// netbuf: the byte buffer of the runtime, a handle over a replaceable
// implementation.
//
// A netbuf owns one implementation object (an opaque pointer) and reaches it
// only through a process-wide function table of 25 entries. The table is
// installed once, before the first buffer is made: bruk::init_netbuf() installs
// the built-in chunked implementation unless a host table came first. Making
// or using a buffer before a table is installed is a programming error.
//
// The built-in implementation keeps the bytes as a queue of slices of shared,
// reference-counted chunks: copying a buffer, taking a range of it and
// appending one buffer to another share memory instead of copying bytes.
// A byte pointer handed out (front, whole, iterator, allocate) stays valid
// until the buffer is next changed.
//
// Threads: one buffer (handle and implementation) belongs to one thread at a
// time. Buffers that share chunks may be used on different threads at once.
// install() may be called from any thread; the first caller wins.
//
// Failures: counts of zero or less do nothing; taking, copying or erasing more
// than the buffer holds works on the bytes that exist. Running out of memory,
// or growing a buffer beyond 2147483647 bytes, throws std::bad_alloc; nothing
// else is thrown.
#pragma once

#include <cstdint>
#include <string>

class netbuf {
public:
    static constexpr int table_size = 25;
    static constexpr int whole_length = 2147483647;

    // Copies the table's entries into the process-wide table unless one is
    // installed already (a table counts as installed once its entry 0 is set).
    // True when this call installed.
    static bool install(void** table);
    // Calls entry 0 of the installed table.
    static void init();

    netbuf();
    // Shares the bytes [offset, offset + length) of the other buffer; a range
    // reaching past the end yields what exists, a negative offset counts as 0.
    netbuf(const netbuf& other, int offset = 0, int length = whole_length);
    // With share set, the handle takes a shared copy of the whole buffer and
    // the caller keeps its pointer; otherwise the handle adopts the pointer.
    netbuf(void* impl, bool share);
    ~netbuf();
    // Shares the whole of the other buffer; assigning a buffer to itself
    // leaves it unchanged.
    netbuf& operator=(const netbuf& other);

    void swap(netbuf& other) noexcept;
    // The implementation pointer; ownership stays with the handle.
    void* get_ptr() const { return m_ptr; }
    // Hands the implementation pointer to the caller, who then owns it; the
    // handle continues with a new empty buffer.
    void* detach_ptr();

    int size() const;
    bool empty() const { return size() == 0; }

    // Shares the other buffer's bytes at the end (or the front); the other
    // buffer may be this one.
    void append(const netbuf& other);
    void prepend(const netbuf& other);
    // Copies bytes in; a length below 1 does nothing. The bytes may lie inside
    // this buffer.
    void append(const char* data, int length);
    void append(const std::string& data);
    void prepend(const char* data, int length);

    // count new bytes for the caller to fill; null when count < 1.
    char* allocate_back(int count);
    char* allocate_front(int count);
    // Offers room at the back (front): the caller fills at most `granted`
    // bytes and gives back the rest with erase_back (erase_front). The grant
    // may be larger or smaller than the wish; a wish below 1 grants nothing.
    void wish_allocate_back(int wish, char*& data, int& granted);
    void wish_allocate_front(int wish, char*& data, int& granted);

    void erase_front(int count);
    void erase_back(int count);
    void clear();

    // Copy up to count bytes out of the front (back) into the destination,
    // keeping their order; take_ removes them, copy_ leaves the buffer as it is.
    void take_front(char* dest, int count);
    void take_back(char* dest, int count);
    void copy_front(char* dest, int count) const;
    void copy_back(char* dest, int count) const;

    // Index of the first `byte` within the first `maximum` bytes, or -1.
    int find(char byte, int maximum) const;
    // memcmp-like: the first differing byte decides; when one side is a prefix
    // of the other, the longer side is the greater.
    int compare(const char* data, int length) const;

    // The first contiguous piece: small leading pieces are merged so that the
    // piece tends to hold at least `maximum` bytes (it may hold more). Null and
    // 0 for an empty buffer.
    void front(const char*& data, int& length, int maximum) const;
    // All bytes as one contiguous block.
    void whole(const char*& data, int& length) const;
    std::string to_string() const;

    static netbuf from_string(const std::string& data);
    static netbuf from_buffer(const char* data, int length);

    // Memory that append_raw / prepend_raw can adopt; null for count < 1.
    static char* allocate_raw(int count);
    // Adopt a block from allocate_raw; a length below 1 frees it instead.
    void append_raw(char* block, int length);
    void prepend_raw(char* block, int length);
    // Wrap caller memory without copying. `release` (when set) is called with
    // `user` once no buffer refers to the memory any more, or at once when the
    // length is below 1. Writable memory may be written into by this buffer
    // while no other buffer shares it.
    using release_fn = void (*)(void* user);
    void append_raw(char* data, int length, bool writable, release_fn release, void* user);
    void prepend_raw(char* data, int length, bool writable, release_fn release, void* user);

    // Statistics of the installed implementation: 0 chunks alive, 1 chunk
    // bytes, 2 views alive, 3 buffers alive, 4 chunk references taken,
    // 5 chunk references released; any other type gives 0.
    static int64_t performance_counter(int type);

    // Walks the pieces of a buffer in order without merging them. The buffer
    // must not change while it is walked.
    class iterator {
    public:
        iterator() = default;
        explicit iterator(const netbuf& buffer);
        iterator(const iterator& other);
        iterator& operator=(const iterator& other);
        ~iterator();

        bool valid() const;
        void get(const char*& data, int& length) const;
        void next();

    private:
        void* m_ptr = nullptr;
    };

private:
    void* m_ptr;
};

// The built-in implementation's table of netbuf::table_size entries, in entry
// order. Made on the first call, so it is ready even for static initialisers.
void** netbuf_impl();

namespace bruk {

// Installs the built-in buffer table unless one is installed already, and
// initialises it when this call installed it. Idempotent; returns 0.
int init_netbuf();

}  // namespace bruk
