#include "base/bruk_object.h"

#include "base/bruk_lock.h"

#include <map>
#include <memory>

namespace bruk {

namespace {

// One registered object: its extent and how to delete it. The count word is a
// heap word of its own because handles point at it and it outlives a move of
// the entry to a lower key.
struct h {
    std::unique_ptr<uint32_t> count;
    uint32_t size = 0;
    std::unique_ptr<i_deleter> deleter;
};

using registry = std::map<uintptr_t, h>;

registry* m_objects = nullptr;
rec_mutex* m_hsem = nullptr;

uintptr_t address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

rec_mutex& registry_lock()
{
    if (!m_hsem)
        throw exception::function("object");
    return *m_hsem;
}

}  // namespace

void init_object()
{
    if (m_hsem)
        return;
    m_objects = new registry;
    m_hsem = new rec_mutex;
}

namespace object_registry {

uint32_t* join(void* p, uint32_t size, make_deleter_fn make, i_deleter* given)
{
    rec_lock guard(registry_lock());
    const uintptr_t key = address(p);
    auto e = m_objects->lower_bound(key);

    if (e != m_objects->end() && e->first == key) {
        if (e->second.size < size) {
            std::unique_ptr<i_deleter> wider(make(p, given));
            e->second.deleter = std::move(wider);
            e->second.size = size;
        }
        ++*e->second.count;
        return e->second.count.get();
    }

    if (e != m_objects->end() && e->first - key < size) {
        // A base-class part was wrapped first: the entry moves down to the
        // start of the whole object and takes the whole object's deleter.
        std::unique_ptr<i_deleter> whole(make(p, given));
        auto node = m_objects->extract(e);
        node.key() = key;
        node.mapped().size = size;
        node.mapped().deleter = std::move(whole);
        ++*node.mapped().count;
        uint32_t* count = node.mapped().count.get();
        m_objects->insert(std::move(node));
        return count;
    }

    if (e != m_objects->begin()) {
        auto below = std::prev(e);
        if (key - below->first < below->second.size) {
            ++*below->second.count;
            return below->second.count.get();
        }
    }

    h fresh;
    fresh.count = std::make_unique<uint32_t>(1);
    fresh.size = size;
    fresh.deleter.reset(make(p, given));
    uint32_t* count = fresh.count.get();
    m_objects->emplace(key, std::move(fresh));
    return count;
}

void add_ref(uint32_t* count)
{
    rec_lock guard(*m_hsem);
    ++*count;
}

i_deleter* release(const void* p, uint32_t* count)
{
    std::unique_ptr<uint32_t> last_count;
    std::unique_ptr<i_deleter> last;
    {
        rec_lock guard(*m_hsem);
        if (--*count != 0)
            return nullptr;
        auto e = m_objects->upper_bound(address(p));
        if (e == m_objects->begin())
            return nullptr;
        --e;
        last = std::move(e->second.deleter);
        last_count = std::move(e->second.count);
        m_objects->erase(e);
    }
    return last.release();
}

}  // namespace object_registry

}  // namespace bruk
