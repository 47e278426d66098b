/*
 * Counts the margins of the raw strings first, then parses the source to collect its names, then
 * parses the translation with a filter that judges each element as it passes and gathers names of
 * its own. Last, the two pairs of name sets are compared in both directions. A failed check only
 * adds a message and clears a flag, so one call can list several problems; a string that cannot be
 * parsed ends the check at once.
 */
#include "tr/bruk_tr_verify.h"

namespace bruk {

namespace {

bool is_margin_byte(char c)
{
    // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 letters negative and
    // so count them as margin.
    return static_cast<unsigned char>(c) <= 32;
}

// Only the number of margin bytes is compared, so a tab may stand where the source has a blank. A
// string of nothing but margin bytes counts in full on both sides.
size_t left_margin(const std::string& text)
{
    size_t n = 0;
    while (n < text.size() && is_margin_byte(text[n]))
        ++n;
    return n;
}

size_t right_margin(const std::string& text)
{
    size_t n = 0;
    // The size test comes first, so the index cannot wrap below zero, even for an empty string.
    while (n < text.size() && is_margin_byte(text[text.size() - 1 - n]))
        ++n;
    return n;
}

void report(tr_errors* errors, const std::string& message)
{
    if (errors)
        errors->push_back(message);
}

}  // namespace

void extract_ttags_from_tsource_sax::xml_sax_element_begin(const std::string& name)
{
    // Both flags are set anew for each element, so the attributes that follow are credited to the
    // element begun last.
    m_is_value = name == "value";
    m_is_content = name == "content";
}

void extract_ttags_from_tsource_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (name != "name")
        return;
    if (m_is_value)
        value_names.insert(value);
    if (m_is_content)
        content_names.insert(value);
}

verify_tdestination_sax::verify_tdestination_sax(tr_errors* errors) : m_errors(errors) {}

void verify_tdestination_sax::fail(const std::string& message)
{
    report(m_errors, message);
    m_valid = false;
}

bool verify_tdestination_sax::is_current_tag_ttag() const
{
    return m_tag == "value" || m_tag == "content";
}

void verify_tdestination_sax::xml_sax_element_begin(const std::string& name)
{
    // Must run before the flag is set again: a marker still pending here is followed by an element
    // instead of text, as in "<s/><b>x</b>".
    push_serr();
    if (name == "s")
        m_shortcut_pending = true;
    m_tag = name;
    // Keeps the name of an earlier element from being recorded for one that has no name attribute.
    m_name.clear();
    if (!is_current_tag_ttag() && !valid_translate_tag(name))
        fail("Invalid element <" + name + ">");
}

void verify_tdestination_sax::xml_sax_element_attribute(const std::string& name, const std::string& value)
{
    if (is_current_tag_ttag()) {
        if (name == "name")
            m_name = value;
        else
            fail("Element <" + m_tag + "> can only have attribute 'name'");
    } else if (!valid_translate_attr(m_tag, name)) {
        fail("Invalid attribute '" + name + "' in <" + m_tag + " " + name + "=\"" + value + "\">");
    }
}

void verify_tdestination_sax::xml_sax_element_children()
{
    if (m_tag != "content" && (m_tag == "value" || !valid_translate_children(m_tag)))
        fail("Element <" + m_tag + "> cannot have content");
    record_element();
}

void verify_tdestination_sax::xml_sax_element_end_empty()
{
    record_element();
}

void verify_tdestination_sax::xml_sax_text(const std::string& text)
{
    // Only the first byte of the text counts: "<s/>a" settles the marker, "<s/> a" leaves it
    // pending.
    if (!text.empty() && !is_margin_byte(text[0]))
        m_shortcut_pending = false;
}

// Runs once the attributes are read, when m_name is final. The parser reports either children or
// an empty end for an element, so both handlers call this and none is recorded twice.
void verify_tdestination_sax::record_element()
{
    if (m_tag == "value")
        m_value_names.insert(m_name);
    else if (m_tag == "content")
        m_content_names.insert(m_name);
}

void verify_tdestination_sax::push_serr()
{
    if (!m_shortcut_pending)
        return;
    m_shortcut_pending = false;
    fail("Shortcut '<s/>' must be in front of a letter (note: shortcuts are recommended but not obligatory)");
}

void verify_tdestination_sax::check_valid_ttags(const std::set<std::string>& value_names,
                                                const std::set<std::string>& content_names)
{
    // With source names a, b and translated names a, c this reports c as unknown and b as missing.
    // Sets hold no repeats, so using a name twice is no error.
    fail_each_absent(m_value_names, value_names, "Unknown value element '", "'");
    fail_each_absent(value_names, m_value_names, "Value element '", "' is missing");
    fail_each_absent(m_content_names, content_names, "Unknown content element '", "'");
    fail_each_absent(content_names, m_content_names, "Content element '", "' is missing");
}

void verify_tdestination_sax::fail_each_absent(const std::set<std::string>& names, const std::set<std::string>& from,
                                               const char* before, const char* after)
{
    for (const std::string& name : names)
        if (!from.count(name))
            fail(before + name + after);
}

bool verify_tdestination(const tr_for_translator& source, const tr_for_translator& translation, tr_errors* errors)
{
    bool margins_match = true;
    if (left_margin(source) != left_margin(translation)) {
        report(errors, "White-space does not match on the left side");
        margins_match = false;
    }
    if (right_margin(source) != right_margin(translation)) {
        report(errors, "White-space does not match on the right side");
        margins_match = false;
    }
    extract_ttags_from_tsource_sax tags;
    if (!xml_sax_parser::parse_memory(&tags, source)) {
        report(errors, "Cannot parse src");
        return false;
    }
    verify_tdestination_sax verify(errors);
    if (!xml_sax_parser::parse_memory(&verify, translation)) {
        report(errors, "Cannot parse dest");
        return false;
    }
    // A marker at the very end has no later element to report it, so this call does, before
    // valid() is read.
    verify.push_serr();
    verify.check_valid_ttags(tags.value_names, tags.content_names);
    return verify.valid() && margins_match;
}

}  // namespace bruk
