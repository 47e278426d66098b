#include "base/bruk_rand.h"

#include "base/bruk_entropy.h"
#include "base/bruk_lock.h"
#include "base/bruk_thread.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <unistd.h>

namespace bruk {

int (*x_rand)() = nullptr;

namespace {

struct generator {
    rec_mutex lock;
    std::mt19937 twister;  // default-constructed with the reference seed 5489
};

// Made on first use, so a draw during static initialisation is still safe,
// and never destroyed: detached threads may still draw while the process exits.
generator& the_generator()
{
    static generator* g = new generator;
    return *g;
}

// Time, processor time, thread and process: differs between threads and runs.
uint32_t clock_seed()
{
    return static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock()) +
           static_cast<uint32_t>(get_current_thread_id()) + static_cast<uint32_t>(getpid());
}

}  // namespace

void init_rand()
{
    uint32_t seed = 0;
    xstd::fill_random(&seed, sizeof seed);
    seed_rand(seed);
}

void seed_rand(uint32_t seed)
{
    generator& g = the_generator();
    rec_lock hold(g.lock);
    g.twister.seed(seed);
}

int rand()
{
    if (x_rand)
        return x_rand();
    generator& g = the_generator();
    rec_lock hold(g.lock);
    return static_cast<int>(g.twister() >> 1);
}

void init_random()
{
    std::srand(clock_seed());
    srandom(clock_seed());
}

void foreign_thread(bool reseed)
{
    if (reseed)
        init_random();
}

}  // namespace bruk
