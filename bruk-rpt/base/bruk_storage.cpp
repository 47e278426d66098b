/*
 * Maps a key to a path under the location's root and keeps the value in that file, or in a
 * process-wide map for memory_only. Both get and set split and encode the key the same way, so
 * they arrive at the same path, which also serves as the map key after the prefix "ex_". A read
 * tries the map before the file. File access goes through check_storage_root first, and failures
 * end in the catch-all of get or set.
 */
#include "base/bruk_storage.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_lock.h"
#include "base/bruk_urlcode.h"
#include "base/bruk_xfile.h"
#include "base/xstd-text.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xstd {

namespace {

// Allocated once and not destroyed, so it can still be locked while the process exits.
bruk::rec_mutex& storage_lock()
{
    static bruk::rec_mutex* lock = new bruk::rec_mutex;
    return *lock;
}

std::map<std::string, std::string>& memory_store()
{
    static std::map<std::string, std::string> store;
    return store;
}

std::string storage_base_path(StorageLocation location)
{
    switch (location) {
    case system_wide:
        return "/etc/kvomar/";
    case per_user: {
        std::string home = bruk::home_directory();
        if (home.empty())
            return {};
        if (home.back() != '/')
            home += '/';
        return home + "/.kvomar/";
    }
    }
    return {};
}

// Both separators are turned into "/" before splitting, so "net\host" and "net/host" name the same
// file. Encoding comes after the split, or the separators themselves would be encoded.
std::vector<std::string> split_storage_key(const std::string& key)
{
    std::string slashed = key;
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    std::vector<std::string> pieces;
    get_tokens(&pieces, slashed, "/");
    if (pieces.empty())
        pieces.emplace_back("_");
    else {
        for (std::string& piece : pieces)
            piece = urlencode(piece);
    }
    return pieces;
}

// Joins the first count pieces: with a, b and c, a count of 2 gives root plus "a/b", and 0 gives
// the root itself. root must bring its own trailing slash.
std::string join_under(const std::string& root, const std::vector<std::string>& pieces, size_t count)
{
    std::string path = root;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            path += '/';
        path += pieces[i];
    }
    return path;
}

std::string storage_file_for_key(StorageLocation location, const std::string& key)
{
    const std::vector<std::string> pieces = split_storage_key(key);
    return join_under(storage_base_path(location), pieces, pieces.size());
}

bool write_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may accept fewer bytes than asked; the loop goes on from the first one not yet
        // written.
        done += static_cast<size_t>(n);
    }
    return true;
}

// A key's file name never holds a "." (pieces are form-encoded), so the
// temporary name cannot be mistaken for another key.
void replace_file(const std::string& path, const std::string& data)
{
    std::string temporary = path + ".XXXXXX";
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system and replaces the old file in one step.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    const bool written = write_all(fd, data) && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when writing
    // failed.
    if (::close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0)
        unlink(temporary.c_str());
}

}  // namespace

void init_storage()
{
    storage_lock();
}

std::string get_config_path(StorageLocation location, const std::string& key)
{
    // Without this test a missing home directory would yield a bare relative path instead of "".
    if (storage_base_path(location).empty())
        return {};
    return storage_file_for_key(location, key);
}

void check_storage_root(StorageLocation location)
{
    if (location != per_user)
        return;
    std::string root = storage_base_path(location);
    if (root.empty())
        throw bruk::exception("storage root refused: no home directory");
    // With a trailing slash lstat would look through a link.
    root.pop_back();
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0) {
        // A root that doesn't exist yet is accepted; set_config_string_ex creates it on the first
        // persistent write.
        if (errno == ENOENT)
            return;
        throw bruk::exception("storage root refused: " + root + " cannot be examined");
    }
    if (S_ISLNK(info.st_mode))
        throw bruk::exception("storage root refused: " + root + " is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        throw bruk::exception("storage root refused: " + root + " is not a directory");
    if (info.st_uid != geteuid())
        throw bruk::exception("storage root refused: " + root + " belongs to another user");
}

std::string get_config_string_ex(StorageLocation location, const std::string& key)
{
    try {
        const std::string path = storage_file_for_key(location, key);
        {
            bruk::rec_lock guard(storage_lock());
            const auto found = memory_store().find("ex_" + path);
            if (found != memory_store().end())
                return found->second;
        }
        check_storage_root(location);
        std::string value;
        bruk::get_file(value, path);
        return value;
    } catch (...) {
        return {};
    }
}

void set_config_string_ex(StorageLocation location, const std::string& key, const std::string& value,
                          StorageType type)
{
    try {
        const std::vector<std::string> pieces = split_storage_key(key);
        const std::string root = storage_base_path(location);
        const std::string path = join_under(root, pieces, pieces.size());
        if (type != persistent) {
            bruk::rec_lock guard(storage_lock());
            memory_store()["ex_" + path] = value;
            return;
        }
        // Makes the root and each parent directory but not the last piece, which is the file: for
        // a/b/c these are the root, a and a/b. A failure to create is passed over; if the
        // directory really is missing, replace_file cannot open its temporary file and the old
        // value stays.
        for (size_t i = 0; i < pieces.size(); ++i) {
            try {
                bruk::create_directory(join_under(root, pieces, i), 0700);
            } catch (const bruk::exception&) {
            }
            // Checked once the root has had its chance to be created, and before anything is made
            // or written beneath it.
            if (i == 0)
                check_storage_root(location);
        }
        replace_file(path, value);
    } catch (...) {
    }
}

}  // namespace xstd
