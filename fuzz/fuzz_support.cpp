/*
 * Brings up the runtime parts that fuzz targets need, manages a throwaway home directory and cuts
 * the raw input into pieces. A target that uses stored settings calls start_in_private_home first
 * and clear_private_home between inputs, since the latter needs the directory to exist. The input
 * methods move one shared cursor, so the order of the calls decides which bytes each gets.
 */
#include "fuzz_support.h"

#include "support/private_home.h"

#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_time.h"
#include "bruk_init.h"
#include "http/xstd-http.h"
#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_sax.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

void start()
{
    static const bool started = [] {
        bruk::init_unixtime();
        bruk::init_bruklock();
        bruk::task_lock();
        bruk::init_errlog();
        bruk::init_netbuf();
        bruk::init_xml_sax();
        bruk::init_translate();
        xstd::http_init_error_codes();
        return true;
    }();
    static_cast<void>(started);
}

namespace {

test_support::private_home* home = nullptr;

int remove_entry(const char* path, const struct stat*, int, struct FTW* at)
{
    // Level 0 is the home itself, which stays. Returning 0 even when a removal fails keeps the
    // walk going.
    if (at->level > 0)
        ::remove(path);
    return 0;
}

}  // namespace

const std::string& start_in_private_home(const char* name)
{
    // Only the name given in the first call counts.
    if (home)
        return home->path();
    struct stat shm {};
    const std::string parent = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    // Registered before the runtime starts, so the directory goes only after
    // the runtime's own clean-up at exit.
    std::atexit([] { delete home; });
    try {
        home = new test_support::private_home(std::string("fuzz_") + name, parent);
    } catch (const std::exception&) {
        fail("cannot make the private home");
    }
    bruk::errlog::set_logline_callback_all([](const char*) {});
    return home->path();
}

// FTW_DEPTH visits a directory after its contents, so it is empty when removed, and FTW_PHYS does
// not follow symbolic links out of the home.
void clear_private_home()
{
    ::nftw(home->path().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void fail(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void set_abortive(int fd)
{
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

void close_abortively(int fd)
{
    set_abortive(fd);
    ::close(fd);
}

uint8_t input::byte()
{
    if (m_size == 0)
        return 0;
    --m_size;
    return *m_data++;
}

std::string input::field()
{
    const void* zero = std::memchr(m_data, 0, m_size);
    const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - m_data) : m_size;
    std::string text(reinterpret_cast<const char*>(m_data), length);
    // The zero byte is skipped but not returned: from "ab", zero, "c" this yields "ab", moves on
    // by 3 and leaves "c".
    const size_t used = zero ? length + 1 : length;
    m_data += used;
    m_size -= used;
    return text;
}

std::string input::rest()
{
    std::string text(reinterpret_cast<const char*>(m_data), m_size);
    m_data += m_size;
    m_size = 0;
    return text;
}

}  // namespace fuzz
