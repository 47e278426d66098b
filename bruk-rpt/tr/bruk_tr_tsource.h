// Conversion of cstring markup into the translators' tsource markup, as a
// chain of SAX filters over xml_sax_parser::parse_memory.
//
// cstring_to_tsource_ first checks the layout (no value or content element
// inside a value element; elements sharing a name are identical), then turns
// value elements into empty <value name="..."/> and content elements into
// <content name="...">...</content>, refusing markup outside the whitelist;
// optionally reduces the result to plain text with value/content elements
// (strip), collapses white space (clean_ws) and normalises it.
//
// Each filter appends to a target string it borrows (which must outlive it)
// and serves one parse. Filters belong to one thread; the functions keep no
// state and need init_xml_sax() and init_translate() to have run. Bad markup
// never throws: the functions return false.
#pragma once

#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_write.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bruk {

// Checks that no value or content element stands inside a value element and
// that elements registered under one name recorded the same XML.
class cstring_check_layout_sax : public xml_sax_events {
public:
    enum class kind { plain, value, content };

    // The XML of one value or content element, as its own writer recorded it.
    struct recorder {
        explicit recorder(kind k);
        kind m_kind;
        std::string m_text;
        xml_write_string m_writer;
    };

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    bool check() const;

private:
    void start_recording();
    void end_recording(const std::string& name);

    bool m_valid = true;
    std::string m_name;
    xml_attribute_list m_attributes;
    kind m_kind = kind::plain;
    std::vector<recorder*> m_open;
    std::vector<std::unique_ptr<recorder>> m_recorders;
    std::map<std::string, std::vector<recorder*>> m_by_name;
};

// Writes the tsource form of a cstring; clears its validity flag on markup
// that has no tsource form.
class cstring_to_tsource_sax : public xml_sax_events {
public:
    struct level {
        std::string name;
        xml_attribute_list attributes;
        bool is_value = false;
        bool is_content = false;
    };

    explicit cstring_to_tsource_sax(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    virtual void element_start(bool has_children);
    void element_end();

    bool valid() const { return m_valid; }

private:
    // The innermost open element; null, clearing the validity flag, when none.
    level* top_level();

    xml_write_string m_writer;
    bool m_valid = true;
    // -1 outside a value element; else the depth inside it, whose content is dropped.
    int m_skip = -1;
    std::vector<level> m_levels;
};

// Reduces tsource to plain text with only "value" and "content" elements,
// a tag's plain-text replacement in place of the tag, and "_s_ " in front
// when the string had a shortcut marker.
class strip_tsource_sax : public xml_sax_events {
public:
    explicit strip_tsource_sax(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

private:
    bool kept() const;

    std::string* m_target;
    xml_write_string m_writer;
    std::vector<bool> m_keep;
    bool m_shortcut_seen = false;
};

// Collapses every text run to single blanks; drops white space before the
// first element and, on the final flush, after the last text.
class clean_ws_tsource_sax : public xml_sax_events {
public:
    explicit clean_ws_tsource_sax(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    // Writes the gathered text; call with final true after the parse.
    void flush(bool final);

private:
    xml_write_string m_writer;
    std::string m_text;
    bool m_at_start = true;
};

// Replaces text by its tsource form; false (text unchanged) when the
// markup has none or a step fails.
bool cstring_to_tsource_(std::string& text, bool strip, bool clean_ws);
// tsource = cstring converted without strip and with white-space clean-up.
// On false tsource holds the cstring as given.
bool cstring_to_for_translator(tr_for_translator& tsource, const tr_cstring& cstring);
// Applies strip_tsource_sax; false (text unchanged) on a parse failure.
bool strip_tstring_(std::string& text);
// Applies clean_ws_tsource_sax; false (text unchanged) on a parse failure.
bool clean_ws_tstring_(std::string& text);

}  // namespace bruk
