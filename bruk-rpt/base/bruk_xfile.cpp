#include "base/bruk_xfile.h"

#include "base/bruk_exception.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace bruk {

namespace {

constexpr size_t read_piece = 65536;

const char* mode_text(xfile::mode m)
{
    switch (m) {
    case xfile::mode::read:
        return "rb";
    case xfile::mode::write:
        return "wb";
    case xfile::mode::append:
        return "ab";
    case xfile::mode::update:
    case xfile::mode::update_or_create:
        return "r+b";
    }
    return nullptr;
}

// ":<errno> (<text>) function=<name> file=<path>", the text every file failure carries.
exception file_error(int error_number, const char* name, const std::string& path)
{
    exception e;
    e.stream() << error_number << " (" << system_error_string(error_number) << ") function=" << name
               << " file=" << path;
    return e;
}

}  // namespace

xfile::xfile(const std::string& file_path, mode m, bool throw_errors)
    : throw_on_error(throw_errors), path(file_path)
{
    const char* text = mode_text(m);
    if (!text) {
        errno = EINVAL;
        fail("invalid_mode");
        return;
    }
    file = std::fopen(path.c_str(), text);
    if (file || m != mode::update_or_create) {
        if (!file)
            fail("fopen");
        return;
    }
    // Missing file: create it without truncating a file that appeared in the
    // meantime, then reopen the same stream for reading and writing.
    FILE* created = std::fopen(path.c_str(), "ab");
    if (created)
        file = std::freopen(path.c_str(), "r+b", created);
    if (!file)
        fail("freopen");
}

xfile::~xfile()
{
    if (file)
        std::fclose(file);
}

void xfile::fail(const char* name) const
{
    if (throw_on_error)
        throw file_error(errno, name, path);
}

void xfile::write(const void* data, size_t length)
{
    if (!file) {
        errno = EBADF;
        fail("fwrite");
        return;
    }
    if (length != 0 && std::fwrite(data, 1, length, file) != length)
        fail("fwrite");
}

void xfile::write(const std::string& text)
{
    write(text.data(), text.size());
}

void xfile::write(const netbuf& data)
{
    for (netbuf::iterator piece(data); piece.valid(); piece.next()) {
        const char* bytes = nullptr;
        int length = 0;
        piece.get(bytes, length);
        write(bytes, static_cast<size_t>(length));
    }
}

void xfile::writeline(const std::string& text)
{
    write(text + "\n");
}

bool xfile::read(std::string& out)
{
    if (!file)
        return false;
    const size_t old_size = out.size();
    out.resize(old_size + read_piece);
    const size_t got = std::fread(out.data() + old_size, 1, read_piece, file);
    out.resize(old_size + got);
    return got != 0;
}

bool xfile::read(netbuf& out, size_t piece)
{
    if (!file)
        return false;
    const int room = static_cast<int>(std::min<size_t>(piece == 0 ? read_piece : piece, netbuf::whole_length));
    char* target = out.allocate_back(room);
    const size_t got = std::fread(target, 1, static_cast<size_t>(room), file);
    out.erase_back(room - static_cast<int>(got));
    return got != 0;
}

bool xfile::error() const
{
    return file && std::ferror(file);
}

void xfile::close()
{
    if (!file)
        return;
    FILE* closing = file;
    file = nullptr;
    if (std::fclose(closing) != 0)
        fail("fclose");
}

void xfile::init()
{
    // Past the file-size limit (RLIMIT_FSIZE) a write fails with EFBIG, which
    // every writer reports like a full disk, instead of the default action
    // of SIGXFSZ, which would end the process. Child processes get the
    // default back (process::system).
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

template <typename Data>
void put_whole(const std::string& path, const Data& data)
{
    xfile f(path, xfile::mode::write, true);
    f.write(data);
    // Closing here rather than in the destructor reports a failing final flush.
    f.close();
}

template <typename Out, typename... Piece>
void get_whole(Out& out, const std::string& path, Piece... piece)
{
    out.clear();
    xfile f(path, xfile::mode::read, true);
    while (f.read(out, piece...)) {
    }
    if (f.error())
        throw file_error(errno, "fread", path);
}

}  // namespace

void put_file(const std::string& path, const std::string& data)
{
    put_whole(path, data);
}

void put_file(const std::string& path, const netbuf& data)
{
    put_whole(path, data);
}

void get_file(std::string& out, const std::string& path)
{
    get_whole(out, path);
}

void get_file(netbuf& out, const std::string& path, size_t piece)
{
    get_whole(out, path, piece);
}

}  // namespace bruk
