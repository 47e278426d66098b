// An HTML fragment parsed as a browser reads the body of a page (gumbo, an
// HTML5 parser), for the bounds of tovani_html_bounds.h. Every allocation of
// the parse comes from an arena of a bounded size, so no input makes the
// parse take more memory, or the time of filling it, than the bound: an
// input that would is refused as a whole.
//
// A value type owning the arena (and so the tree); one thread at a time.
// Nothing throws but allocation.
#pragma once

#include <QtCore/QByteArray>

#include <gumbo.h>

#include <cstddef>
#include <memory>

namespace KvoTovani {

class ParsedHtml {
public:
    // `utf8` parsed as the content of a body element; null when the parse
    // would need more than `maxBytes`.
    static std::unique_ptr<ParsedHtml> parse(const QByteArray& utf8, std::size_t maxBytes);

    ~ParsedHtml();
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    // The element whose children are the fragment's nodes.
    const GumboNode& root() const;

    // Where the parse's memory comes from (the parser's allocator reaches it).
    struct Arena;

private:
    explicit ParsedHtml(std::unique_ptr<Arena> arena);

    std::unique_ptr<Arena> m_arena;
    const GumboOutput* m_output = nullptr;
};

}  // namespace KvoTovani
