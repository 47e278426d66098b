// Applying a translation to a source string, and rendering a source string
// that has no translation (null_translation, the program's fallback).
//
// translate_cstring checks a translation (tsource markup) against the
// source's own tsource, then rebuilds a cstring from it by putting back the
// source's fixed parts: the recorded XML of every value element and the tag
// and attributes of every content element. null_translation translates a
// source by its own tsource (collapsing white space and checking shortcut
// markers and names on the way) and renders it for "gui" or "html".
//
// Filters serve one parse, belong to one thread and own the records they
// make. The functions keep no state and need init_xml_sax() and
// init_translate() to have run. Nothing throws for bad input: failures are a
// false result plus, where an error list is given, readable messages.
#pragma once

#include "tr/bruk_tr_tsource.h"
#include "tr/bruk_tr_verify.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bruk {

// Records the fixed parts of a cstring, keyed by their names; the first
// element of a name is the one kept.
class cstring_data_sax : public xml_sax_events {
public:
    struct data {
        std::string element;
        std::string name;
    };
    // The element as XML, or only its content when the element is "_arg".
    struct value : data {
        value(const std::string& element_name, const std::string& value_name);
        std::string xml;
        xml_write_string writer;
    };
    // The element's other attributes ("_T" and "_TC" left out).
    struct content : data {
        xml_attribute_list attributes;
    };

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    void start();
    void stop(const std::string& name);

    // Null when no record of that name was made.
    const value* find_value(const std::string& name) const;
    const content* find_content(const std::string& name) const;

private:
    enum class kind { plain, value, content };

    bool is_unwritten_arg(const value* record) const;

    std::map<std::string, std::unique_ptr<value>> m_values;
    std::map<std::string, std::unique_ptr<content>> m_contents;
    std::vector<value*> m_open;
    std::string m_element;
    xml_attribute_list m_attributes;
    kind m_kind = kind::plain;
    std::string m_name;
};

// Writes a translation with the source's fixed parts put back.
class translate_cstring_sax : public xml_sax_events {
public:
    struct level {
        std::string element;
        std::string name;
        xml_attribute_list attributes;
    };

    translate_cstring_sax(std::string* target, const cstring_data_sax* parts);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    void start_element();
    void stop_element();

private:
    // The content record a "content" level stands for, unless it is an "_arg".
    const cstring_data_sax::content* written_content(const level& l) const;

    xml_write_string m_writer;
    const cstring_data_sax* m_parts;
    std::vector<level> m_levels;
};

// cstring in: the source; out: the translation with the source's fixed parts.
// False when the source has no tsource form or the translation does not fit.
bool translate_cstring(tr_cstring& cstring, const tr_for_translator& translation, tr_errors* errors);

// Renders a raw source string (its own prefix's output kind wins over output)
// into text; false, with text unchanged, when it cannot be rendered.
bool null_translation(std::string& text, const char* output, bool strip);
// Renders a cstring for the output kind; strip removes the shortcut markers.
// False, with text unchanged, when it cannot be rendered.
bool null_translation(std::string& text, const tr_cstring& cstring, const char* output, bool strip);

}  // namespace bruk
