// Configuration storage: a small key-value store kept as one file per key.
//
// A key is a path whose separators may be "/" or "\"; each non-empty piece is
// form-encoded into one file-name component (so "." and ".." cannot leave the
// root), and an empty key is the file "_". Roots: system_wide is
// "/etc/kvomar/", per_user is ".kvomar" in the home directory ($HOME, else
// the passwd entry's; never a shared directory). A per-user root that is a
// symbolic link, not a directory or not owned by this user is refused.
// Directories are made 0700 and files 0600; a value is written to a fresh
// file beside the key, flushed to disk and renamed over it, so a key always
// holds its old or its new value, never a partial one.
//
// A memory_only value lives in the process only and shadows the key's file
// for the rest of the process. Values are arbitrary bytes; an absent key reads
// as "". get and set never throw: a failure reads as "" or leaves the old
// value. Any thread may call them; the storage lock guards the memory store
// only, and callers do not write one key from two threads at once.
#pragma once

#include <string>

namespace xstd {

enum StorageLocation { system_wide = 0, per_user = 1 };
enum StorageType { persistent = 0, memory_only = 1 };

// Creates the storage lock; later calls do nothing.
void init_storage();
std::string get_config_string_ex(StorageLocation location, const std::string& key);
void set_config_string_ex(StorageLocation location, const std::string& key, const std::string& value,
                          StorageType type);
// The file that holds the key's value (for messages that tell a user which
// file to remove); empty when the location has no root.
std::string get_config_path(StorageLocation location, const std::string& key);
// Throws bruk::exception saying why when the location's root is refused.
void check_storage_root(StorageLocation location);

}  // namespace xstd
