/*
 * Turns locale names from the environment into language identifiers, dropping those that name no
 * language. The names are gathered first in order of preference and converted afterwards, so the
 * result keeps that order.
 */
#include "tr/bruk_preferred_languages.h"

#include "base/xstd-text.h"

#include <cstdlib>

namespace bruk {

namespace {

// Identifiers longer than this were never valid language tags.
constexpr size_t identifier_limit = 8191;

// Any other region, or none, gives an empty string, and the caller then builds the ordinary
// identifier, such as "zh" or "zh-MY".
std::string chinese_script(const std::string& region)
{
    if (region == "CN" || region == "SG")
        return "zh-Hans";
    if (region == "TW" || region == "HK" || region == "MO")
        return "zh-Hant";
    return {};
}

}  // namespace

std::string language_identifier(const std::string& locale)
{
    if (locale.size() > identifier_limit)
        return {};
    std::string name = locale;
    std::string modifier;
    // The modifier is cut off before the codeset, because erasing from the dot would take it
    // along. "sr_RS.UTF-8@latin" leaves "latin" and "sr_RS.UTF-8", then "sr_RS", and ends as
    // "sr-Latn-RS".
    if (const size_t at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.erase(at);
    }
    if (const size_t dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    std::string language = name;
    std::string region;
    if (const size_t underscore = name.find('_'); underscore != std::string::npos) {
        language = name.substr(0, underscore);
        region = name.substr(underscore + 1);
    }
    if (language == "zh") {
        const std::string script = chinese_script(region);
        if (!script.empty())
            return script;
    }
    std::string identifier = language;
    if (modifier == "latin")
        identifier += "-Latn";
    if (!region.empty())
        identifier += "-" + region;
    return identifier;
}

std::vector<std::string> preferred_languages()
{
    std::vector<std::string> entries;
    if (const char* list = std::getenv("LANGUAGE"))
        get_tokens(&entries, list, ":");
    // All variables that are set contribute; LC_ALL does not hide LANG here, and repeats are kept.
    // LANGUAGE "de:fr" with LANG "de_DE.UTF-8" gives "de", "fr", "de-DE".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable))
            entries.emplace_back(value);
    std::vector<std::string> identifiers;
    for (const std::string& entry : entries) {
        std::string identifier = language_identifier(entry);
        if (!identifier.empty())
            identifiers.push_back(std::move(identifier));
    }
    return identifiers;
}

}  // namespace bruk
