// Placeholder formatters and small text conversions.
//
// bruk::fmt fills numbered placeholders written between percent signs
// ("%1%"): the k-th add() goes to every slot numbered k. Missing arguments
// print as nothing, surplus arguments are ignored, "%%" is one percent sign and
// anything that is not a complete placeholder is printed as written.
//
// xstd::format expands "$N$" references from an argument map (nothing in the
// system adds arguments, so references expand to nothing); "$$" is one dollar.
//
// None of these throw on bad input; only allocation can fail.
#pragma once

#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bruk {

class fmt {
public:
    explicit fmt(const std::string& format);

    fmt& add(const std::string& text);

    // Writes the value through a string stream with the given fill character
    // (when not 0) and field width (when not 0), then adds the text.
    template <typename T>
    fmt& _add_arg(const T& value, char fill, unsigned char width)
    {
        std::ostringstream out;
        if (fill != 0)
            out.fill(fill);
        if (width != 0)
            out.width(width);
        out << value;
        return add(out.str());
    }

    template <typename T>
    fmt& operator%(const T& value)
    {
        return _add_arg(value, 0, 0);
    }

    std::string str() const;

private:
    std::vector<std::string> m_pieces;
    std::map<int, std::vector<int>> m_slots;
    int m_count = 0;
};

// Writes every value in order into one string stream with default formatting.
template <typename... Args>
std::string stringify(const Args&... values)
{
    std::ostringstream out;
    (out << ... << values);
    return out.str();
}

// Reads a value from the front of the text; 0 when no value can be read.
template <typename T>
T destringify(const std::string& text)
{
    std::istringstream in(text);
    T value{};
    if (!(in >> value))
        return T{};
    return value;
}

// The value in base 8, 10 or 16 (others give decimal), lower-case, no prefix,
// preceded by the fill character until it is at least `width` long.
std::string fnum(int value, int base, char fill, unsigned int width);

}  // namespace bruk

namespace xstd {

class format {
public:
    explicit format(const std::string& text);
    void init(const std::string& text);
    std::string get(bool unused = false) const;

private:
    std::string m_template;
    bool m_initialised = false;
    std::map<int, std::string> m_args;
};

// Records where a coded failure was raised; thr() throws a bruk::exception
// whose text is the code, ":" and the expanded message. The position is kept
// for debugging only and never appears in the text.
class exception_wrap {
public:
    exception_wrap(std::string file, int line, std::string function);
    [[noreturn]] void thr(const std::string& code, const std::string& message) const;

private:
    std::string m_file;
    [[maybe_unused]] int m_line;
    std::string m_function;
};

// The value stored under the key, or a value-initialised value; never inserts.
template <typename K, typename V, typename Key>
V take(const std::map<K, V>& map, const Key& key)
{
    auto it = map.find(key);
    return it == map.end() ? V{} : it->second;
}

}  // namespace xstd

#define XSTD_THROW(code, message) ::xstd::exception_wrap(__FILE__, __LINE__, __func__).thr((code), (message))
