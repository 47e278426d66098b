/*
 * Small string helpers that work on bytes: searching and replacing, splitting and joining,
 * trimming, ASCII case and UTF-8 output. The xstd split and join are thin wrappers over the global
 * get_tokens and join_tokens, so a change to those reaches both sets of callers.
 */
#include "base/xstd-text.h"

#include "base/bruk_ascii.h"

bool replace_all(std::string& text, const std::string& what, const std::string& with)
{
    // An empty pattern matches at every position, so the loop below would never end.
    if (what.empty())
        return false;
    bool replaced = false;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Continues behind the inserted text, so replacing "a" with "aa" ends and does not match
        // its own output.
        at += with.size();
        replaced = true;
    }
    return replaced;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    // The size test must come first, because the subtraction would wrap around for a suffix longer
    // than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Appends to the list without clearing it. Runs of separators count as one and no empty token is
// produced: ",a,,b" split at "," gives "a" and "b". With no separators, a text that is not empty
// becomes a single token.
void get_tokens(std::vector<std::string>* out, const std::string& text, const std::string& separators)
{
    size_t start = 0;
    while ((start = text.find_first_not_of(separators, start)) != std::string::npos) {
        size_t stop = text.find_first_of(separators, start);
        if (stop == std::string::npos)
            stop = text.size();
        out->push_back(text.substr(start, stop - start));
        start = stop;
    }
}

std::string join_tokens(const std::string& separator, const std::vector<std::string>& pieces)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

namespace xstd {

std::vector<std::string> split(const std::string& separators, const std::string& text)
{
    std::vector<std::string> pieces;
    get_tokens(&pieces, text, separators);
    return pieces;
}

std::string join(const std::string& separator, const std::vector<std::string>& pieces)
{
    return join_tokens(separator, pieces);
}

std::string trim(const std::string& characters, const std::string& text)
{
    const size_t first = text.find_first_not_of(characters);
    // Text made only of the given characters, or empty text, gives an empty result; past this test
    // the search from the end must also find something.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string uc(const std::string& text)
{
    std::string out(text);
    for (char& c : out) {
        if (bruk::is_ascii_lower(c))
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string lc(const std::string& text)
{
    std::string out(text);
    for (char& c : out) {
        if (bruk::is_ascii_upper(c))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The lead byte carries the sequence length and the top bits, and each later byte carries six
// more: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace xstd
