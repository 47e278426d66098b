/*
 * Wraps POSIX path, file and directory calls, turning failed calls into named exceptions or plain
 * results as each operation requires. The desktop lookup starts from the HOME variable and lets an
 * entry in user-dirs.dirs override it when that directory exists. Recursive deletion works on open
 * directory descriptors, so each entry is resolved relative to the directory being emptied and not
 * through a path that could change meanwhile. It reads names through the same filter as the
 * lister, which keeps "." and ".." out of both.
 */
#include "base/bruk_fs.h"

#include "base/bruk_exception.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bruk {

namespace {

std::string home_dir()
{
    const char* home = std::getenv("HOME");
    if (!home)
        throw exception::function("desktop_dir");
    return home;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: "$HOME/..." or an absolute
// path, in double quotes; "" when the file does not name one.
std::string configured_desktop(const std::string& home)
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the lookup never depends on the
    // working directory.
    const std::string config =
        (config_home && *config_home == '/') ? std::string(config_home) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::string line;
    while (std::getline(in, line)) {
        // The length test keeps the key's own opening quote from passing as the closing one: a
        // line that is just the 17-character key also ends in a quote, and the length computed
        // below would wrap around.
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // For XDG_DESKTOP_DIR="$HOME/Desktop" the line has 31 characters and the key 17, so 31 -
        // 17 - 1 = 13 characters remain: $HOME/Desktop. With home "/home/u" the result is
        // "/home/u/Desktop".
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            return home + value.substr(5);
        // The first well-formed line decides; a relative value gives "" and later lines are not
        // read.
        return value.empty() || value[0] != '/' ? std::string() : value;
    }
    return {};
}

std::vector<std::string> entry_names(int dir_fd)
{
    std::vector<std::string> names;
    // closedir() also closes the descriptor its stream was made from, so the stream gets a
    // duplicate and the caller can go on using dir_fd for its deletions.
    const int listing_fd = dup(dir_fd);
    if (listing_fd < 0)
        return names;
    DIR* listing = fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (read_dir::valid_file(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return names;
}

// Empties the directory open as dir_fd. Every entry is looked at without
// following links, and a subdirectory is entered only through O_NOFOLLOW, so a
// link is removed as itself. Returns false when anything stayed behind.
bool clear_directory(int dir_fd)
{
    bool complete = true;
    // The names are collected before anything is deleted, because removing entries during a
    // readdir() pass leaves it unspecified what the rest of the pass returns.
    for (const std::string& name : entry_names(dir_fd)) {
        struct stat info {};
        if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A failure is only noted and the loop goes on, so one stubborn entry doesn't keep its
            // siblings from being deleted.
            complete = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                complete = false;
                continue;
            }
            if (!clear_directory(sub))
                complete = false;
            ::close(sub);
            // AT_REMOVEDIR succeeds only on an empty directory, so this has to follow the
            // recursive call.
            if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0)
                complete = false;
        } else if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
            complete = false;
        }
    }
    return complete;
}

}  // namespace

std::string get_current_dir()
{
    std::string buffer(16383, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        throw exception::function("get_current_dir");
    // getcwd() ends the path with a null byte inside the oversized buffer; the string is cut there
    // so that its size matches the path.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

void change_current_dir(const std::string& path)
{
    if (chdir(path.c_str()) != 0)
        throw exception::function("change_current_dir");
}

std::string get_exe_path()
{
    std::string buffer(256, '\0');
    for (;;) {
        // readlink() adds no terminator and shortens silently, so its count is the only length
        // available. A 300-byte path returns 256 on the first pass, the buffer grows to 512, and
        // the second pass returns 300, which fits.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw exception::function("get_exe_path");
        // A result that fills the buffer may have been cut short.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string dirname(const std::string& path)
{
    // Remembered before cutting, since the cut may remove the leading slash that marks the path as
    // absolute.
    const bool absolute = (!path.empty() && path[0] == '/') || (path.size() > 1 && path[1] == ':');
    std::string rest = path;
    const size_t slash = rest.rfind('/');
    if (slash != std::string::npos)
        rest.erase(slash);
    const size_t backslash = rest.rfind('\\');
    if (backslash != std::string::npos)
        rest.erase(backslash);
    if (slash == std::string::npos && backslash == std::string::npos)
        return ".";
    // No separator left means the parent is a root, which needs its separator back: "/prog" is cut
    // to "" and becomes "/", "D:\file" is cut to "D:" and becomes "D:\".
    if (absolute && rest.find_first_of("/\\") == std::string::npos)
        return rest.empty() ? std::string("/") : rest + "\\";
    return rest;
}

void set_directory_to_exe_path()
{
    change_current_dir(dirname(get_exe_path()));
}

std::string home_directory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A return of 0 with a null result means the user has no entry, so both are tested. pw_dir
    // points into the buffer and is copied into the returned string before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string desktop_dir()
{
    const std::string home = home_dir();
    const std::string desktop = configured_desktop(home);
    struct stat info {};
    // stat() follows links, so a desktop that is a link to a directory is accepted.
    if (!desktop.empty() && stat(desktop.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return desktop;
    return home;
}

std::string platform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
#error "unknown machine: add its name to platform()"
#endif
}

bool file_exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

int64_t filesize(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw exception::function("filesize");
    return static_cast<int64_t>(info.st_size);
}

int32_t file_mtime(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw exception::function("file_mtime");
    return static_cast<int32_t>(info.st_mtime);
}

void delete_file(const std::string& path)
{
    if (unlink(path.c_str()) != 0)
        throw exception::function("delete_file");
}

void move_file(const std::string& from, const std::string& to)
{
    if (link(from.c_str(), to.c_str()) != 0 || unlink(from.c_str()) != 0)
        throw 1;
}

int touch(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::close(fd);
    return 0;
}

void create_directory(const std::string& path, mode_t mode)
{
    // EEXIST is accepted whatever kind of entry has the name, so success doesn't prove that the
    // path is a directory.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        throw exception::function("create_directory");
}

void remove_directory(const std::string& path)
{
    if (rmdir(path.c_str()) != 0)
        throw exception::function("remove_directory");
}

void delete_recursive(const std::string& path)
{
    struct stat info {};
    // lstat() describes a link itself, so a link to a directory takes the delete_file branch and
    // its target stays untouched.
    if (lstat(path.c_str(), &info) != 0)
        throw exception::function("delete_recursive");
    if (!S_ISDIR(info.st_mode)) {
        delete_file(path);
        return;
    }
    bool complete = true;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        complete = clear_directory(fd);
        ::close(fd);
    }
    // Tried even when the directory could not be opened, since rmdir() needs no read permission on
    // it and still removes an empty one.
    remove_directory(path);
    if (!complete)
        throw exception::function("delete_recursive");
}

read_dir::read_dir(const std::string& path) : dir(opendir(path.c_str())) {}

read_dir::~read_dir()
{
    if (dir)
        closedir(dir);
}

std::string read_dir::next()
{
    while (dir) {
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            closedir(dir);
            // Clearing the handle makes later calls return "" at once and keeps the destructor
            // from closing the stream a second time.
            dir = nullptr;
            break;
        }
        if (valid_file(entry->d_name))
            return entry->d_name;
    }
    return {};
}

bool read_dir::valid_file(const std::string& name)
{
    return name != "." && name != "..";
}

}  // namespace bruk
