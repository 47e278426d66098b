/*
 * Percent-encodes text byte by byte and splits text at separator characters, as two independent
 * helpers that keep no state.
 */
#include "bruk_urlcode.h"
#include "xstd-text.h"

std::string urlencode(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned bytes keep c >> 4 within 0 to 15, so 0xE9 becomes %e9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void get_tokens(std::vector<std::string>* out, const std::string& text, const std::string& separators)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        // Adjacent separators yield no empty token: "a,,b" gives a and b.
        if (end > start)
            out->push_back(text.substr(start, end - start));
        start = end + 1;
    }
}
