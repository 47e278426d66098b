/*
 * Forwards buffer and iterator operations to a process-wide table of function pointers, so the
 * implementation can be replaced without touching callers. install() fills the table once from an
 * array of untyped words, and init_netbuf() does so with the built-in one when no other came
 * first. After that a handle only carries an opaque pointer, which it passes to the table's
 * functions and gives back through the table's free entry. The table has to be in place before the
 * first handle is made, because calls go through it unchecked.
 */
#include "base/bruk_netbuf.h"

#include "base/bruk_netbuf_table.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Keeps the struct at exactly 25 pointers: a member added without raising table_size stops the
// build.
static_assert(sizeof(netbuf_table) == netbuf::table_size * sizeof(void*));

// Written once by install() before any buffer exists, read without a lock
// afterwards.
netbuf_table g_table;
std::mutex g_install_mutex;

// Reads without a lock, so install() must have finished before another thread makes its first
// buffer.
const netbuf_table& t()
{
    return g_table;
}

// The target type comes from the struct member, but nothing can check that the word really has
// that signature. The position in the array is the whole contract, so a reordered entry would
// still compile and be called with the wrong arguments.
template <typename Fn>
Fn entry(void* word)
{
    return reinterpret_cast<Fn>(word);
}

}  // namespace

bool netbuf::install(void** table)
{
    const std::lock_guard hold(g_install_mutex);
    // The init entry doubles as the installed marker, so a second table is refused and the first
    // stays in force.
    if (g_table.init != nullptr || table == nullptr)
        return false;
    netbuf_table typed;
    typed.init = entry<decltype(typed.init)>(table[0]);
    typed.free = entry<decltype(typed.free)>(table[1]);
    typed.create = entry<decltype(typed.create)>(table[2]);
    typed.copy = entry<decltype(typed.copy)>(table[3]);
    typed.size = entry<decltype(typed.size)>(table[4]);
    typed.append = entry<decltype(typed.append)>(table[5]);
    typed.append_raw = entry<decltype(typed.append_raw)>(table[6]);
    typed.allocate = entry<decltype(typed.allocate)>(table[7]);
    typed.wish_allocate = entry<decltype(typed.wish_allocate)>(table[8]);
    typed.front = entry<decltype(typed.front)>(table[9]);
    typed.erase = entry<decltype(typed.erase)>(table[10]);
    typed.take = entry<decltype(typed.take)>(table[11]);
    typed.zero = entry<decltype(typed.zero)>(table[12]);
    typed.mem_free = entry<decltype(typed.mem_free)>(table[13]);
    typed.iter_free = entry<decltype(typed.iter_free)>(table[14]);
    typed.iter_new = entry<decltype(typed.iter_new)>(table[15]);
    typed.iter_copy = entry<decltype(typed.iter_copy)>(table[16]);
    typed.iter_valid = entry<decltype(typed.iter_valid)>(table[17]);
    typed.iter_get = entry<decltype(typed.iter_get)>(table[18]);
    typed.iter_next = entry<decltype(typed.iter_next)>(table[19]);
    typed.raw_alloc = entry<decltype(typed.raw_alloc)>(table[20]);
    typed.counter = entry<decltype(typed.counter)>(table[21]);
    typed.append_wrap = entry<decltype(typed.append_wrap)>(table[22]);
    typed.find = entry<decltype(typed.find)>(table[23]);
    typed.compare = entry<decltype(typed.compare)>(table[24]);
    // The entries are gathered in a local first, so a table whose entry 0 is null is refused with
    // g_table unchanged.
    if (typed.init == nullptr)
        return false;
    g_table = typed;
    return true;
}

void netbuf::init()
{
    t().init();
}

netbuf::netbuf() : m_ptr(t().create()) {}

netbuf::netbuf(const netbuf& other, int offset, int length) : m_ptr(t().copy(other.m_ptr, offset, length)) {}

// Without share, the destructor later frees the very pointer passed in, so the caller must not
// free it too.
netbuf::netbuf(void* impl, bool share) : m_ptr(share ? t().copy(impl, 0, whole_length) : impl) {}

netbuf::~netbuf()
{
    if (m_ptr != nullptr)
        t().free(m_ptr);
}

netbuf& netbuf::operator=(const netbuf& other)
{
    if (this == &other)
        return *this;
    // The copy is taken before the old buffer is freed; if it throws, this handle still holds its
    // former content.
    void* shared = t().copy(other.m_ptr, 0, whole_length);
    if (m_ptr != nullptr)
        t().free(m_ptr);
    m_ptr = shared;
    return *this;
}

void netbuf::swap(netbuf& other) noexcept
{
    std::swap(m_ptr, other.m_ptr);
}

void* netbuf::detach_ptr()
{
    // Made first, so a throw here leaves the handle with its buffer.
    void* fresh = t().create();
    void* mine = m_ptr;
    m_ptr = fresh;
    return mine;
}

int netbuf::size() const
{
    return t().size(m_ptr);
}

void netbuf::append(const netbuf& other)
{
    // The trailing 1 means the back and 0 the front; the allocate, erase and raw append entries
    // use the same flag.
    t().append(m_ptr, other.m_ptr, 1);
}

void netbuf::prepend(const netbuf& other)
{
    t().append(m_ptr, other.m_ptr, 0);
}

void netbuf::append(const char* data, int length)
{
    // Without this check a length of -1 would become a huge size_t in the memcpy below.
    if (length < 1)
        return;
    std::memcpy(t().allocate(m_ptr, length, 1), data, static_cast<size_t>(length));
}

void netbuf::append(const std::string& data)
{
    // Checked before the cast to int: a string of 2147483648 bytes would otherwise typically turn
    // into a negative length, and the overload below would drop it silently.
    if (data.size() > static_cast<size_t>(whole_length))
        throw std::bad_alloc();
    append(data.data(), static_cast<int>(data.size()));
}

void netbuf::prepend(const char* data, int length)
{
    if (length < 1)
        return;
    std::memcpy(t().allocate(m_ptr, length, 0), data, static_cast<size_t>(length));
}

char* netbuf::allocate_back(int count)
{
    return t().allocate(m_ptr, count, 1);
}

char* netbuf::allocate_front(int count)
{
    return t().allocate(m_ptr, count, 0);
}

void netbuf::wish_allocate_back(int wish, char*& data, int& granted)
{
    t().wish_allocate(m_ptr, wish, 1, &data, &granted);
}

void netbuf::wish_allocate_front(int wish, char*& data, int& granted)
{
    t().wish_allocate(m_ptr, wish, 0, &data, &granted);
}

void netbuf::erase_front(int count)
{
    t().erase(m_ptr, count, 0);
}

void netbuf::erase_back(int count)
{
    t().erase(m_ptr, count, 1);
}

void netbuf::clear()
{
    t().erase(m_ptr, size(), 0);
}

void netbuf::take_front(char* dest, int count)
{
    // The last two flags are remove and back: 1, 0 removes from the front, while copy_back passes
    // 0, 1 to read the end and keep it.
    t().take(m_ptr, dest, count, 1, 0);
}

void netbuf::take_back(char* dest, int count)
{
    t().take(m_ptr, dest, count, 1, 1);
}

void netbuf::copy_front(char* dest, int count) const
{
    t().take(m_ptr, dest, count, 0, 0);
}

void netbuf::copy_back(char* dest, int count) const
{
    t().take(m_ptr, dest, count, 0, 1);
}

int netbuf::find(char byte, int maximum) const
{
    return t().find(m_ptr, byte, maximum);
}

int netbuf::compare(const char* data, int length) const
{
    return t().compare(m_ptr, data, length);
}

void netbuf::front(const char*& data, int& length, int maximum) const
{
    t().front(m_ptr, &data, &length, maximum);
}

void netbuf::whole(const char*& data, int& length) const
{
    // Asking for the largest int makes front merge all pieces, as no buffer can hold more.
    front(data, length, whole_length);
}

std::string netbuf::to_string() const
{
    const char* data = nullptr;
    int length = 0;
    whole(data, length);
    // An empty buffer reports a null pointer, which is kept away from the string constructor.
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

netbuf netbuf::from_string(const std::string& data)
{
    netbuf result;
    result.append(data);
    // The class has no move constructor; where the compiler does not elide the copy, returning
    // goes through the copy entry.
    return result;
}

netbuf netbuf::from_buffer(const char* data, int length)
{
    netbuf result;
    result.append(data, length);
    return result;
}

char* netbuf::allocate_raw(int count)
{
    return t().raw_alloc(count);
}

void netbuf::append_raw(char* block, int length)
{
    t().append_raw(m_ptr, block, length, 1);
}

void netbuf::prepend_raw(char* block, int length)
{
    t().append_raw(m_ptr, block, length, 0);
}

void netbuf::append_raw(char* data, int length, bool writable, release_fn release, void* user)
{
    t().append_wrap(m_ptr, data, length, 1, writable, release, user);
}

void netbuf::prepend_raw(char* data, int length, bool writable, release_fn release, void* user)
{
    t().append_wrap(m_ptr, data, length, 0, writable, release, user);
}

int64_t netbuf::performance_counter(int type)
{
    return t().counter(type);
}

netbuf::iterator::iterator(const netbuf& buffer) : m_ptr(t().iter_new(buffer.m_ptr)) {}

// A default-made iterator holds null, and its copies stay null without reaching the table.
netbuf::iterator::iterator(const iterator& other) : m_ptr(other.m_ptr ? t().iter_copy(other.m_ptr) : nullptr) {}

netbuf::iterator& netbuf::iterator::operator=(const iterator& other)
{
    if (this == &other)
        return *this;
    // Copied before the old position is freed, so a throw leaves this iterator usable.
    void* copied = other.m_ptr ? t().iter_copy(other.m_ptr) : nullptr;
    if (m_ptr != nullptr)
        t().iter_free(m_ptr);
    m_ptr = copied;
    return *this;
}

netbuf::iterator::~iterator()
{
    if (m_ptr != nullptr)
        t().iter_free(m_ptr);
}

bool netbuf::iterator::valid() const
{
    return m_ptr != nullptr && t().iter_valid(m_ptr);
}

// Like next(), passes the pointer on without a null check, so valid() must have returned true
// first.
void netbuf::iterator::get(const char*& data, int& length) const
{
    t().iter_get(m_ptr, &data, &length);
}

void netbuf::iterator::next()
{
    t().iter_next(m_ptr);
}

namespace bruk {

int init_netbuf()
{
    // Only the call that installed the table runs its init entry; a table a host installed earlier
    // is not initialised again here.
    if (netbuf::install(netbuf_impl()))
        netbuf::init();
    return 0;
}

}  // namespace bruk
