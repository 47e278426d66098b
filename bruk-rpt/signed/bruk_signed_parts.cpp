/*
 * Rebuilds a program from new and cached parts, verifies the whole and then brings the cache up to
 * date. Saving runs in two phases: the first assembles the bytes in order and only notes the
 * intended cache changes, the second carries them out once the signature has passed. The one
 * change made earlier is the deletion of a cached part that fails its MD5. The cache has no index:
 * a file's name is its part's MD5, which is how the listing and the lookup agree.
 */
#include "signed/bruk_signed_parts.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_hash.h"
#include "base/bruk_xfile.h"
#include "base/xstd-text-hex.h"
#include "signed/bruk_rsa_verify.h"

#include <cstdio>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

namespace bruk {

namespace {

// Both cache_path and get_my_md5 depend on this prefix; files written under a different one are no
// longer found or reported.
const std::string cache_prefix = "file_cache_v2_";
constexpr size_t md5_hex_length = 32;

const errlog& log_channel()
{
    static const errlog channel("signed", true);
    return channel;
}

std::string in_dir(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

std::string cache_path(const std::string& dir, const std::string& md5)
{
    return in_dir(dir, cache_prefix + xstd::hexcode(md5));
}

// Process and thread in the name keep simultaneous saves apart.
std::string temp_path(const std::string& dir)
{
    std::ostringstream name;
    name << "tmp_" << getpid() << "_" << reinterpret_cast<const void*>(pthread_self());
    return in_dir(dir, name.str());
}

// Upper-case digits are refused because cache_path builds lower-case names, so such a file could
// be reported to the server but never opened again.
bool is_md5_hex(const std::string& text)
{
    if (text.size() != md5_hex_length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

struct cache_write {
    netbuf bytes;
    std::string path;
};

// A pending change for a part that was read from the cache; drop carries the part's no_cache mark.
struct cache_keep {
    std::string path;
    bool drop;
};

// Replaces any file already under the name at once, so a reader never sees a
// half-written part and no temporary file stays behind.
void write_cache_file(const std::string& dir, const cache_write& write)
{
    // The temporary file sits in the cache directory itself, so the rename stays within one file
    // system. One thread reuses the same name for each part, which works because every write is
    // renamed or unlinked before the next begins.
    const std::string temp = temp_path(dir);
    try {
        put_file(temp, write.bytes);
        if (std::rename(temp.c_str(), write.path.c_str()) != 0)
            throw exception::system_error("construct_signed_parts::save", "rename");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

// A part whose bytes no longer match its name would be offered to the server
// again and again; removing it lets the next request fetch it anew.
void drop_corrupt_part(const std::string& path)
{
    log_channel().log(0, "cached part does not match its name, deleting " + path);
    // A failed deletion is only logged; save reports the mismatch either way.
    if (::unlink(path.c_str()) != 0)
        log_channel().log(0, "could not delete " + path + ": " + system_error_string());
}

}  // namespace

void construct_signed_parts::set_signed_format_query(std::map<std::string, std::string>& params)
{
    params["use_signed_format"] = "2";
}

void construct_signed_parts::get_my_md5(const std::string& cache_dir, std::set<std::string>& out)
{
    read_dir dir(cache_dir);
    for (std::string name = dir.next(); !name.empty(); name = dir.next()) {
        if (name.compare(0, cache_prefix.size(), cache_prefix) != 0)
            continue;
        std::string md5 = name.substr(cache_prefix.size());
        if (!is_md5_hex(md5))
            continue;
        // Turns the 32 digits into the 16 raw bytes in place, the form in which chunk::md5 names a
        // part.
        xstd::dehexcode(md5);
        out.insert(std::move(md5));
    }
}

int construct_signed_parts::save(const std::string& cache_dir, const connection_def* definition, netbuf& out) const
{
    std::string key;
    try {
        if (definition)
            key = definition->get_grid_setting("key_ss");
    } catch (...) {
        // A null definition or a failed lookup continues with an empty key. It has no room for the
        // modulus count, so verify_rsa refuses it, provided the parts could be assembled first.
        key.clear();
    }
    return save(cache_dir, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()), out);
}

int construct_signed_parts::save(const std::string& cache_dir, const unsigned char* key, int key_length,
                                 netbuf& out) const
{
    out.clear();
    if (parts.empty())
        return save_failed;
    try {
        std::vector<cache_write> writes;
        std::vector<cache_keep> keeps;
        for (const chunk& part : parts) {
            if (part.md5.empty()) {
                out.append(part.part_bytes);
                // A new part marked no_cache goes into the program but is never written to disk.
                if (!part.no_cache)
                    writes.push_back({part.part_bytes, cache_path(cache_dir, get_md5(part.part_bytes))});
                continue;
            }
            const std::string path = cache_path(cache_dir, part.md5);
            netbuf cached;
            get_file(cached, path, 0);
            // The file is hashed again on each use, since its name alone does not prove what it
            // holds now.
            if (get_md5(cached) != part.md5) {
                drop_corrupt_part(path);
                out.clear();
                // Returns at the first mismatch, so one call deletes at most one part and later
                // parts are not looked at.
                return cached_part_mismatch;
            }
            out.append(cached);
            keeps.push_back({path, part.no_cache});
        }

        // The hash covers the joined parts in list order, so a reordered, missing or extra part
        // fails just as a changed byte does. The raw 64-byte digest is what gets verified, not its
        // hex form.
        xstd::sha512 digest;
        digest.update(out);
        const std::string sha = digest.finish();
        if (!verify_rsa(key, key_length, reinterpret_cast<const unsigned char*>(signature.data()),
                        static_cast<int>(signature.size()), reinterpret_cast<const unsigned char*>(sha.data()),
                        static_cast<int>(sha.size()))) {
            out.clear();
            return bad_signature;
        }

        // From here on files change. If one operation throws, the result is save_failed and out is
        // emptied although the signature was good, and the cache files already written stay.
        for (const cache_write& write : writes)
            write_cache_file(cache_dir, write);
        for (const cache_keep& keep : keeps) {
            if (keep.drop)
                delete_file(keep.path);
            else
                touch(keep.path);
        }
        return saved;
    } catch (const exception& e) {
        log_channel().log(0, "saving the package failed: " + e.description());
    } catch (...) {
        log_channel().log(0, "saving the package failed");
    }
    // An exception can arrive with some parts already appended, so the unfinished program is
    // discarded here.
    out.clear();
    return save_failed;
}

}  // namespace bruk
