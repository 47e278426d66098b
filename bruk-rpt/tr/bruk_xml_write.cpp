/*
 * Turns parser events back into text by appending to one borrowed string. Besides that pointer the
 * writer's only state is whether a start tag still lacks its closing bracket: beginning an element
 * sets it, the first real content writes the bracket, and an end without content writes the short
 * form instead. Attributes must therefore arrive straight after their element's begin event,
 * before text, a comment or a child. Normalizing runs the parser into such a writer and closes a
 * tag the input left open.
 */
#include "tr/bruk_xml_write.h"

namespace bruk {

namespace {

// Appends data with each byte that has a replacement in escape() replaced.
template <typename Escape>
void escape_into(std::string& out, const char* data, size_t length, Escape escape)
{
    // Bytes from plain up to i wait to be copied in one run. For "a<b", the "<" at 1 appends "a"
    // and "&lt;" and sets plain to 2; the final append adds "b".
    size_t plain = 0;
    for (size_t i = 0; i < length; ++i) {
        const char* replacement = escape(data[i]);
        if (!replacement)
            continue;
        out.append(data + plain, i - plain);
        out += replacement;
        plain = i + 1;
    }
    out.append(data + plain, length - plain);
}

const char* text_escape(char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return nullptr;
    }
}

const char* attribute_escape(char c)
{
    if (c == '"')
        return "&quot;";
    return text_escape(c);
}

}  // namespace

void escape_xml_text(std::string& out, const char* data, size_t length)
{
    escape_into(out, data, length, text_escape);
}

void escape_xml_attribute(std::string& out, const char* data, size_t length)
{
    escape_into(out, data, length, attribute_escape);
}

xml_write_string::xml_write_string(std::string* target) : m_target(target) {}

void xml_write_string::write_pending_gt()
{
    if (m_open_tag)
        *m_target += '>';
    m_open_tag = false;
}

void xml_write_string::close_open_tag()
{
    if (m_open_tag)
        *m_target += "/>";
    m_open_tag = false;
}

void xml_write_string::xml_raw(const std::string& xml)
{
    // Empty XML is no content, so the start tag stays open and can still end as "/>".
    if (xml.empty())
        return;
    write_pending_gt();
    *m_target += xml;
}

void xml_write_string::xml_sax_element_begin(const std::string& name)
{
    write_pending_gt();
    *m_target += '<';
    *m_target += name;
    m_open_tag = true;
}

void xml_write_string::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    *m_target += ' ';
    *m_target += name;
    *m_target += "=\"";
    escape_xml_attribute(*m_target, value.data(), value.size());
    *m_target += '"';
}

void xml_write_string::xml_sax_element_children() {}

// An end tag right after the start tag reads back as an empty element.
void xml_write_string::xml_sax_element_end(const std::string& name)
{
    if (m_open_tag) {
        close_open_tag();
        return;
    }
    *m_target += "</";
    *m_target += name;
    *m_target += '>';
}

void xml_write_string::xml_sax_element_end_empty()
{
    *m_target += "/>";
    m_open_tag = false;
}

void xml_write_string::xml_sax_text(const std::string& text)
{
    if (text.empty())
        return;
    write_pending_gt();
    escape_xml_text(*m_target, text.data(), text.size());
}

void xml_write_string::xml_sax_comment(const std::string& text)
{
    write_pending_gt();
    *m_target += "<!--";
    *m_target += text;
    *m_target += "-->";
}

void xml_send_element_start(xml_sax_events& out, const std::string& name, const xml_attribute_list& attributes)
{
    out.xml_sax_element_begin(name);
    for (const auto& [key, value] : attributes)
        out.xml_sax_element_attribute(key, value);
    out.xml_sax_element_children();
}

bool xml_normalize(std::string& text)
{
    // The finishing step matters for input that ends early: after "<a>" alone the writer holds
    // "<a" and still needs its "/>".
    return xml_filter_string<xml_write_string>(text, text, [](xml_write_string& writer) { writer.close_open_tag(); });
}

}  // namespace bruk
