/*
 * Rebuilds a translated string in two parses. The first runs over the source and records, by name,
 * what a translator may not change; the second runs over the translation and writes it out,
 * replacing each named placeholder with its record. The second filter borrows the first one's
 * records, so those must outlive it. Rendering an untranslated string takes the same path, with
 * the source's own translator form serving as the translation.
 */
#include "tr/bruk_tr_apply.h"

#include "tr/bruk_tr_render.h"

namespace bruk {

// ---- recording the source's fixed parts

cstring_data_sax::value::value(const std::string& element_name, const std::string& value_name)
    : data{element_name, value_name}, writer(&xml)
{
}

// The element is only noted here. Whether it is plain, a value or a content depends on its
// attributes, so start() waits until the tag is complete.
void cstring_data_sax::xml_sax_element_begin(const std::string& name)
{
    m_element = name;
    m_attributes.clear();
    m_kind = kind::plain;
}

void cstring_data_sax::xml_sax_element_attribute(const std::string& name, const std::string& val)
{
    // The naming attributes are kept out of m_attributes, so they do not reappear in the output.
    // If an element carries both, the later one decides.
    if (name == "_T") {
        m_kind = kind::value;
        m_name = val;
    } else if (name == "_TC") {
        m_kind = kind::content;
        m_name = val;
    } else {
        m_attributes.emplace_back(name, val);
    }
}

void cstring_data_sax::xml_sax_element_children()
{
    start();
}

void cstring_data_sax::xml_sax_element_end_empty()
{
    start();
    stop(m_element);
}

void cstring_data_sax::xml_sax_element_end(const std::string& name)
{
    stop(name);
}

void cstring_data_sax::xml_sax_text(const std::string& text)
{
    // Text goes to every open value record, not just the innermost, because an outer value must
    // contain the full XML of the elements nested in it.
    for (value* open : m_open)
        if (open)
            open->writer.xml_sax_text(text);
}

// An "_arg" value element records only its content, not its own tags.
bool cstring_data_sax::is_unwritten_arg(const value* record) const
{
    // The test holds only while the "_arg" element itself is on top of the stack: in start() after
    // its push, in stop() before its pop. A child puts its own entry on top, so the child's tags
    // are recorded.
    return !m_open.empty() && record == m_open.back() && record->element == "_arg";
}

void cstring_data_sax::start()
{
    const bool named = m_kind != kind::plain;
    // Values and contents share one set of names. A repeated name gets a null entry and no record
    // of its own, yet its markup still reaches the records open around it.
    if (named && (m_values.count(m_name) || m_contents.count(m_name))) {
        m_open.push_back(nullptr);
    } else if (m_kind == kind::value) {
        // The writer points at the record's own xml string, so the record is created on the heap
        // and must not move; m_open borrows it while the map owns it.
        auto record = std::make_unique<value>(m_element, m_name);
        m_open.push_back(record.get());
        m_values[m_name] = std::move(record);
    } else if (m_kind == kind::content) {
        // A content keeps only its tag and attributes, as its inner text comes from the
        // translation. The null entry keeps m_open at one entry per open element, which stop()
        // relies on.
        m_open.push_back(nullptr);
        m_contents[m_name] = std::make_unique<content>(content{{m_element, m_name}, m_attributes});
    } else {
        m_open.push_back(nullptr);
    }
    // Runs after the push so that a new value record receives its own start tag as well.
    for (value* open : m_open)
        if (open && !is_unwritten_arg(open))
            xml_send_element_start(open->writer, m_element, m_attributes);
}

void cstring_data_sax::stop(const std::string& name)
{
    if (m_open.empty())
        return;
    // The end tag must be written before the pop, while the closing element's own record is still
    // on the stack.
    for (value* open : m_open)
        if (open && !is_unwritten_arg(open))
            open->writer.xml_sax_element_end(name);
    m_open.pop_back();
}

const cstring_data_sax::value* cstring_data_sax::find_value(const std::string& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : it->second.get();
}

const cstring_data_sax::content* cstring_data_sax::find_content(const std::string& name) const
{
    const auto it = m_contents.find(name);
    return it == m_contents.end() ? nullptr : it->second.get();
}

// ---- writing the translation

translate_cstring_sax::translate_cstring_sax(std::string* target, const cstring_data_sax* parts)
    : m_writer(target), m_parts(parts)
{
}

void translate_cstring_sax::xml_sax_element_begin(const std::string& name)
{
    m_levels.push_back(level{name, {}, {}});
}

void translate_cstring_sax::xml_sax_element_attribute(const std::string& name, const std::string& val)
{
    if (m_levels.empty())
        return;
    level& top = m_levels.back();
    // Placeholders keep only their name; other attributes on them are dropped, since the source's
    // record supplies the real ones.
    if (top.element == "value" || top.element == "content") {
        if (name == "name")
            top.name = val;
    } else {
        top.attributes.emplace_back(name, val);
    }
}

void translate_cstring_sax::xml_sax_element_children()
{
    start_element();
}

void translate_cstring_sax::xml_sax_element_end_empty()
{
    start_element();
    stop_element();
}

void translate_cstring_sax::xml_sax_element_end(const std::string&)
{
    stop_element();
}

void translate_cstring_sax::xml_sax_text(const std::string& text)
{
    m_writer.xml_sax_text(text);
}

const cstring_data_sax::content* translate_cstring_sax::written_content(const level& l) const
{
    const cstring_data_sax::content* record = m_parts->find_content(l.name);
    return record && record->element != "_arg" ? record : nullptr;
}

// With a source of <b _TC="x" class="k">hi</b>, the translation <content name="x">ho</content>
// comes out as <b class="k">ho</b>. A placeholder whose name has no record writes no tags.
void translate_cstring_sax::start_element()
{
    if (m_levels.empty())
        return;
    const level& top = m_levels.back();
    if (top.element == "value") {
        if (const cstring_data_sax::value* record = m_parts->find_value(top.name))
            m_writer.xml_raw(record->xml);
    } else if (top.element == "content") {
        // For an "_arg" content no tags are written, only what stands inside it.
        if (const cstring_data_sax::content* record = written_content(top))
            xml_send_element_start(m_writer, record->element, record->attributes);
    } else {
        xml_send_element_start(m_writer, top.element, top.attributes);
    }
}

void translate_cstring_sax::stop_element()
{
    if (m_levels.empty())
        return;
    const level& top = m_levels.back();
    // A value needs nothing here: its record, written at the start, already contains the end tag.
    // The level is popped in every case to stay in step with the parser.
    if (top.element == "content") {
        if (const cstring_data_sax::content* record = written_content(top))
            m_writer.xml_sax_element_end(record->element);
    } else if (top.element != "value") {
        m_writer.xml_sax_element_end(top.element);
    }
    m_levels.pop_back();
}

// ---- the functions

bool translate_cstring(tr_cstring& cstring, const tr_for_translator& translation, tr_errors* errors)
{
    tr_for_translator source;
    if (!cstring_to_for_translator(source, cstring)) {
        if (errors)
            errors->push_back("Invalid translation source: " + cstring);
        return false;
    }
    // Checked while cstring is still untouched, so a translation that does not fit leaves the
    // source as it was.
    if (!verify_tdestination(source, translation, errors))
        return false;
    cstring_data_sax parts;
    if (!xml_sax_parser::parse_memory(&parts, cstring))
        return false;
    // The records must be complete before this line, because cstring is both the source and the
    // target. A failure after it leaves cstring without the source text, so a caller that still
    // needs the source must pass a copy.
    cstring.clear();
    translate_cstring_sax rebuild(&cstring, &parts);
    return xml_sax_parser::parse_memory(&rebuild, translation) && xml_normalize(cstring);
}

bool null_translation(std::string& text, const char* output, bool strip)
{
    tr_cstring cstring;
    tr_attributes attributes;
    extract_cstring_from_raw(text, cstring, attributes, nullptr, nullptr, output);
    // The kind is taken from the attributes found in the string's prefix; output was handed to the
    // extraction above.
    const std::string kind = cstring_output(attributes);
    return null_translation(text, cstring, kind.c_str(), strip);
}

bool null_translation(std::string& text, const tr_cstring& cstring, const char* output, bool strip)
{
    // Works on a copy because translate_cstring overwrites its argument and the caller's cstring
    // is const.
    tr_cstring copy = cstring;
    tr_for_translator tsource;
    if (!cstring_to_for_translator(tsource, copy))
        return false;
    if (!translate_cstring(copy, tsource, nullptr))
        return false;
    if (strip && !strip_shortcuts(copy))
        return false;
    // This is the first step that touches text, so the earlier failures return with it unchanged.
    return emit_translation_output(text, copy, output);
}

}  // namespace bruk
