/*
 * Converts cstring markup into the translators' form in successive passes, each a SAX filter over
 * a whole string. The layout check compares fixed parts that share a name; the conversion then
 * turns them into named elements, drops the contents of values and holds all other tags to the
 * whitelist. Optional passes strip formatting and collapse white space before the result is
 * normalized. The whitelist must be filled beforehand, or each formatting tag is rejected.
 */
#include "tr/bruk_tr_tsource.h"

namespace bruk {

namespace {

bool is_blank(char c)
{
    return c == ' ';
}

}  // namespace

// ---- layout check

cstring_check_layout_sax::recorder::recorder(kind k) : m_kind(k), m_writer(&m_text) {}

// Only collects the element: its kind is unknown until the attributes have arrived, so
// start_recording does the work at the children or empty-end event.
void cstring_check_layout_sax::xml_sax_element_begin(const std::string& name)
{
    m_name = name;
    m_attributes.clear();
    m_kind = kind::plain;
}

void cstring_check_layout_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (name == "_T")
        m_kind = kind::value;
    else if (name == "_TC")
        m_kind = kind::content;
    m_attributes.emplace_back(name, value);
}

void cstring_check_layout_sax::start_recording()
{
    if (m_kind == kind::plain) {
        // The null entry keeps the stack as deep as the element nesting, so each pop in
        // end_recording hits its own element.
        m_open.push_back(nullptr);
    } else {
        // A fixed value may not contain another named part, since the conversion drops everything
        // inside it.
        for (const recorder* open : m_open)
            if (open && open->m_kind == kind::value)
                m_valid = false;
        // Held by pointer because m_open and m_by_name refer to the recorder and its writer points
        // at its own text; it must not move when the list grows.
        m_recorders.push_back(std::make_unique<recorder>(m_kind));
        recorder* made = m_recorders.back().get();
        m_open.push_back(made);
        for (const auto& [key, value] : m_attributes)
            if (key == "_T" || key == "_TC")
                m_by_name[value].push_back(made);
    }
    // The new recorder is already on the stack and gets its own start tag, so equal names must
    // agree in tag and attributes as well as content. Enclosing recorders get it too.
    for (recorder* open : m_open)
        if (open)
            xml_send_element_start(open->m_writer, m_name, m_attributes);
}

void cstring_check_layout_sax::end_recording(const std::string& name)
{
    if (m_open.empty())
        return;
    for (recorder* open : m_open)
        if (open)
            open->m_writer.xml_sax_element_end(name);
    // Popped only after the end tag was written, so that the element's own recording is complete.
    m_open.pop_back();
}

void cstring_check_layout_sax::xml_sax_element_children()
{
    start_recording();
}

void cstring_check_layout_sax::xml_sax_element_end_empty()
{
    start_recording();
    end_recording(m_name);
}

void cstring_check_layout_sax::xml_sax_element_end(const std::string& name)
{
    end_recording(name);
}

void cstring_check_layout_sax::xml_sax_text(const std::string& text)
{
    for (recorder* open : m_open)
        if (open)
            open->m_writer.xml_sax_text(text);
}

bool cstring_check_layout_sax::check() const
{
    if (!m_valid)
        return false;
    // Comparing neighbours is enough, as equality carries along the list. A "_T" and a "_TC" with
    // the same name share a list and fail, because their recorded attributes differ.
    for (const auto& [name, recorders] : m_by_name)
        for (size_t i = 1; i < recorders.size(); ++i)
            if (recorders[i - 1]->m_text != recorders[i]->m_text)
                return false;
    return true;
}

// ---- conversion to tsource

cstring_to_tsource_sax::cstring_to_tsource_sax(std::string* target) : m_writer(target) {}

void cstring_to_tsource_sax::xml_sax_element_begin(const std::string& name)
{
    // While a value's contents are dropped, m_skip counts the elements open inside it; a negative
    // count means nothing is being skipped.
    if (m_skip >= 0) {
        ++m_skip;
        return;
    }
    m_levels.push_back(level{name, {}, false, false});
}

void cstring_to_tsource_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (m_skip >= 0)
        return;
    level* found = top_level();
    if (!found)
        return;
    level& top = *found;
    // The fixed name takes the place of the tag name. The other attributes are still collected,
    // but element_start writes none of them for a value or content element.
    if (name == "_T") {
        top.name = value;
        top.is_value = true;
    } else if (name == "_TC") {
        top.name = value;
        top.is_content = true;
    } else {
        top.attributes.emplace_back(name, value);
    }
}

cstring_to_tsource_sax::level* cstring_to_tsource_sax::top_level()
{
    // An event without an open element makes the conversion invalid instead of reading an empty
    // stack.
    if (m_levels.empty()) {
        m_valid = false;
        return nullptr;
    }
    return &m_levels.back();
}

void cstring_to_tsource_sax::xml_sax_element_children()
{
    element_start(true);
}

void cstring_to_tsource_sax::xml_sax_element_end_empty()
{
    element_start(false);
    element_end();
}

void cstring_to_tsource_sax::xml_sax_element_end(const std::string&)
{
    element_end();
}

void cstring_to_tsource_sax::xml_sax_text(const std::string& text)
{
    if (m_skip < 0)
        m_writer.xml_sax_text(text);
}

void cstring_to_tsource_sax::element_start(bool has_children)
{
    if (m_skip >= 0)
        return;
    const level* found = top_level();
    if (!found)
        return;
    const level& top = *found;
    // Rejects an element that is both value and content, a plain element called "_arg", and a
    // fixed part with an empty name.
    if ((top.is_value && top.is_content) || (!top.is_value && !top.is_content && top.name == "_arg") ||
        ((top.is_value || top.is_content) && top.name.empty())) {
        m_valid = false;
        return;
    }
    if (top.is_value || top.is_content) {
        // Skipping starts behind the value's own start tag. For a value holding one "b" element
        // the count goes 0, 1 at its begin, 0 at its end, and -1 at the value's end.
        if (top.is_value)
            m_skip = 0;
        xml_send_element_start(m_writer, top.is_value ? "value" : "content", {{"name", top.name}});
        return;
    }
    // Invalid markup is still written, but cstring_to_tsource_ discards the output once valid() is
    // false.
    if (!valid_translate_tag(top.name) || (has_children && !valid_translate_children(top.name)))
        m_valid = false;
    m_writer.xml_sax_element_begin(top.name);
    for (const auto& [key, value] : top.attributes) {
        if (!valid_translate_attr(top.name, key))
            m_valid = false;
        m_writer.xml_sax_element_attribute(key, value);
    }
    m_writer.xml_sax_element_children();
}

void cstring_to_tsource_sax::element_end()
{
    if (m_skip >= 0) {
        // Ends of nested elements stop here; only the value's own end brings the count to -1 and
        // goes on to write the end tag.
        --m_skip;
        if (m_skip >= 0)
            return;
    }
    const level* top = top_level();
    if (!top)
        return;
    m_writer.xml_sax_element_end(top->is_value ? "value" : top->is_content ? "content" : top->name);
    m_levels.pop_back();
}

// ---- strip to plain text

strip_tsource_sax::strip_tsource_sax(std::string* target) : m_target(target), m_writer(target) {}

bool strip_tsource_sax::kept() const
{
    return !m_keep.empty() && m_keep.back();
}

void strip_tsource_sax::xml_sax_element_begin(const std::string& name)
{
    // These are the two elements the conversion creates for fixed parts; all other tags go and
    // leave just their text.
    const bool keep = name == "value" || name == "content";
    m_keep.push_back(keep);
    if (keep) {
        m_writer.xml_sax_element_begin(name);
        return;
    }
    // The first shortcut is noted once at the very front, not at its place: "Open ", a marker and
    // "File" give "_s_ Open File".
    if (name == "s" && !m_shortcut_seen) {
        m_shortcut_seen = true;
        m_target->insert(0, "_s_ ");
    }
    // A line break turns into a space here, so the words around it do not run together.
    const std::string replacement = strip_to_text(name);
    if (!replacement.empty())
        m_writer.xml_sax_text(replacement);
}

void strip_tsource_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (kept())
        m_writer.xml_sax_element_attribute(name, value);
}

void strip_tsource_sax::xml_sax_element_children()
{
    if (kept())
        m_writer.xml_sax_element_children();
}

void strip_tsource_sax::xml_sax_element_end(const std::string& name)
{
    if (m_keep.empty())
        return;
    if (kept())
        m_writer.xml_sax_element_end(name);
    // Popped for dropped elements too, since each begin pushed a flag.
    m_keep.pop_back();
}

void strip_tsource_sax::xml_sax_element_end_empty()
{
    if (m_keep.empty())
        return;
    if (kept())
        m_writer.xml_sax_element_end_empty();
    m_keep.pop_back();
}

void strip_tsource_sax::xml_sax_text(const std::string& text)
{
    m_writer.xml_sax_text(text);
}

// ---- white-space clean-up

clean_ws_tsource_sax::clean_ws_tsource_sax(std::string* target) : m_writer(target) {}

void clean_ws_tsource_sax::xml_sax_text(const std::string& text)
{
    // Buffered until the next tag, so a run of white space is collapsed whole even if its text
    // arrives in pieces.
    m_text += text;
}

void clean_ws_tsource_sax::xml_sax_element_begin(const std::string& name)
{
    // Flushed before m_at_start is cleared: text ahead of the first tag still loses its leading
    // blank, later text keeps one.
    flush(false);
    m_at_start = false;
    m_writer.xml_sax_element_begin(name);
}

void clean_ws_tsource_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    m_writer.xml_sax_element_attribute(name, value);
}

void clean_ws_tsource_sax::xml_sax_element_children()
{
    m_writer.xml_sax_element_children();
}

void clean_ws_tsource_sax::xml_sax_element_end(const std::string& name)
{
    flush(false);
    m_writer.xml_sax_element_end(name);
}

void clean_ws_tsource_sax::xml_sax_element_end_empty()
{
    flush(false);
    m_writer.xml_sax_element_end_empty();
}

// Turns white space into blanks and collapses runs, then trims the outer edges of the whole
// string. "  Save  as " as the only text becomes " Save as ", then "Save as" with final set. A
// lone leading blank leaves nothing and writes no text event.
void clean_ws_tsource_sax::flush(bool final)
{
    std::string collapsed;
    collapsed.reserve(m_text.size());
    for (char c : m_text) {
        if (xml_whitespace(c))
            c = ' ';
        if (is_blank(c) && !collapsed.empty() && is_blank(collapsed.back()))
            continue;
        collapsed += c;
    }
    if (m_at_start && !collapsed.empty() && is_blank(collapsed.front()))
        collapsed.erase(0, 1);
    if (final && !collapsed.empty() && is_blank(collapsed.back()))
        collapsed.pop_back();
    m_text.clear();
    if (!collapsed.empty())
        m_writer.xml_sax_text(collapsed);
}

// ---- conversion functions

bool strip_tstring_(std::string& text)
{
    return xml_filter_string<strip_tsource_sax>(text, text);
}

bool clean_ws_tstring_(std::string& text)
{
    // Text behind the last tag has no further event to push it out, so the closing flush writes it
    // and trims its end.
    return xml_filter_string<clean_ws_tsource_sax>(text, text, [](clean_ws_tsource_sax& f) { f.flush(true); });
}

bool cstring_to_tsource_(std::string& text, bool strip, bool clean_ws)
{
    // Must run on the original text, because the conversion drops the very contents compared here.
    cstring_check_layout_sax layout;
    if (!xml_sax_parser::parse_memory(&layout, text) || !layout.check())
        return false;
    std::string result;
    cstring_to_tsource_sax convert(&result);
    if (!xml_sax_parser::parse_memory(&convert, text) || !convert.valid())
        return false;
    // Stripping precedes the clean-up because replaced tags can leave adjoining blanks: "a ", a
    // line break and " b" give three, which then collapse to one.
    if (strip && !strip_tstring_(result))
        return false;
    if (clean_ws && !clean_ws_tstring_(result))
        return false;
    if (!xml_normalize(result))
        return false;
    // The only write to the caller's text, so any failure above leaves it unchanged.
    text.swap(result);
    return true;
}

bool cstring_to_for_translator(tr_for_translator& tsource, const tr_cstring& cstring)
{
    // Converted in place, so on failure tsource holds the plain cstring, not its former content.
    tsource = cstring;
    return cstring_to_tsource_(tsource, false, true);
}

}  // namespace bruk
