/*
 * Draws bytes from the kernel; the string and integer forms both go through fill_random, which
 * fills the whole range or throws.
 */
#include "base/bruk_entropy.h"

#include "base/bruk_exception.h"

#include <cerrno>
#include <sys/random.h>

namespace xstd {

void init_crypto()
{
    char probe = 0;
    // EAGAIN only means that the pool is not ready yet, and EINTR that a signal came; neither
    // shows the call to be missing.
    if (getrandom(&probe, 1, GRND_NONBLOCK) < 0 && errno != EAGAIN && errno != EINTR)
        throw bruk::exception::system_error("init_crypto", "getrandom");
}

void fill_random(void* data, size_t length)
{
    auto* out = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t n = getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw bruk::exception::system_error("fill_random", "getrandom");
        }
        // One call may deliver fewer bytes than asked for, so step on by what arrived.
        out += n;
        length -= static_cast<size_t>(n);
    }
}

std::string get_random_bytes(int count)
{
    // Tested before the cast, which would turn a negative count into a huge size.
    if (count <= 0)
        return std::string();
    std::string bytes(static_cast<size_t>(count), '\0');
    fill_random(bytes.data(), bytes.size());
    return bytes;
}

int rnd_f(void*)
{
    int value = 0;
    fill_random(&value, sizeof value);
    return value;
}

}  // namespace xstd
