// Rendering cstring markup for display: as widget text (output "gui") or as
// HTML (output "html").
//
// Widget text follows the toolkit's shortcut convention: "&" before the
// shortcut letter, "&&" for a literal ampersand, a line break for "br";
// every other tag, attribute and comment vanishes. HTML is the markup with
// the shortcut markers removed.
//
// Each filter appends to a target string it borrows (which must outlive it)
// and serves one parse; filters belong to one thread. The functions keep no
// state and need init_xml_sax() to have run. Bad markup never throws: the
// functions return false and leave their output unchanged.
#pragma once

#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_write.h"

#include <string>

namespace bruk {

class emit_gui_sax : public xml_sax_events {
public:
    explicit emit_gui_sax(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_text(const std::string& text) override;

private:
    std::string* m_target;
};

// Passes markup through without its shortcut markers ("s" elements).
class strip_shortcuts_sax : public xml_sax_events {
public:
    explicit strip_shortcuts_sax(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

private:
    xml_write_string m_writer;
    bool m_skipping = false;
};

// Removes the shortcut markers; false (cstring unchanged) on a parse failure.
bool strip_shortcuts(tr_cstring& cstring);

// Renders the cstring for output "gui" or "html" into out. False, with out
// unchanged, for any other output kind or when the markup cannot be parsed.
bool emit_translation_output(std::string& out, const tr_cstring& cstring, const char* output);

}  // namespace bruk
