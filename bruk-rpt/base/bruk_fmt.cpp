/*
 * Fills numbered placeholders in two template styles. The first, %N%, is parsed once into a list
 * of pieces, and each added value is written into the pieces reserved for its number. The second,
 * $N$, keeps the template and scans it anew on each get. In neither is an inserted value scanned
 * again, so markers inside it stay plain text.
 */
#include "base/bruk_fmt.h"

#include "base/bruk_exception.h"

#include <cstdlib>

namespace bruk {

// "a%1%b%1%" becomes the pieces "a", "", "b", "", "", with slots 1 and 3 listed under number 1.
// Adding "x" as value 1 then yields "axbx".
fmt::fmt(const std::string& format)
{
    enum class state { text, percent, number } st = state::text;
    std::string text;
    std::string number;

    for (char c : format) {
        const bool digit = c >= '0' && c <= '9';
        switch (st) {
        case state::text:
            if (c == '%')
                st = state::percent;
            else
                text += c;
            break;
        case state::percent:
            if (c == '%') {
                text += '%';
                st = state::text;
            } else if (digit) {
                number = c;
                st = state::number;
            } else {
                // Anything that is not a complete placeholder stays as written: "%d", "%12x" and a
                // trailing "%5" come out unchanged, while "%%" gives one percent sign.
                text += '%';
                text += c;
                st = state::text;
            }
            break;
        case state::number:
            if (digit) {
                number += c;
            } else if (c == '%') {
                m_pieces.push_back(text);
                // An overlong number cannot name a real argument; it still owns a slot.
                const long n = std::strtol(number.c_str(), nullptr, 10);
                const int key = n > 0x7fffffff ? -1 : static_cast<int>(n);
                // The size is read after the text was pushed and before the empty piece is, so it
                // is the index of that empty piece.
                m_slots[key].push_back(static_cast<int>(m_pieces.size()));
                m_pieces.emplace_back();
                text.clear();
                number.clear();
                st = state::text;
            } else {
                text += '%';
                text += number;
                text += c;
                number.clear();
                st = state::text;
            }
            break;
        }
    }
    if (st == state::percent)
        text += '%';
    else if (st == state::number)
        text += '%' + number;
    m_pieces.push_back(text);
}

fmt& fmt::add(const std::string& text)
{
    // Counts even when the template has no such number; that value is then dropped. A slot that
    // never gets its value prints as nothing.
    ++m_count;
    auto it = m_slots.find(m_count);
    if (it != m_slots.end())
        for (int index : it->second)
            m_pieces[static_cast<size_t>(index)] = text;
    return *this;
}

std::string fmt::str() const
{
    std::string out;
    for (const auto& piece : m_pieces)
        out += piece;
    return out;
}

// Bases other than 8 and 16 print decimal. The fill goes in front of the whole text, and a longer
// text is not shortened: 255 in base 16 with fill '0' and width 4 gives "00ff".
std::string fnum(int value, int base, char fill, unsigned int width)
{
    std::ostringstream out;
    if (base == 8)
        out << std::oct;
    else if (base == 16)
        out << std::hex;
    out << value;
    std::string text = out.str();
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

}  // namespace bruk

namespace xstd {

format::format(const std::string& text)
{
    init(text);
}

void format::init(const std::string& text)
{
    m_template = text;
    m_initialised = true;
}

// With argument 1 set to "x", "a$1$b$$c$d" gives "axb$cd": the doubled dollar prints one, and the
// last, unclosed one is dropped while the text behind it stays. A number without an argument
// prints nothing.
std::string format::get(bool) const
{
    std::string out;
    const std::string& t = m_template;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '$') {
            out += t[i++];
            continue;
        }
        const size_t close = t.find('$', i + 1);
        if (close == std::string::npos) {
            out.append(t, i + 1, std::string::npos);
            break;
        }
        if (close == i + 1) {
            out += '$';
        } else {
            const int n = bruk::destringify<int>(t.substr(i + 1, close - i - 1));
            auto it = m_args.find(n);
            if (it != m_args.end())
                out += it->second;
        }
        i = close + 1;
    }
    return out;
}

exception_wrap::exception_wrap(std::string file, int line, std::string function)
    : m_file(std::move(file)), m_line(line), m_function(std::move(function))
{
}

// The message is itself run through the $ template, so a literal dollar sign in it must be
// doubled. The code is put in front unchanged.
void exception_wrap::thr(const std::string& code, const std::string& message) const
{
    throw bruk::exception(code + ":" + format(message).get(false));
}

}  // namespace xstd
