/*
 * Parses a subset of JSON (null, booleans, strings, integers and arrays) and quotes strings for
 * JSON output. Parsing is recursive descent over one text with a single shared position: each step
 * starts at that position and leaves it just after what it consumed. Every error is thrown as
 * usage_error, so malformed input ends a command like a wrong argument. Objects and fractions are
 * rejected.
 */
#include "json.h"

#include "driver.h"

#include "base/xstd-text-hex.h"
#include "base/xstd-text.h"

namespace brukdrv {

namespace {

// Bounds the recursion of parse. The outermost array is at depth 0, so 64 nested arrays pass and
// the 65th fails.
constexpr int max_depth = 64;

class reader {
public:
    explicit reader(const std::string& text) : m_text(text) {}

    // Only white space may follow the value, which also catches a word with a tail: "nullx" is
    // read as null and then fails at the x.
    json document()
    {
        json value = parse(0);
        skip_space();
        if (m_pos != m_text.size())
            fail("unexpected text after the value");
        return value;
    }

private:
    // The offset is the current position, so an error found after a character was consumed points
    // just past it. Being noreturn, it lets parse end without a return statement.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw usage_error("bad JSON at offset " + std::to_string(m_pos) + ": " + why);
    }

    void skip_space()
    {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    // Advances only on a match, so callers can try one character after another.
    bool take(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Needs m_pos within the text. Near the end compare sees fewer characters, which simply counts
    // as no match.
    bool take_word(const char* word)
    {
        const std::string w(word);
        if (m_text.compare(m_pos, w.size(), w) != 0)
            return false;
        m_pos += w.size();
        return true;
    }

    json parse(int depth)
    {
        skip_space();
        json value;
        if (m_pos >= m_text.size())
            fail("missing value");
        // Kept because take_word moves the position: c still tells "true" from "false" afterwards.
        const char c = m_text[m_pos];
        if (take_word("null"))
            return value;
        if (take_word("true") || take_word("false")) {
            value.type = json::kind::boolean;
            value.truth = c == 't';
            return value;
        }
        if (c == '"') {
            value.type = json::kind::string;
            value.text = string();
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.type = json::kind::number;
            value.text = number();
            return value;
        }
        if (c == '[') {
            if (depth >= max_depth)
                fail("arrays nested too deeply");
            ++m_pos;
            value.type = json::kind::array;
            skip_space();
            // An empty array is accepted only here. After a comma parse must find a value, so
            // "[1,]" fails at the bracket.
            if (take(']'))
                return value;
            for (;;) {
                value.items.push_back(parse(depth + 1));
                skip_space();
                if (take(']'))
                    return value;
                if (!take(','))
                    fail("expected ',' or ']'");
            }
        }
        fail("unexpected character");
    }

    // Returns the digits as text with any minus sign, so no range applies here and conversion is
    // left to the user of the value. "-0" is accepted; "007" and "1.5" are not.
    std::string number()
    {
        const size_t start = m_pos;
        take('-');
        if (take('0')) {
            if (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                fail("leading zero");
        } else {
            if (m_pos >= m_text.size() || m_text[m_pos] < '1' || m_text[m_pos] > '9')
                fail("expected a digit");
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == '.' || m_text[m_pos] == 'e' || m_text[m_pos] == 'E'))
            fail("only integers are accepted");
        return m_text.substr(start, m_pos - start);
    }

    unsigned hex4()
    {
        // Checked once for all four digits, so the loop can index without a test.
        if (m_pos + 4 > m_text.size())
            fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return code;
    }

    unsigned escaped_code()
    {
        const unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF)
            fail("lone low surrogate");
        if (code < 0xD800 || code > 0xDBFF)
            return code;
        if (!take('\\') || !take('u'))
            fail("lone high surrogate");
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF)
            fail("bad surrogate pair");
        return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }

    std::string string()
    {
        // Steps over the opening quote, which parse has seen but not consumed.
        ++m_pos;
        std::string out;
        for (;;) {
            if (m_pos >= m_text.size())
                fail("unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"')
                return out;
            // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as
            // control characters; they are copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                fail("unterminated escape");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                xstd::append_utf8(out, escaped_code());
                break;
            default:
                fail("unknown escape");
            }
        }
    }

    // A reference: the text must outlive the reader, which holds in parse_json, where the reader
    // is a temporary.
    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

json parse_json(const std::string& text)
{
    return reader(text).document();
}

// Escapes just what JSON requires: the quote, the backslash and bytes below 0x20. Other bytes,
// UTF-8 sequences included, pass through unchanged.
std::string json_quote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            xstd::push_hexchar(out, c);
        } else {
            out += c;
        }
    }
    return out + '"';
}

}  // namespace brukdrv
