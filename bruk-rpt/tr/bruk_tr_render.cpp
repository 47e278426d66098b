/*
 * Renders parsed markup through SAX filters chosen by output kind. The widget filter writes
 * straight to the target and handles only element starts and text, so other tags drop out while
 * their text stays. The HTML filter forwards events to a markup writer, except those of shortcut
 * markers.
 */
#include "tr/bruk_tr_render.h"

#include "base/xstd-text.h"

namespace bruk {

emit_gui_sax::emit_gui_sax(std::string* target) : m_target(target) {}

void emit_gui_sax::xml_sax_element_begin(const std::string& name)
{
    if (name == "s")
        *m_target += '&';
    else if (name == "br")
        *m_target += '\n';
}

void emit_gui_sax::xml_sax_text(const std::string& text)
{
    // Doubled so the toolkit shows it instead of reading a shortcut: the text "R&D" becomes
    // "R&&D".
    std::string escaped = text;
    ::replace_all(escaped, "&", "&&");
    *m_target += escaped;
}

strip_shortcuts_sax::strip_shortcuts_sax(std::string* target) : m_writer(target) {}

void strip_shortcuts_sax::xml_sax_element_begin(const std::string& name)
{
    // Stays set until the marker's end event, so its attributes are swallowed too. This relies on
    // markers having no child elements, whose begin would set the flag anew.
    m_skipping = name == "s";
    if (!m_skipping)
        m_writer.xml_sax_element_begin(name);
}

void strip_shortcuts_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (!m_skipping)
        m_writer.xml_sax_element_attribute(name, value);
}

void strip_shortcuts_sax::xml_sax_element_children()
{
    if (!m_skipping)
        m_writer.xml_sax_element_children();
}

void strip_shortcuts_sax::xml_sax_element_end(const std::string& name)
{
    if (m_skipping)
        m_skipping = false;
    else
        m_writer.xml_sax_element_end(name);
}

void strip_shortcuts_sax::xml_sax_element_end_empty()
{
    if (m_skipping)
        m_skipping = false;
    else
        m_writer.xml_sax_element_end_empty();
}

void strip_shortcuts_sax::xml_sax_text(const std::string& text)
{
    m_writer.xml_sax_text(text);
}

bool strip_shortcuts(tr_cstring& cstring)
{
    return xml_filter_string<strip_shortcuts_sax>(cstring, cstring);
}

bool emit_translation_output(std::string& out, const tr_cstring& cstring, const char* output)
{
    // Null becomes an empty kind, which matches neither filter and gives false.
    const std::string kind = output ? output : "";
    if (kind == "gui")
        return xml_filter_string<emit_gui_sax>(cstring, out);
    if (kind == "html")
        return xml_filter_string<strip_shortcuts_sax>(cstring, out);
    return false;
}

}  // namespace bruk
