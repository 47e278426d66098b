// bruk::simple_item_cache: a free list of fixed-size memory items that never
// gives memory back to the heap.
//
// Items are taken and given back first-in first-out. When the list runs dry
// the cache allocates one block of several items at once; a block holds at
// most `max_items` items and at most about 1 MiB, so the first use of a cache
// of large items does not reserve tens of megabytes. Blocks live until the
// process ends (or the cache is destroyed). `Item` is the item's header: it must hold a `next` pointer to
// Item, which is used only while the item is free.
//
// Threads: take and give lock the cache's own recursive mutex; any thread may
// call them. Allocation failures throw std::bad_alloc.
#pragma once

#include "base/bruk_lock.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace bruk {

template <typename Item>
class simple_item_cache {
public:
    static constexpr int max_items = 500;
    static constexpr size_t max_block_bytes = 1 << 20;

    explicit simple_item_cache(int item_size)
        : m_item_size(std::max(static_cast<size_t>(item_size), sizeof(Item)))
    {
    }
    simple_item_cache(const simple_item_cache&) = delete;
    simple_item_cache& operator=(const simple_item_cache&) = delete;
    // Frees every block; items still taken must not be used afterwards.
    virtual ~simple_item_cache()
    {
        for (char* block : m_blocks)
            ::operator delete(block);
    }

    // An item of at least the cache's item size.
    void* take()
    {
        const rec_lock hold(m_lock);
        if (m_head == nullptr)
            refill();
        Item* item = m_head;
        m_head = item->next;
        if (m_head == nullptr)
            m_tail = nullptr;
        --m_free;
        return item;
    }

    // Puts an item from take() back at the tail of the free list.
    void give(void* memory)
    {
        Item* item = new (memory) Item{nullptr};
        const rec_lock hold(m_lock);
        if (m_tail == nullptr)
            m_head = item;
        else
            m_tail->next = item;
        m_tail = item;
        ++m_free;
    }

    int items_made() const { return m_made; }
    int items_free() const { return m_free; }

private:
    void refill()
    {
        const size_t count = std::clamp<size_t>(max_block_bytes / m_item_size, 1, max_items);
        m_blocks.reserve(m_blocks.size() + 1);
        char* block = static_cast<char*>(::operator new(count * m_item_size));
        m_blocks.push_back(block);
        for (size_t i = 0; i < count; ++i) {
            Item* item = new (block + i * m_item_size) Item{nullptr};
            if (m_tail == nullptr)
                m_head = item;
            else
                m_tail->next = item;
            m_tail = item;
        }
        m_made += static_cast<int>(count);
        m_free += static_cast<int>(count);
    }

    const size_t m_item_size;
    int m_made = 0;
    int m_free = 0;
    rec_mutex m_lock;
    Item* m_head = nullptr;
    Item* m_tail = nullptr;
    std::vector<char*> m_blocks;
};

}  // namespace bruk
