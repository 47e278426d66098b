// bruk::tr_engine: one complete set of translation tables, as the server side
// produces it: the final text per output kind, context, source string and
// language, and the language table (display names, menu priority, direction,
// matching patterns).
//
// A set is a plain value: it owns all its maps, copies deeply (copies share
// nothing that either could change) and is filled by the packet reader of
// bruk_tr_engine_packet.h, then only queried. Every query is const and keeps
// no state, so a set that nobody modifies may be queried from any thread; a
// set being refilled or assigned must not be queried at the same time.
//
// A lookup miss throws bruk::exception::function("translate"); is_RTL of a
// code missing from the language table throws bruk::exception::function
// ("is_RTL"); get_language reports a miss by returning false. The other
// queries throw only allocation failures.
#pragma once

#include "base/bruk_netbuf.h"
#include "tr/bruk_tr_markup.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bruk {

class tr_engine {
public:
    // Carried with the set; no query reads it.
    struct alias_map {
        std::string first_text;
        std::string second_text;
        tr_cstring source;
    };

    using language_texts = std::map<std::string, std::string>;        // language -> text
    using source_map = std::map<std::string, language_texts>;          // source -> texts
    using context_map = std::map<std::string, source_map>;             // context -> sources
    using output_map = std::map<std::string, context_map>;             // output kind -> contexts
    using attribute_map = std::map<std::string, std::string>;          // attribute -> value
    using language_table = std::map<std::string, attribute_map>;       // code -> attributes
    using data_map = std::map<std::string, std::map<std::string, std::map<std::string, netbuf>>>;

    // Opaque version text; of two sets the one whose version compares
    // greater byte-wise is the newer.
    std::string version;
    // The empty language code holds a source's fallback text.
    output_map translations;
    std::map<std::string, alias_map> aliases;
    language_table languages;
    // Only the language codes (third level) are used.
    data_map language_data;
    // Replacements applied to every looked-up text; nothing fills it.
    std::map<std::string, std::string> substitutions;

    // The stored text for the source in that language; with fallback, the
    // text under the empty language code when the language has none.
    std::string translate(const std::string& output, const std::string& context, const tr_cstring& source,
                          const std::string& language, bool fallback) const;
    // The same for a raw string that may carry a bracketed attribute prefix;
    // the prefix's "ctx" and "output" win over the arguments (each may be null).
    std::string translate(const std::string& raw, const char* context, const char* output,
                          const std::string& language, bool fallback) const;
    std::string substitute(std::string text) const;

    // Adds every language code with texts or data items, then "en"; the empty
    // code is never added. The set is not emptied first.
    void get_languages(std::set<std::string>& out) const;
    // Finds a language by code, else by exact display or native name (first in
    // code order). Null outputs are skipped.
    bool get_language(const std::string& key, std::string* code, std::string* name, std::string* native,
                      int* priority) const;
    // Appends the native names, highest priority first and by display name
    // within one priority, with one "-" between those at or above the
    // threshold and those below it.
    void get_languages_nice(std::vector<std::string>& out, int threshold) const;
    // True when the language's "LAYOUT" is exactly "RTL".
    bool is_RTL(const std::string& code) const;
};

}  // namespace bruk
