// Test helpers: a receiver that logs every event as one readable string, and
// the runtime start-up the XML and translation modules need.
#pragma once

#include "tr/bruk_xml_sax.h"

#include <cctype>
#include <string>
#include <vector>

namespace xmltest {

class event_log : public bruk::xml_sax_events {
public:
    void xml_sax_element_begin(const std::string& name) override { events.push_back("begin " + name); }
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override
    {
        events.push_back("attr " + name + "=" + value);
    }
    void xml_sax_element_children() override { events.push_back("children"); }
    void xml_sax_element_end(const std::string& name) override { events.push_back("end " + name); }
    void xml_sax_element_end_empty() override { events.push_back("end_empty"); }
    void xml_sax_text(const std::string& text) override { events.push_back("text " + text); }
    void xml_sax_comment(const std::string& text) override { events.push_back("comment " + text); }

    std::vector<std::string> events;
};

}  // namespace xmltest

namespace xmltest {

// A test name made of a case's label: letters and digits kept, the rest "_".
inline std::string test_label(const char* label)
{
    std::string name = label;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

}  // namespace xmltest
