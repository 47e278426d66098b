// A signed program package and the client's cache of its parts.
//
// The server delivers a program as a list of parts; a part the client already
// holds in its cache (reported by get_my_md5 in the request) comes as its raw
// 16-byte MD5 instead of its bytes. save() assembles the parts, checks the
// grid's RSA signature over the SHA-512 of the whole program and only then
// updates the cache: new parts are written under "file_cache_v2_" + the
// lower-case hex of their MD5, through a temporary file renamed into place,
// and parts marked no_cache are removed.
//
// A package is a value; one thread uses it at a time. save() takes no lock:
// two saves into one cache directory use different temporary names but are
// not otherwise coordinated. save() never throws; get_my_md5 throws only
// std::bad_alloc; the packet reader throws the packet parse exceptions.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_packet.h"
#include "transport/bruk_connection_def.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bruk {

class construct_signed_parts {
public:
    struct chunk {
        // Not empty: the raw MD5 of a part in the client's cache, whose bytes
        // were not sent.
        std::string md5;
        // The part's bytes when md5 is empty.
        netbuf part_bytes;
        // The part is not to stay in the cache.
        bool no_cache = false;
    };

    // Results of save().
    enum : int { saved = 0, cached_part_mismatch = 1, bad_signature = 2, save_failed = 3 };

    std::vector<chunk> parts;
    std::string signature;

    // Asks the server for the signed format.
    static void set_signed_format_query(std::map<std::string, std::string>& params);
    // Adds the raw MD5 of every part in the cache directory; names that are
    // not "file_cache_v2_" and 32 lower-case hex digits are skipped, and a
    // missing directory adds nothing.
    static void get_my_md5(const std::string& cache_dir, std::set<std::string>& out);

    // Assembles the program into `out`, verifies it with the key in the
    // "key_ss" layout and updates the cache. 0 verified (`out` holds the
    // program); 1 a cached part does not match its MD5 (that cache file is
    // deleted); 2 the signature or key is bad; 3 no parts, or a file
    // operation failed. On every result but 0, `out` is left empty.
    int save(const std::string& cache_dir, const unsigned char* key, int key_length, netbuf& out) const;
    // The same with the grid's "key_ss" setting as the key; a grid without
    // one gives 2.
    int save(const std::string& cache_dir, const connection_def* definition, netbuf& out) const;
};

}  // namespace bruk

template <>
struct bruk_packet<bruk::construct_signed_parts::chunk> {
    template <packet_buffer B>
    static void pop(B& packet, bruk::construct_signed_parts::chunk& target)
    {
        bool has_data = false;
        bruk_packet<bool>::pop(packet, has_data);
        if (has_data) {
            bruk_packet<netbuf>::pop(packet, target.part_bytes);
            target.md5.clear();
        } else {
            bruk_packet<std::string>::pop(packet, target.md5);
            target.part_bytes.clear();
        }
        netbuf extension;
        bruk_packet<netbuf>::pop(packet, extension);
        bruk_packet<bool>::pop(packet, target.no_cache);
    }
};

template <>
struct bruk_packet<bruk::construct_signed_parts> {
    template <packet_buffer B>
    static void pop(B& packet, bruk::construct_signed_parts& target)
    {
        netbuf extension;
        bruk_packet<netbuf>::pop(packet, extension);
        bruk_packet<std::string>::pop(packet, target.signature);
        bruk_packet<std::vector<bruk::construct_signed_parts::chunk>>::pop(packet, target.parts);
    }
};
