// An HTML fragment parsed as the content of a body element by libxml2's
// HTML parser, for the bounds of tovani_html_bounds.h. The parser recovers
// from any input and never ends the process; where it stops early (elements
// nested past its depth limit, memory) the parse is refused as a whole.
// Nothing of it reaches standard error. The parser is slow on a tag with
// many attributes: its caller bounds every tag first.
//
// A value type owning the tree; any thread, one parse per thread at a time.
// Nothing throws but allocation.
#pragma once

#include <QtCore/QByteArray>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace KvoTovani {

class ParsedHtml {
public:
    // `utf8` parsed as the content of a body element (it must hold no
    // "html", "head" or "body" tag of its own); null when the parser
    // stopped before its end.
    static std::unique_ptr<ParsedHtml> parse(const QByteArray& utf8);

    ~ParsedHtml();
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    // The fragment's first node (its siblings follow); null when empty.
    const _xmlNode* firstNode() const { return m_first; }

private:
    ParsedHtml(_xmlDoc* document, const _xmlNode* first);

    _xmlDoc* m_document = nullptr;
    const _xmlNode* m_first = nullptr;
};

}  // namespace KvoTovani
