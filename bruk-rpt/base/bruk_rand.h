// The process-wide pseudo-random generator and the C library's generators.
//
// bruk::rand draws from one MT19937 generator (the reference algorithm, so a
// fixed seed gives the published sequence) for ids, shuffles and jitter; it
// protects nothing (see bruk_entropy.h for that). init_rand seeds it from the
// kernel's random source; seed_rand fixes the seed so that tests and tools
// can replay a sequence. A draw before either seeds with 5489, the
// reference default.
//
// Every call is thread-safe: the generator is used under its own recursive
// lock, held for one draw or one seeding. The hook x_rand, when a host sets
// it, replaces the generator and is called without the lock. init_rand throws
// bruk::exception when the random source fails; drawing never throws.
#pragma once

#include <cstdint>

namespace bruk {

// Replaces bruk::rand when set; null unless a host supplies one.
extern int (*x_rand)();

// Seeds the generator from the kernel's random source.
void init_rand();
// Seeds the generator with a fixed seed (reference MT19937 initialisation).
void seed_rand(uint32_t seed);
// The next draw: 0 to 2147483647, the generator's 32-bit output shifted
// right by one bit.
int rand();
// Seeds the C library's srand and srandom generators.
void init_random();
// With true, re-seeds the C library's generators for a newly adopted thread.
void foreign_thread(bool reseed);

}  // namespace bruk
