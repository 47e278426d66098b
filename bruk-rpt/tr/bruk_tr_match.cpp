/*
 * Picks the interface language by testing the first preferred system identifier against the
 * patterns each language lists. The table's codes are sorted by their link chains and tried in
 * that order, and the first one that covers the identifier wins. Where patterns of two languages
 * overlap, the chain order therefore decides.
 */
#include "tr/bruk_tr_match.h"

#include "base/bruk_errlog.h"
#include "base/xstd-text.h"
#include "tr/bruk_preferred_languages.h"

#include <algorithm>
#include <utility>

namespace bruk {

namespace {

// Also bounds the recursion of build_digits: a cycle ends with a chain of 1001 codes.
constexpr int link_depth_limit = 999;
const char* const match_attribute = "MATCH_MAC";

bool covers(const std::string& pattern, const std::string& identifier)
{
    // The added "-" keeps a pattern from matching inside a subtag: "de" covers "de-AT" but not
    // "den".
    return identifier == pattern || starts_with(identifier, pattern + "-");
}

bool matches(const tr_engine::attribute_map& attributes, const std::string& identifier)
{
    const auto found = attributes.find(match_attribute);
    // A language without the attribute can never be picked by matching, only as the default.
    if (found == attributes.end())
        return false;
    std::vector<std::string> patterns;
    parse_language_match(patterns, found->second);
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return covers(pattern, identifier); });
}

}  // namespace

lcs_after_sort::lcs_after_sort(std::string link_attribute, const tr_engine::language_table* languages)
    : m_link(std::move(link_attribute)), m_languages(languages)
{
}

void lcs_after_sort::build_digits(std::vector<std::string>& chain, const std::string& code, int depth) const
{
    // Recursing before the push puts the farthest code first. If "zz" links to "en", its chain is
    // [en, zz], which sorts after [en] and before [es]. A linked code missing from the table still
    // enters the chain and so still sets the position.
    if (depth <= link_depth_limit) {
        const auto language = m_languages->find(code);
        if (language != m_languages->end()) {
            const auto link = language->second.find(m_link);
            if (link != language->second.end())
                build_digits(chain, link->second, depth + 1);
        }
    }
    chain.push_back(code);
}

bool lcs_after_sort::operator()(const std::string& a, const std::string& b) const
{
    std::vector<std::string> chain_a, chain_b;
    build_digits(chain_a, a, 0);
    build_digits(chain_b, b, 0);
    // Each chain ends in its own code, so different codes never compare as equivalent.
    return chain_a < chain_b;
}

void parse_language_match(std::vector<std::string>& out, const std::string& text)
{
    get_tokens(&out, text, "|");
}

bool match_system_ex(std::string& out, const tr_engine::language_table& languages, bool use_default, bool)
{
    const fmt_dbg log("system locale (mac)", true);
    const std::vector<std::string> preferred = preferred_languages();
    log.fmt_verbose("AppleLanguages = [%1%]", xstd::join(", ", preferred));
    if (preferred.empty()) {
        log.fmt_verbose("failed to get locale info from system");
    } else {
        const std::string& identifier = preferred.front();
        log.fmt_verbose("using first non-empty: '%1%'", identifier);
        std::vector<std::string> codes;
        for (const auto& entry : languages)
            codes.push_back(entry.first);
        std::sort(codes.begin(), codes.end(), lcs_after_sort(std::string(match_attribute) + "_AFTER", &languages));
        log.fmt_verbose("matching language from list: [%1%]", xstd::join(", ", codes));
        for (const std::string& code : codes) {
            if (matches(languages.at(code), identifier)) {
                out = code;
                log.fmt_verbose("... ok, match found: %1%", out);
                return true;
            }
        }
    }
    // Reached both without any identifier and without a match. The default is not looked up in the
    // table, so "en" may be returned even if the table lacks it.
    if (!use_default)
        return false;
    out = "en";
    log.fmt_verbose("... no match, using default: %1%", out);
    return true;
}

bool match_system(std::string& out, const tr_engine& engine, bool use_default, bool system_locale)
{
    return match_system_ex(out, engine.languages, use_default, system_locale);
}

}  // namespace bruk
