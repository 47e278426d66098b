// Checking a translation (tsource markup) against its source's tsource: the
// same white-space margins, only whitelisted markup, the same value and
// content names, and every shortcut marker directly in front of a letter.
//
// Problems are reported as readable messages appended to an optional list,
// in the order they are found; a null list still fails the check.
//
// Filters serve one parse and belong to one thread; they borrow the error
// list, which must outlive them. The functions keep no state and need
// init_xml_sax() and init_translate() to have run. Nothing throws for bad
// input.
#pragma once

#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_sax.h"

#include <set>
#include <string>
#include <vector>

namespace bruk {

using tr_errors = std::vector<std::string>;

// Gathers the names of the "value" and "content" elements of a tsource.
class extract_ttags_from_tsource_sax : public xml_sax_events {
public:
    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;

    std::set<std::string> value_names;
    std::set<std::string> content_names;

private:
    bool m_is_value = false;
    bool m_is_content = false;
};

class verify_tdestination_sax : public xml_sax_events {
public:
    explicit verify_tdestination_sax(tr_errors* errors);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;

    // Reports a shortcut marker that no letter followed.
    void push_serr();
    // Reports value and content names that differ from the source's.
    void check_valid_ttags(const std::set<std::string>& value_names, const std::set<std::string>& content_names);
    void record_element();
    bool is_current_tag_ttag() const;

    bool valid() const { return m_valid; }

private:
    void fail(const std::string& message);
    // Reports before + name + after for each name (ascending) absent from from.
    void fail_each_absent(const std::set<std::string>& names, const std::set<std::string>& from, const char* before,
                          const char* after);

    tr_errors* m_errors;
    bool m_valid = true;
    bool m_shortcut_pending = false;
    std::set<std::string> m_value_names;
    std::set<std::string> m_content_names;
    std::string m_tag;
    std::string m_name;
};

// True when the translation fits the source; problems go to errors.
bool verify_tdestination(const tr_for_translator& source, const tr_for_translator& translation, tr_errors* errors);

}  // namespace bruk
