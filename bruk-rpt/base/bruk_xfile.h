// bruk::xfile: an owned standard-I/O stream with fixed open modes, and the
// whole-file helpers built on it.
//
// An xfile owns its FILE* and closes it in the destructor (an error of that
// close is dropped: call close() to learn about it). With throw_on_error a
// failing open, write or close throws a bruk::exception whose text is
// ":<errno> (<system text>) function=<name> file=<path>"; without it the
// operation just returns and the stream may stay unopened. Reads never throw;
// they return false at the end of the file, on an error or when closed, and
// error() tells the two apart.
//
// An xfile is used by one thread at a time. put_file and get_file throw the
// same texts; put_file also reports a failure of the final flush, and
// get_file a read error ("fread").
#pragma once

#include "base/bruk_netbuf.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace bruk {

class xfile {
public:
    enum class mode { read = 0, write = 1, append = 2, update = 3, update_or_create = 4 };

    xfile(const std::string& path, mode m, bool throw_on_error);
    ~xfile();
    xfile(const xfile&) = delete;
    xfile& operator=(const xfile&) = delete;

    operator FILE*() const { return file; }
    explicit operator bool() const { return file != nullptr; }

    void write(const void* data, size_t length);
    void write(const std::string& text);
    // Writes the buffer's pieces in order.
    void write(const netbuf& data);
    void writeline(const std::string& text);
    // Appends up to 65536 bytes; false when nothing more could be read.
    bool read(std::string& out);
    // Reads up to `piece` bytes (65536 for 0) straight into room at the back
    // of `out`; false when nothing was read.
    bool read(netbuf& out, size_t piece);
    // True after a read failed for a reason other than the end of the file.
    bool error() const;
    void close();

    // Ignores SIGXFSZ for the process: a write past the file-size limit
    // fails with EFBIG instead of ending it.
    static void init();

private:
    void fail(const char* name) const;

    FILE* file = nullptr;
    bool throw_on_error;
    std::string path;
};

void put_file(const std::string& path, const std::string& data);
void put_file(const std::string& path, const netbuf& data);
void get_file(std::string& out, const std::string& path);
// Reads `piece` bytes at a time (65536 for 0).
void get_file(netbuf& out, const std::string& path, size_t piece);

}  // namespace bruk
