// Buffers that share chunks, used on different threads at once.
#include "base/bruk_item_cache.h"
#include "base/bruk_netbuf.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using namespace netbuf_test;

TEST(NetbufThreads, CopiesOfOneBufferGrowIndependently)
{
    // The probe is made before the inner block and read after it closes, so the shared buffer and
    // its copies are gone by then and the counter must be back where it began.
    const counter_probe chunk_count(chunks);
    {
        const netbuf shared = pieces({"head-", std::string(3000, 's'), "-tail"});
        std::vector<netbuf> copies(8, shared);
        std::vector<std::string> results(copies.size());
        std::vector<std::thread> threads;
        for (size_t t = 0; t < copies.size(); ++t) {
            // `t` is captured by value because the loop goes on changing it. `copies` and
            // `results` already have their full size, so each thread works on its own elements.
            threads.emplace_back([&, t] {
                netbuf& mine = copies[t];
                for (int i = 0; i < 200; ++i) {
                    mine.append(std::to_string(t));
                    netbuf part(mine, 5, 10);
                    mine.prepend("<", 1);
                    // Undoes the prepend, so a round adds just the digit of the thread.
                    mine.erase_front(1);
                }
                results[t] = mine.to_string();
                mine.clear();
            });
        }
        for (std::thread& th : threads)
            th.join();
        // Copy 3 must read as the shared text followed by 200 times "3".
        for (size_t t = 0; t < copies.size(); ++t)
            EXPECT_EQ(results[t], shared.to_string() + std::string(200, static_cast<char>('0' + t)));
    }
    EXPECT_EQ(chunk_count.delta(), 0);
}

struct test_item {
    test_item* next;
};

TEST(NetbufThreads, ItemCachesRefillInBoundedBlocks)
{
    bruk::simple_item_cache<test_item> large(65536);
    large.take();
    // One take of a 64 KiB item may create at most 16 of them.
    EXPECT_LE(static_cast<int64_t>(large.items_made()) * 65536, int64_t{1} << 20);
    EXPECT_GE(large.items_made(), 1);

    bruk::simple_item_cache<test_item> small(128);
    std::vector<void*> items;
    std::vector<std::thread> threads;
    std::mutex items_mutex;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                void* item = small.take();
                small.give(item);
                const std::lock_guard hold(items_mutex);
                // Each round keeps one item out, so 4 threads of 300 rounds hold 1200.
                items.push_back(small.take());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(small.items_made() - small.items_free(), 1200);
    // Sorting puts equal pointers side by side, so an item handed out twice shows as a
    // neighbouring pair.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
    for (void* item : items)
        small.give(item);
    EXPECT_EQ(small.items_free(), small.items_made());
}
