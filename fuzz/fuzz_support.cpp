#include "fuzz_support.h"

#include "bruk_errlog.h"
#include "bruk_init.h"
#include "bruk_lock.h"
#include "bruk_netbuf.h"
#include "bruk_time.h"
#include "bruk_tr_markup.h"
#include "bruk_xml_sax.h"
#include "xstd-http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ftw.h>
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

std::string* private_home = nullptr;

int remove_entry(const char* path, const struct stat*, int, struct FTW* at)
{
    if (at->level > 0)
        ::remove(path);
    return 0;
}

}  // namespace

const std::string& start_in_private_home(const char* name)
{
    if (private_home)
        return *private_home;
    struct stat shm {};
    const std::string parent = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = parent + "/fuzz_" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        fail("cannot make the private home");
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    private_home = new std::string(pattern);
    std::atexit([] {
        clear_private_home();
        ::rmdir(private_home->c_str());
    });
    const bruk::init started(nullptr);
    bruk::errlog::set_logline_callback_all([](const char*) {});
    return *private_home;
}

void clear_private_home()
{
    ::nftw(private_home->c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void fail(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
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
