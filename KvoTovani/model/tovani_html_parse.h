// An HTML fragment parsed as the content of a body element by libxml2's
// HTML parser, for the bounds of tovani_html_bounds.h. The parser recovers
// from any input and never ends the process; where it stops early (elements
// nested past its depth limit, memory) the parse is refused as a whole.
// Nothing of it reaches standard error. The parser is slow on a tag with
// many attributes: its caller bounds every tag first.
//
// The tree is read through HtmlNode and HtmlAttribute, views that keep
// libxml2 out of their readers; they live as long as the ParsedHtml.
//
// A value type owning the tree; any thread, one parse per thread at a time.
// Nothing throws but allocation.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

struct _xmlAttr;
struct _xmlDoc;
struct _xmlNode;

namespace KvoTovani {

// One attribute of an element, as the parser read it; false past the last.
class HtmlAttribute {
public:
    explicit HtmlAttribute(const _xmlAttr* attribute = nullptr) : m_attribute(attribute) {}

    explicit operator bool() const { return m_attribute != nullptr; }
    HtmlAttribute next() const;
    // In lower case.
    const char* name() const;
    // Its value, references resolved.
    QString value() const;

private:
    const _xmlAttr* m_attribute;
};

// One node of the tree; false past the last of its siblings.
class HtmlNode {
public:
    explicit HtmlNode(const _xmlNode* node = nullptr) : m_node(node) {}

    explicit operator bool() const { return m_node != nullptr; }
    HtmlNode next() const;
    HtmlNode firstChild() const;
    // Text or a CDATA section: text() is its text.
    bool isText() const;
    bool isElement() const;
    // An element's name, in lower case.
    const char* name() const;
    QString text() const;
    HtmlAttribute firstAttribute() const;
    std::optional<QString> attribute(const char* name) const;

private:
    const _xmlNode* m_node;
};

// Whether the parser, reading a start tag `opened` inside the element
// `written` (both names in lower case), closes `written` first.
bool parserAutoCloses(const char* written, const char* opened);

class ParsedHtml {
public:
    // `utf8` parsed as the content of a body element (it must hold no
    // "html", "head" or "body" tag of its own); null when the parser
    // stopped before its end.
    static std::unique_ptr<ParsedHtml> parse(const QByteArray& utf8);

    ~ParsedHtml();
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    // The fragment's first node (its siblings follow); false when empty.
    HtmlNode firstNode() const { return HtmlNode(m_first); }

private:
    ParsedHtml(_xmlDoc* document, const _xmlNode* first);

    _xmlDoc* m_document = nullptr;
    const _xmlNode* m_first = nullptr;
};

}  // namespace KvoTovani
