/*
 * Pins bruk::rand to the reference MT19937 sequence with the lowest bit dropped, and checks that
 * it can be replayed, replaced and drawn from by several threads; the random bytes of xstd are
 * tested separately. Generator and hook are shared by the whole process, so a test that expects
 * certain numbers seeds first, and the one that sets the hook clears it again.
 */
#include "base/bruk_entropy.h"
#include "base/bruk_rand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Rand, ReferenceSequenceForSeed5489)
{
    // The first outputs of the reference MT19937 for its default seed.
    const uint32_t reference[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u,
                                  4161255391u, 3922919429u, 949333985u,  2715962298u, 1323567403u};
    // Shifting right by one makes a 32-bit output fit a non-negative int: 3499211612 becomes
    // 1749605806.
    bruk::seed_rand(5489);
    for (uint32_t r : reference)
        EXPECT_EQ(bruk::rand(), static_cast<int>(r >> 1));
}

TEST(Rand, TenThousandthOutputOfReference)
{
    // The C++ standard fixes the 10000th output of mt19937 seeded with 5489.
    bruk::seed_rand(5489);
    // Starts at 1, so 9999 outputs are thrown away.
    for (int i = 1; i < 10000; ++i)
        bruk::rand();
    EXPECT_EQ(bruk::rand(), static_cast<int>(4123659995u >> 1));
}

TEST(Rand, SameSeedReplays)
{
    bruk::seed_rand(42);
    std::vector<int> first;
    // 700 draws go past the 624 words of MT19937's state, so a refill is replayed too.
    for (int i = 0; i < 700; ++i)
        first.push_back(bruk::rand());
    bruk::seed_rand(42);
    for (int i = 0; i < 700; ++i)
        EXPECT_EQ(bruk::rand(), first[static_cast<size_t>(i)]);
}

TEST(Rand, ResultsAreNonNegative)
{
    bruk::init_rand();
    for (int i = 0; i < 5000; ++i) {
        const int r = bruk::rand();
        ASSERT_GE(r, 0);
    }
}

TEST(Rand, HookReplacesGenerator)
{
    bruk::x_rand = [] { return 7; };
    const int r = bruk::rand();
    // Cleared before the comparison, so later tests get the generator back.
    bruk::x_rand = nullptr;
    EXPECT_EQ(r, 7);
}

TEST(Rand, ConcurrentDrawsShareOneSequence)
{
    bruk::seed_rand(1);
    std::vector<int> expected;
    for (int i = 0; i < 4000; ++i)
        expected.push_back(bruk::rand());
    bruk::seed_rand(1);
    std::vector<std::vector<int>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& out : drawn)
        threads.emplace_back([&out] {
            for (int i = 0; i < 1000; ++i)
                out.push_back(bruk::rand());
        });
    for (auto& t : threads)
        t.join();
    // Threads interleave in no fixed order, so the values are compared as a multiset: 4 x 1000
    // draws must be the 4000 expected ones, none lost or handed out twice.
    std::multiset<int> got;
    for (const auto& out : drawn)
        got.insert(out.begin(), out.end());
    EXPECT_EQ(got, std::multiset<int>(expected.begin(), expected.end()));
}

TEST(RandomBytes, Counts)
{
    EXPECT_EQ(xstd::get_random_bytes(0), "");
    EXPECT_EQ(xstd::get_random_bytes(-3), "");
    EXPECT_EQ(xstd::get_random_bytes(16).size(), 16u);
    EXPECT_NE(xstd::get_random_bytes(32), xstd::get_random_bytes(32));
}

TEST(RandomBytes, InitCryptoFindsTheSource)
{
    EXPECT_NO_THROW(xstd::init_crypto());
    std::set<int> values;
    for (int i = 0; i < 8; ++i)
        values.insert(xstd::rnd_f(nullptr));
    EXPECT_GT(values.size(), 1u);
}

}  // namespace
