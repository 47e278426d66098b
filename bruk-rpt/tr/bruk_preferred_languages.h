// The user's preferred interface languages, read from the locale environment
// in order of preference: the colon-separated LANGUAGE list, then LC_ALL,
// LC_MESSAGES and LANG.
//
// Each entry is turned into a language identifier with "-" between subtags,
// the form the language table's matching patterns use: "ll_CC.codeset@mod"
// becomes "ll-CC"; the modifier "@latin" adds the script ("sr_RS@latin" is
// "sr-Latn-RS"); Chinese by region becomes "zh-Hans" (CN, SG) or "zh-Hant"
// (TW, HK, MO). Empty entries, "C" and "POSIX" (with or without a codeset)
// name no language and are skipped, as is an entry longer than 8191 bytes.
//
// Reads the process environment only; thread-safe as long as nobody changes
// the environment meanwhile. Nothing throws except allocation failures.
#pragma once

#include <string>
#include <vector>

namespace bruk {

// The identifier of one locale name, or "" when it names no language.
std::string language_identifier(const std::string& locale);
// The identifiers of the environment's entries, in order of preference.
std::vector<std::string> preferred_languages();

}  // namespace bruk
