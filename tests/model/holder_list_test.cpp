// The holder list shared by the canned indexes: after any run of additions
// and removals it holds what a plain multiset of the same changes holds, and
// every entry's records say where it stands, also for an entry listed twice.
#include "model/tovani_holder_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using KvoTovani::HolderList;

// Entries with their records of places, as an index keeps them.
struct Owners {
    HolderList list;
    std::map<int, std::vector<size_t>> places;

    void add(int holder)
    {
        std::vector<size_t>& records = places[holder];
        records.push_back(list.add(holder, records.size()));
    }

    // Takes out the holder's last record's place.
    void remove(int holder)
    {
        std::vector<size_t>& records = places[holder];
        const HolderList::Moved moved = list.removeAt(records.back());
        records.pop_back();
        if (moved.holder >= 0)
            places[moved.holder][moved.record] = moved.place;
    }
};

TEST(HolderList, AfterAnyChangesHoldsWhatAMultisetHoldsAndEveryRecordSaysItsPlace)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        Owners owners;
        std::multiset<int> oracle;
        for (int step = 0; step < 400; ++step) {
            const int holder = static_cast<int>(random() % 12);
            if (random() % 3 != 0) {
                owners.add(holder);
                oracle.insert(holder);
            } else if (!owners.places[holder].empty()) {
                owners.remove(holder);
                oracle.erase(oracle.find(holder));
            }
            std::vector<int> held(owners.list.begin(), owners.list.end());
            std::sort(held.begin(), held.end());
            ASSERT_EQ(held, std::vector<int>(oracle.begin(), oracle.end())) << "seed " << seed << " step " << step;
            for (const auto& [each, records] : owners.places) {
                for (size_t place : records)
                    ASSERT_EQ(owners.list.holders().at(place), each) << "seed " << seed << " step " << step;
            }
        }
    }
}

TEST(HolderList, TheLastEntryLeavesWithoutMovingAnother)
{
    HolderList list;
    EXPECT_EQ(list.add(7, 0), 0u);
    EXPECT_EQ(list.add(8, 0), 1u);
    EXPECT_EQ(list.removeAt(1).holder, -1);
    const HolderList::Moved none = list.removeAt(0);
    EXPECT_EQ(none.holder, -1);
    EXPECT_TRUE(list.empty());
}

}  // namespace
