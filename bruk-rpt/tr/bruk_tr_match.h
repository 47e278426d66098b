// Choosing the interface language from the user's preferred languages
// (bruk_preferred_languages.h) and a language table.
//
// A language's "MATCH_MAC" attribute lists, separated by "|", the system
// language identifiers that select it; a pattern matches an identifier that
// equals it or begins with it followed by "-" (whole subtags, case matters).
// A language whose "MATCH_MAC_AFTER" names another code is tried right after
// that code. Only the first preferred identifier is matched.
//
// No state beyond the caller's table; lines go to the log channel
// "system locale (mac)". Nothing throws for missing or odd data (only
// allocation failures): no identifier, or no match, gives the default "en"
// when asked for, else false with the output untouched.
#pragma once

#include "tr/bruk_tr_engine.h"

#include <string>
#include <vector>

namespace bruk {

// match_system_ex over the set's language table.
bool match_system(std::string& out, const tr_engine& engine, bool use_default, bool system_locale);
// True when out was set: the first language, in lcs_after_sort order, one of
// whose patterns covers the preferred identifier; else, with use_default, "en".
// system_locale is accepted for callers on other platforms and not used.
bool match_system_ex(std::string& out, const tr_engine::language_table& languages, bool use_default,
                     bool system_locale);
// Appends the non-empty pieces of text between "|" characters.
void parse_language_match(std::vector<std::string>& out, const std::string& text);

// Orders language codes by their chains of links: the chain of a code is
// [farthest linked code, ..., linked code, the code], following the link
// attribute through the table until a code is missing, has no link, or 1000
// links were followed (so cycles end). Chains compare lexicographically.
// Holds a pointer to the caller's table, which must outlive it.
class lcs_after_sort {
public:
    lcs_after_sort(std::string link_attribute, const tr_engine::language_table* languages);

    // Appends the chain of code to chain; depth counts the links followed.
    void build_digits(std::vector<std::string>& chain, const std::string& code, int depth) const;
    bool operator()(const std::string& a, const std::string& b) const;

private:
    std::string m_link;
    const tr_engine::language_table* m_languages;
};

}  // namespace bruk
