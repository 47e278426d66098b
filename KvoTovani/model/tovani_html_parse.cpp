/*
 * Runs libxml2's HTML parser over a fragment and hands out its tree through small views.
 * ParsedHtml::parse puts the text in a body, listens for fatal errors while the parser runs,
 * refuses a tree that was cut short, and puts loose table cells into rows before anyone reads it.
 * HtmlNode and HtmlAttribute are bare pointers into that tree and own nothing; the ParsedHtml
 * frees it.
 */
#include "model/tovani_html_parse.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace KvoTovani {

namespace {

// The parser's error handlers are the thread's own: the parse's handler
// stands in for whatever the thread had, only while it runs.
class ParseErrors {
public:
    // The old handler and its context are saved before the body replaces them, and the destructor
    // sets both back. libxml2 holds `this` meanwhile, so the object must stay where it is.
    ParseErrors() : m_handler(xmlStructuredError), m_context(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ParseErrors::record);
    }
    ~ParseErrors() { xmlSetStructuredErrorFunc(m_context, m_handler); }
    ParseErrors(const ParseErrors&) = delete;
    ParseErrors& operator=(const ParseErrors&) = delete;

    // An error after which the parser reads no further.
    bool fatal = false;

private:
    static void record(void* self, xmlErrorPtr error)
    {
        // Lesser errors are passed over: the parser recovers from them and reads on.
        if (error && error->level == XML_ERR_FATAL)
            static_cast<ParseErrors*>(self)->fatal = true;
    }

    xmlStructuredErrorFunc m_handler;
    void* m_context;
};

const xmlChar* xmlName(const char* name)
{
    return reinterpret_cast<const xmlChar*>(name);
}

xmlNode* firstElement(xmlNode* node)
{
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

bool named(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, xmlName(name));
}

bool isCell(const xmlNode* node)
{
    return named(node, "td") || named(node, "th");
}

bool isBlankText(const xmlNode* node)
{
    if (!node || node->type != XML_TEXT_NODE || !node->content)
        return false;
    // Empty content counts as blank. A no-break space does not, being other bytes in UTF-8.
    for (const xmlChar* c = node->content; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    return true;
}

// The parser leaves a cell outside a row where it stands, in its table;
// a browser, and Qt's import, read it in a row of its own: cells side by
// side (blanks between them too) go into one.
void putCellsInRows(xmlNode* parent)
{
    const bool section =
        named(parent, "table") || named(parent, "tbody") || named(parent, "thead") || named(parent, "tfoot");
    for (xmlNode* node = parent->children; node;) {
        if (!section || !isCell(node)) {
            if (node->type == XML_ELEMENT_NODE)
                putCellsInRows(node);
            node = node->next;
            continue;
        }
        xmlNode* row = xmlNewDocNode(parent->doc, nullptr, xmlName("tr"), nullptr);
        if (!row)
            return;
        // The row takes its place while `node` still stands in the parent; once the cells have
        // moved, it is where they were.
        xmlAddPrevSibling(node, row);
        // A blank moves only when a cell follows, so two texts never meet in the row: xmlAddChild
        // would merge them and free the second, which is still used below. With children td,
        // blank, td, blank, the row gets the first three.
        while (node && (isCell(node) || (isBlankText(node) && isCell(node->next)))) {
            // Read before the unlinking, which clears node->next.
            xmlNode* next = node->next;
            xmlUnlinkNode(node);
            xmlAddChild(row, node);
            // The outer loop goes on after the moved cells, so tables nested in them are handled
            // here.
            putCellsInRows(node);
            node = next;
        }
    }
}

}  // namespace

// Like the other accessors of the two views, this reads through the pointer untested: check the
// view with its operator bool first.
HtmlAttribute HtmlAttribute::next() const
{
    return HtmlAttribute(m_attribute->next);
}

const char* HtmlAttribute::name() const
{
    return reinterpret_cast<const char*>(m_attribute->name);
}

QString HtmlAttribute::value() const
{
    QString value;
    // The tree keeps a value as a list of child nodes, so its text parts are joined; without
    // children the value is empty.
    for (const xmlNode* part = m_attribute->children; part; part = part->next)
        if (part->type == XML_TEXT_NODE && part->content)
            value += QString::fromUtf8(reinterpret_cast<const char*>(part->content));
    return value;
}

HtmlNode HtmlNode::next() const
{
    return HtmlNode(m_node->next);
}

HtmlNode HtmlNode::firstChild() const
{
    return HtmlNode(m_node->children);
}

bool HtmlNode::isText() const
{
    return m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE;
}

bool HtmlNode::isElement() const
{
    return m_node->type == XML_ELEMENT_NODE;
}

const char* HtmlNode::name() const
{
    return reinterpret_cast<const char*>(m_node->name);
}

QString HtmlNode::text() const
{
    return QString::fromUtf8(reinterpret_cast<const char*>(m_node->content));
}

HtmlAttribute HtmlNode::firstAttribute() const
{
    return HtmlAttribute(m_node->properties);
}

std::optional<QString> HtmlNode::attribute(const char* name) const
{
    // The comparison minds case, so `name` must be in lower case. An attribute with an empty value
    // is still found, unlike one that is absent.
    for (HtmlAttribute attribute = firstAttribute(); attribute; attribute = attribute.next())
        if (xmlStrEqual(xmlName(attribute.name()), xmlName(name)))
            return attribute.value();
    return std::nullopt;
}

bool parserAutoCloses(const char* written, const char* opened)
{
    // libxml2 is asked itself, so the answer follows the library in use. Its call wants a node for
    // the tag being opened; this one has no children, so only the two names count.
    xmlNode probe{};
    probe.type = XML_ELEMENT_NODE;
    probe.name = xmlName(opened);
    return htmlAutoCloseTag(nullptr, xmlName(written), &probe) == 1;
}

ParsedHtml::ParsedHtml(xmlDoc* document, const xmlNode* first) : m_document(document), m_first(first) {}

ParsedHtml::~ParsedHtml()
{
    xmlFreeDoc(m_document);
}

std::unique_ptr<ParsedHtml> ParsedHtml::parse(const QByteArray& utf8)
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    // Opened here, the body takes the text before any element as its own
    // (at the top the parser would put a paragraph around it).
    const QByteArray input = QByteArrayLiteral("<body>") + utf8;
    // The size is passed on as an int, and "<body>" counts towards it.
    if (input.size() > INT_MAX)
        return nullptr;
    std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> context(htmlNewParserCtxt(), htmlFreeParserCtxt);
    if (!context)
        return nullptr;
    // Must stand before the read to hear its errors; the handler stays in place until this
    // function returns.
    ParseErrors errors;
    xmlDoc* document = htmlCtxtReadMemory(context.get(), input.constData(), int(input.size()), nullptr, "UTF-8",
                                          HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED |
                                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!document)
        return nullptr;
    // Owned from here on, so that the refusals below free the tree too.
    std::unique_ptr<ParsedHtml> parsed(new ParsedHtml(document, nullptr));
    // In recovery a document comes back even when the parser stopped early, so a tree alone does
    // not prove that the input was read to its end.
    if (errors.fatal || context->disableSAX)
        return nullptr;
    // Whatever root comes back, the body's content is the fragment.
    xmlNode* body = firstElement(document->children);
    if (named(body, "html")) {
        body = body->children;
        while (body && !named(body, "body"))
            body = body->next;
    }
    if (!named(body, "body"))
        return nullptr;
    // The body is no table section, so cells directly in it stay; those loose in a table further
    // down are moved.
    putCellsInRows(body);
    parsed->m_first = body->children;
    return parsed;
}

}  // namespace KvoTovani
