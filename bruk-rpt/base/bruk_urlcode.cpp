/*
 * Encodes and decodes URL text through one shared routine for each direction. The public functions
 * differ only in the arguments they pass: what a space turns into, which extra characters survive,
 * and whether "+" is read as a space.
 */
#include "base/bruk_urlcode.h"

#include "base/bruk_ascii.h"
#include "base/bruk_mini_char.h"
#include "base/xstd-text-hex.h"

namespace {

// `space` is what a space becomes when it is not in `keep`; 0 escapes it.
std::string encode(const std::string& text, const std::string& keep, char space)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (bruk::is_ascii_alnum(c) || c == '_' || keep.find(c) != std::string::npos) {
            out += c;
        } else if (c == ' ' && space != 0) {
            out += space;
        } else {
            out += '%';
            xstd::push_hexchar(out, c);
        }
    }
    return out;
}

std::string decode(const std::string& text, bool plus_is_space)
{
    mini_char<1024> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Needs the "%" and two digits: "a%4" has only two characters left at the "%", so the
            // result is "a".
            if (text.size() - i < 3)
                break;
            out.append(xstd::pop_hexchar(text[i + 1], text[i + 2]));
            // Skips the digits, so decoded output is never decoded twice: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace

std::string urlencode(const std::string& text)
{
    return encode(text, std::string(), '+');
}

std::string urldecode(const std::string& text)
{
    return decode(text, true);
}

std::string percentencode(const std::string& text)
{
    return encode(text, std::string(), 0);
}

std::string percentdecode(const std::string& text)
{
    return decode(text, false);
}

std::string percentencode_keeping(const std::string& text, const std::string& keep)
{
    return encode(text, keep, 0);
}
