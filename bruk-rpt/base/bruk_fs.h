// Paths, file and directory operations, and a directory lister.
//
// Paths are byte strings handed to the system unchanged. Unless noted, a
// failing operation throws bruk::exception::function with the operation's
// name ("filesize", "create_directory", ...). Exceptions to that rule:
// move_file throws the int 1, touch returns -1, file_exists and dirname never
// fail. Nothing here holds shared state; change_current_dir and
// set_directory_to_exe_path change the working directory of the whole process.
// A read_dir belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <dirent.h>
#include <string>
#include <sys/types.h>

namespace bruk {

std::string get_current_dir();
void change_current_dir(const std::string& path);
// The running executable, from /proc/self/exe.
std::string get_exe_path();
// The parent directory: "/usr/bin/prog" -> "/usr/bin", "prog" -> ".",
// "/prog" -> "/", "D:\file" -> "D:\".
std::string dirname(const std::string& path);
void set_directory_to_exe_path();
// $HOME when set and not empty, else the passwd entry's home directory; ""
// when this user has neither. Never throws.
std::string home_directory();
// The XDG desktop directory when one is configured and exists, else $HOME.
std::string desktop_dir();
// The platform name reported to servers: "linux-" and the build's machine.
std::string platform();

bool file_exists(const std::string& path);
int64_t filesize(const std::string& path);
int32_t file_mtime(const std::string& path);
void delete_file(const std::string& path);
// link + unlink: the target must not exist and must be on the same file
// system. Throws the int 1 on failure.
void move_file(const std::string& from, const std::string& to);
// Opens an existing file for appending and closes it: 0, or -1 when it could
// not be opened. Creates nothing and changes nothing.
int touch(const std::string& path);
// Makes the directory with the given permissions (less the umask); an
// existing entry counts as success.
void create_directory(const std::string& path, mode_t mode = 0755);
void remove_directory(const std::string& path);
// Deletes a file, or a directory with everything in it, deepest entries
// first. A symbolic link is deleted itself and never followed. A failure
// inside the tree throws "delete_recursive" after the rest was deleted.
void delete_recursive(const std::string& path);

class read_dir {
public:
    // A directory that does not open gives a finished lister.
    explicit read_dir(const std::string& path);
    ~read_dir();
    read_dir(const read_dir&) = delete;
    read_dir& operator=(const read_dir&) = delete;

    // The next entry's name, skipping "." and ".."; "" when none is left.
    std::string next();
    static bool valid_file(const std::string& name);

private:
    DIR* dir;
};

}  // namespace bruk
