// mini_char<N>: a byte accumulator that keeps its first N bytes inline.
//
// Decoders build short results here without a heap allocation per call; once
// more than N bytes arrive, the content moves to one owned heap string and
// grows there. The object owns that string and frees it on clear() and on
// destruction. Not copyable (the end pointer points into the object itself);
// one thread at a time. Only allocation can throw.
#pragma once

#include <memory>
#include <string>

template <int N>
class mini_char {
public:
    static_assert(N > 0, "mini_char needs inline room");

    mini_char() = default;
    mini_char(const mini_char&) = delete;
    mini_char& operator=(const mini_char&) = delete;

    void append(char c)
    {
        if (spill) {
            spill->push_back(c);
        } else if (end != buf + N) {
            *end++ = c;
        } else {
            spill = std::make_unique<std::string>(buf, N);
            spill->push_back(c);
        }
    }

    void clear()
    {
        spill.reset();
        end = buf;
    }

    bool empty() const { return !spill && end == buf; }

    operator std::string() const
    {
        return spill ? *spill : std::string(buf, static_cast<size_t>(end - buf));
    }

private:
    char buf[N];
    char* end = buf;
    std::unique_ptr<std::string> spill;
};
