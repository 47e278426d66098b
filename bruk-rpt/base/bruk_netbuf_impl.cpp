// The built-in netbuf implementation: a buffer is a queue of views of shared
// chunks. This file holds the 25 table entries.
#include "base/bruk_netbuf.h"
#include "base/bruk_netbuf_imp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace netbuf_imp {
namespace {

// A buffer with this many views is compacted by the appending operations.
constexpr size_t piece_limit = 129;

buf* as_buf(void* p)
{
    return static_cast<buf*>(p);
}

bufi* as_iter(void* p)
{
    return static_cast<bufi*>(p);
}

// A buffer never holds more than INT_MAX bytes; growing past that is treated
// like any other failure to get memory.
void check_growth(const buf* b, int64_t extra)
{
    // The sum is taken in 64 bits so that it cannot wrap as an int would. A total of exactly
    // INT_MAX passes: a size of 2147483000 takes 647 more bytes, while 648 throws.
    if (static_cast<int64_t>(b->size) + extra > INT_MAX)
        throw std::bad_alloc();
}

// Adds a view that owns a reference already taken for it.
void push_view(buf* b, const view& v, bool back)
{
    if (back)
        b->views.push_back(v);
    else
        b->views.push_front(v);
    // The counter and the size change after the push, so a push that throws leaves both in step
    // with the views.
    g_view_n.fetch_add(1);
    b->size += v.length;
}

// Adds a view of a chunk that other views hold too.
void share_view(buf* b, const view& v, bool back)
{
    push_view(b, v, back);
    // The reference is taken once the view is in place; a throw from push_view therefore leaves no
    // extra count behind. Until then the view being shared must keep the chunk alive.
    v.c->inc();
}

// Gives back what a view holds but touches neither the buffer's views nor its size; callers remove
// the entry and correct the size themselves.
void drop_view(const view& v)
{
    g_view_n.fetch_sub(1);
    v.c->dec();
}

void drop_all(buf* b)
{
    for (const view& v : b->views)
        drop_view(v);
    b->views.clear();
    b->size = 0;
}

// Copies the views [first, last) into consecutive memory.
void copy_views(const buf* b, size_t first, size_t last, char* out)
{
    for (size_t i = first; i < last; ++i) {
        const view& v = b->views[i];
        std::memcpy(out, v.begin(), static_cast<size_t>(v.length));
        out += v.length;
    }
}

int bytes_in(const buf* b, size_t first, size_t last)
{
    int length = 0;
    for (size_t i = first; i < last; ++i)
        length += b->views[i].length;
    return length;
}

// Replaces the views [first, last) by one view of a new chunk of at least
// `capacity` bytes that holds their bytes at its start.
chunk* merge_views(buf* b, size_t first, size_t last, int capacity)
{
    // Needs first < last, because slot `first` is reused for the merged view. The buffer's size
    // stays as it is, since the same bytes remain.
    const int length = bytes_in(b, first, last);
    // Allocating before any view is dropped means a failure here leaves the buffer as it was. The
    // bytes are then copied before the drops, as a drop may free the chunk they sit in.
    chunk* merged = nchunk::make(std::max(capacity, length));
    copy_views(b, first, last, merged->data());
    for (size_t i = first; i < last; ++i)
        drop_view(b->views[i]);
    b->views.erase(b->views.begin() + static_cast<std::ptrdiff_t>(first + 1),
                   b->views.begin() + static_cast<std::ptrdiff_t>(last));
    b->views[first] = view{merged, 0, length};
    g_view_n.fetch_add(1);
    return merged;
}

// Brings a buffer of too many pieces back to a few. A buffer grown by many
// shared appends reaches the limit again and again, and merging it whole each
// time would copy its bytes over and over. So the pieces after the last
// collector are copied into that collector's room while it lasts, or else
// into a new collector with room for a quarter of the buffer's size: every
// byte is copied once, and the collectors, each at least a quarter of the
// size when made, stay few. A buffer that still has too many pieces (shared
// collectors, say) is merged whole.
void apply_piece_limit(buf* b)
{
    if (b->views.size() < piece_limit)
        return;
    // `start` becomes the index just past the last collector; 0 means that there is none and every
    // view counts as a loose piece.
    size_t start = 0;
    for (size_t i = b->views.size(); i-- > 0;) {
        if (b->views[i].c->collector()) {
            start = i + 1;
            break;
        }
    }
    const int after = bytes_in(b, start, b->views.size());
    if (start > 0 && start + 1 < piece_limit) {
        view& last = b->views[start - 1];
        // The pieces move into the collector's free tail, so the buffer's size does not change.
        // Only the collector's view grows, and the copied views are dropped after their bytes are
        // out.
        if (last.c->write_access() && last.room_after() >= after) {
            copy_views(b, start, b->views.size(), last.begin() + last.length);
            last.length += after;
            for (size_t i = start; i < b->views.size(); ++i)
                drop_view(b->views[i]);
            b->views.resize(start);
            return;
        }
    }
    // Merging from `start` leaves start + 1 views, which must be below the limit to be of use.
    // With start at 127 that is 128 views and fine; at 128 it would be 129 again, so everything is
    // merged instead.
    if (start + 1 >= piece_limit)
        start = 0;
    // With 129 views of 100 bytes and no collector, this asks for 12900 + 3225 = 16125 bytes. The
    // 3225 spare bytes are what later calls can fill without a new chunk.
    const int64_t roomy = static_cast<int64_t>(bytes_in(b, start, b->views.size())) + b->size / 4;
    merge_views(b, start, b->views.size(), static_cast<int>(std::min<int64_t>(roomy, INT_MAX)))->mark_collector();
}

void nb_init() {}

void* nb_new()
{
    buf* b = new buf;
    g_netbuf_n.fetch_add(1);
    return b;
}

void nb_free(void* p)
{
    buf* b = as_buf(p);
    drop_all(b);
    delete b;
    g_netbuf_n.fetch_sub(1);
}

// Shares chunks instead of copying bytes, unless the result reaches the piece limit. A negative
// offset counts as 0, and a range that is empty or starts past the end gives an empty buffer. With
// views of 10 and 20 bytes, offset 12 and length 5 skip the first view, leave skip at 2, and share
// 5 bytes from 2 into the second.
void* nb_copy(void* p, int offset, int length)
{
    const buf* src = as_buf(p);
    buf* out = as_buf(nb_new());
    try {
        if (length < 1 || src->size == 0)
            return out;
        int64_t skip = std::max(offset, 0);
        int64_t wanted = length;
        for (const view& v : src->views) {
            if (wanted == 0)
                break;
            if (skip >= v.length) {
                skip -= v.length;
                continue;
            }
            const int64_t take = std::min<int64_t>(v.length - skip, wanted);
            share_view(out, view{v.c, v.offset + static_cast<int>(skip), static_cast<int>(take)}, true);
            wanted -= take;
            skip = 0;
        }
        apply_piece_limit(out);
        return out;
    } catch (...) {
        nb_free(out);
        throw;
    }
}

int nb_size(void* p)
{
    return as_buf(p)->size;
}

void nb_append(void* dest, void* source, int back)
{
    buf* d = as_buf(dest);
    const buf* s = as_buf(source);
    // Checked before the first view is added, so an append that is too large changes nothing.
    check_growth(d, s->size);
    if (d == s) {
        // Appending a buffer to itself walks a snapshot of its views.
        const buf snapshot{s->views, s->size};
        // Pushing into the container being walked would invalidate its iterators. The snapshot
        // takes no chunk references of its own: d's views keep the chunks alive during the loop,
        // and merging starts after it. The nested call also applies the piece limit, hence the
        // return.
        nb_append(dest, const_cast<buf*>(&snapshot), back);
        return;
    }
    if (back) {
        for (const view& v : s->views)
            share_view(d, v, true);
    } else {
        // Walking backwards keeps the source's order at the front: putting A B before C pushes B,
        // then A, and gives A B C.
        for (auto it = s->views.rbegin(); it != s->views.rend(); ++it)
            share_view(d, *it, false);
    }
    apply_piece_limit(d);
}

// Adds a view of a chunk made for it; the chunk goes if the view cannot be
// added.
void push_new_chunk(buf* b, const view& v, bool back)
{
    try {
        // Uses push_view, not share_view, because the reference a new chunk starts with passes to
        // this view.
        push_view(b, v, back);
    } catch (...) {
        v.c->dec();
        throw;
    }
}

// Returns the address of `count` bytes that already belong to the contents, so the caller has to
// fill them. An end view is stretched in place if its chunk has room on that side and grants write
// access; otherwise a new chunk is made. A count below 1 gives null.
char* nb_allocate(void* p, int count, int back)
{
    if (count < 1)
        return nullptr;
    buf* b = as_buf(p);
    check_growth(b, count);
    if (!b->views.empty()) {
        if (back) {
            view& last = b->views.back();
            if (last.room_after() >= count && last.c->write_access()) {
                last.length += count;
                b->size += count;
                return last.begin() + last.length - count;
            }
        } else {
            view& first = b->views.front();
            if (first.offset >= count && first.c->write_access()) {
                first.offset -= count;
                first.length += count;
                b->size += count;
                return first.begin();
            }
        }
    }
    // New chunks grow with the buffer, so many small writes cost few chunks.
    const int64_t grown = 128 * static_cast<int64_t>(b->views.size()) + (b->size + int64_t{count}) / 4 + 128;
    // With 3 views, 1000 bytes and a count of 100, `grown` is 384 + 275 + 128 = 787. The clamp
    // matters for large counts: 10000 bytes into an empty buffer give 2628, which is raised to
    // 10000.
    chunk* c = nchunk::make(static_cast<int>(std::clamp<int64_t>(grown, count, INT_MAX)));
    // A front chunk is filled from its end, which leaves the spare room before the view, where the
    // next front allocation looks for it.
    const view v = back ? view{c, 0, count} : view{c, c->capacity() - count, count};
    push_new_chunk(b, v, back != 0);
    return v.begin();
}

// Grants whatever room the end view has, which may be less or more than the wish: a wish of 10
// gets 500 if 500 bytes are free. The whole grant counts as contents at once, so the caller must
// read `granted` and erase what it does not fill.
void nb_wish_allocate(void* p, int wish, int back, char** data, int* granted)
{
    *data = nullptr;
    *granted = 0;
    if (wish <= 0)
        return;
    buf* b = as_buf(p);
    if (!b->views.empty()) {
        // Caps a grant from existing room so that the size stops at INT_MAX without a throw.
        const int limit = INT_MAX - b->size;
        if (back) {
            view& last = b->views.back();
            const int room = std::min(last.room_after(), limit);
            if (room > 0 && last.c->write_access()) {
                *data = last.begin() + last.length;
                *granted = room;
                last.length += room;
                b->size += room;
                return;
            }
        } else {
            view& first = b->views.front();
            const int room = std::min(first.offset, limit);
            if (room > 0 && first.c->write_access()) {
                first.offset -= room;
                first.length += room;
                b->size += room;
                *data = first.begin();
                *granted = room;
                return;
            }
        }
    }
    check_growth(b, wish);
    chunk* c = nchunk::make(wish);
    push_new_chunk(b, view{c, 0, wish}, back != 0);
    *data = c->data();
    *granted = wish;
}

// Gives the first run of consecutive bytes, which may be shorter or longer than `maximum`. Small
// leading pieces are merged first, while a first view above half of `maximum` is handed out
// uncopied if the buffer exceeds `maximum`. The pointer leads into the buffer's own chunk, so
// later changes to the buffer can invalidate it.
void nb_front(void* p, const char** data, int* length, int maximum)
{
    buf* b = as_buf(p);
    if (b->views.empty()) {
        *data = nullptr;
        *length = 0;
        return;
    }
    if (b->views.size() > 1) {
        const int half = maximum / 2;
        if (b->size <= maximum) {
            merge_views(b, 0, b->views.size(), b->size);
        } else if (b->views.front().length <= half) {
            size_t taken = 0;
            int64_t total = 0;
            // With a maximum of 100 and views of 30, 40, 60 and 200 bytes, this takes 30 and 40
            // and stops at 60, which is above half; the front becomes 70 bytes.
            while (taken < b->views.size() && total < maximum && b->views[taken].length <= half)
                total += b->views[taken++].length;
            if (taken > 1)
                merge_views(b, 0, taken, static_cast<int>(total));
        }
    }
    const view& first = b->views.front();
    *data = first.begin();
    *length = first.length;
}

void nb_erase(void* p, int count, int back)
{
    buf* b = as_buf(p);
    if (count >= b->size) {
        drop_all(b);
        return;
    }
    if (count <= 0)
        return;
    // The whole count is subtracted up front, so the loop need not touch the size. As count is
    // below the size here, the views cannot run out before it reaches 0. Erasing 7 from the front
    // of views of 4, 6 and 10 drops the first and cuts 3 from the second.
    b->size -= count;
    while (count > 0) {
        view& v = back ? b->views.back() : b->views.front();
        if (v.length > count) {
            v.length -= count;
            if (!back)
                v.offset += count;
            return;
        }
        count -= v.length;
        drop_view(v);
        if (back)
            b->views.pop_back();
        else
            b->views.pop_front();
    }
}

void nb_take(void* p, char* dest, int count, int remove, int back)
{
    buf* b = as_buf(p);
    if (count <= 0 || b->size == 0)
        return;
    // Besides limiting the copy, this is what lets both loops below run without testing for the
    // end of the views.
    count = std::min(count, b->size);
    if (back) {
        // Filled from the end of `dest` backwards, so the bytes keep their buffer order: the last
        // 4 of "abc" and "de" place "de" at dest + 2, then "bc" at dest.
        char* out = dest + count;
        int left = count;
        for (auto it = b->views.rbegin(); left > 0; ++it) {
            const int n = std::min(left, it->length);
            out -= n;
            std::memcpy(out, it->begin() + it->length - n, static_cast<size_t>(n));
            left -= n;
        }
    } else {
        char* out = dest;
        int left = count;
        for (auto it = b->views.begin(); left > 0; ++it) {
            const int n = std::min(left, it->length);
            std::memcpy(out, it->begin(), static_cast<size_t>(n));
            out += n;
            left -= n;
        }
    }
    if (remove)
        nb_erase(p, count, back);
}

void* nb_zero()
{
    return nullptr;
}

// Takes blocks from the malloc family; those of nb_raw_alloc come from new[] and must not end up
// here.
void nb_mem_free(void* block)
{
    std::free(block);
}

void nb_iter_free(void* it)
{
    delete as_iter(it);
}

// An iterator is a buffer pointer and a view index and holds no chunk reference. The buffer must
// outlive it, and adding, removing or merging views can change which view the index means.
void* nb_iter_new(void* p)
{
    return new bufi{as_buf(p), 0};
}

void* nb_iter_copy(void* it)
{
    return new bufi(*as_iter(it));
}

bool nb_iter_valid(void* it)
{
    const bufi* i = as_iter(it);
    return i->index < i->b->views.size();
}

void nb_iter_get(void* it, const char** data, int* length)
{
    const bufi* i = as_iter(it);
    // The index is not checked, so nb_iter_valid has to be true first.
    const view& v = i->b->views[i->index];
    *data = v.begin();
    *length = v.length;
}

void nb_iter_next(void* it)
{
    ++as_iter(it)->index;
}

char* nb_raw_alloc(int count)
{
    return count > 0 ? new char[static_cast<size_t>(count)] : nullptr;
}

// Takes over `block`, which must come from new[]: it is deleted even when the length is not
// positive or the buffer would grow too large.
void nb_append_raw(void* p, char* block, int length, int back)
{
    if (length <= 0) {
        delete[] block;
        return;
    }
    buf* b = as_buf(p);
    try {
        check_growth(b, length);
    } catch (...) {
        delete[] block;
        throw;
    }
    push_new_chunk(b, view{nchunk::adopt(block, length), 0, length}, back != 0);
    apply_piece_limit(b);
}

int64_t nb_counter(int type)
{
    // `type` indexes this array, so its order is part of the interface; unknown types read as 0.
    const std::atomic<int64_t>* const counters[] = {&g_chunk_n,  &g_chunk_mem,    &g_view_n,
                                                    &g_netbuf_n, &g_chunk_inc_n, &g_chunk_dec_n};
    if (type < 0 || type >= static_cast<int>(std::size(counters)))
        return 0;
    return counters[type]->load();
}

void nb_append_wrap(void* p, char* data, int length, int back, bool writable, void (*release)(void*), void* user)
{
    buf* b = as_buf(p);
    chunk* c = nullptr;
    try {
        if (length > 0) {
            check_growth(b, length);
            c = new cchunk(data, length, writable, release, user);
        }
    } catch (...) {
        // No chunk has taken over `release` yet, so it is called here before the error goes on.
        // Once the chunk exists, a failed push drops the chunk instead, which keeps `release` from
        // being called here as well.
        if (release != nullptr)
            release(user);
        throw;
    }
    if (c == nullptr) {
        if (release != nullptr)
            release(user);
        return;
    }
    push_new_chunk(b, view{c, 0, length}, back != 0);
    apply_piece_limit(b);
}

// Returns the position from the start of the buffer, or -1, looking at no more than `maximum`
// bytes. For 'd' in "ab" and "cd", a maximum of 4 gives 3, while 3 cuts the second view to one
// byte and gives -1.
int nb_find(void* p, char byte, int maximum)
{
    const buf* b = as_buf(p);
    int start = 0;
    for (const view& v : b->views) {
        if (start >= maximum)
            break;
        const int n = std::min(v.length, maximum - start);
        const void* hit = std::memchr(v.begin(), static_cast<unsigned char>(byte), static_cast<size_t>(n));
        if (hit != nullptr)
            return start + static_cast<int>(static_cast<const char*>(hit) - v.begin());
        start += v.length;
    }
    return -1;
}

// Orders like memcmp, by unsigned bytes, and a buffer that is a prefix of the data sorts first:
// "abc" against "abcd" gives -1. Callers should test the sign, as a mismatch returns memcmp's own
// value.
int nb_compare(void* p, const char* data, int length)
{
    const buf* b = as_buf(p);
    length = std::max(length, 0);
    int done = 0;
    for (const view& v : b->views) {
        const int n = std::min(v.length, length - done);
        if (n == 0)
            break;
        const int r = std::memcmp(v.begin(), data + done, static_cast<size_t>(n));
        if (r != 0)
            return r;
        done += n;
    }
    if (done < b->size)
        return 1;
    return done < length ? -1 : 0;
}

// Erases the signature, so whoever calls through the word must cast it back to the exact function
// type.
template <typename Fn>
void* word(Fn fn)
{
    return reinterpret_cast<void*>(fn);
}

}  // namespace
}  // namespace netbuf_imp

void** netbuf_impl()
{
    using namespace netbuf_imp;
    // The order must match the fields of netbuf_table, with free before create; since word() drops
    // the types, the compiler cannot catch a swap.
    static void* table[netbuf::table_size] = {
        word(nb_init),        word(nb_free),         word(nb_new),           word(nb_copy),
        word(nb_size),        word(nb_append),       word(nb_append_raw),    word(nb_allocate),
        word(nb_wish_allocate), word(nb_front),      word(nb_erase),         word(nb_take),
        word(nb_zero),        word(nb_mem_free),     word(nb_iter_free),     word(nb_iter_new),
        word(nb_iter_copy),   word(nb_iter_valid),   word(nb_iter_get),      word(nb_iter_next),
        word(nb_raw_alloc),   word(nb_counter),      word(nb_append_wrap),   word(nb_find),
        word(nb_compare),
    };
    return table;
}
