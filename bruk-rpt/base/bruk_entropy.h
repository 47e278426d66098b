// Random bytes that protect something (authentication nonces, tunnel ids, the
// TLS layer's random source), read from the kernel with getrandom(2).
//
// Every call is thread-safe and holds no lock: the kernel serialises. The
// calls block only while the kernel's pool is not yet initialised, early in
// boot. A failing getrandom throws bruk::exception::system_error naming the
// caller and "getrandom".
#pragma once

#include <cstddef>
#include <string>

namespace xstd {

// Checks once at start-up that the kernel offers getrandom, so that a missing
// random source fails the start rather than the first secure connection.
void init_crypto();
// `count` random bytes; a count of 0 or less gives the empty string.
std::string get_random_bytes(int count);
// One random int; the random-number callback of the TLS layer (the context
// is not used).
int rnd_f(void* context);
// Fills the memory with random bytes.
void fill_random(void* data, size_t length);

}  // namespace xstd
