// Writing XML back out: the two escaping functions, xml_write_string (an
// event receiver that appends the events it gets as canonical XML text to a
// caller's string) and xml_normalize, which rewrites a string into that
// canonical form.
//
// Canonical form: attributes double-quoted and separated by one blank,
// elements without content (including one the input ended in) written "/>", text with only the three text escapes, declarations
// and processing instructions gone, comments kept, line ends in text LF.
//
// Ownership: xml_write_string borrows its target, which must outlive it.
// Threads: each object belongs to one thread; the functions keep no state.
// Nothing here throws except allocation failures of the standard library.
#pragma once

#include "tr/bruk_xml_sax.h"

#include <string>
#include <utility>
#include <vector>

namespace bruk {

// Attributes of one element, in source order.
using xml_attribute_list = std::vector<std::pair<std::string, std::string>>;

// Sends a start tag with its attributes and the children event to out.
void xml_send_element_start(xml_sax_events& out, const std::string& name, const xml_attribute_list& attributes);

// Appends the bytes with "<", ">" and "&" escaped.
void escape_xml_text(std::string& out, const char* data, size_t length);
// Appends the bytes with the double quote, "&", "<" and ">" escaped.
void escape_xml_attribute(std::string& out, const char* data, size_t length);

class xml_write_string : public xml_sax_events {
public:
    explicit xml_write_string(std::string* target);

    void xml_sax_element_begin(const std::string& name) override;
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override;
    void xml_sax_element_children() override;
    void xml_sax_element_end(const std::string& name) override;
    void xml_sax_element_end_empty() override;
    void xml_sax_text(const std::string& text) override;
    void xml_sax_comment(const std::string& text) override;

    // Closes a start tag still open when the input ended as an empty element.
    void close_open_tag();

    // Appends XML made elsewhere (already canonical) as content of the
    // element being written.
    void xml_raw(const std::string& xml);

private:
    // The ">" of a start tag is written only once content follows, so that an
    // element left without content (its content was a dropped processing
    // instruction, or the input ended) is written "/>", as it reads back.
    void write_pending_gt();

    std::string* m_target;
    bool m_open_tag = false;
};

// Parses in with a Filter that writes into a fresh string; when the parse
// succeeds, finish(filter) runs and out takes the string (in and out may be
// the same string). False, with out unchanged, on a parse failure.
struct xml_no_finish {
    template <typename Filter>
    void operator()(Filter&) const
    {
    }
};
template <typename Filter, typename Finish = xml_no_finish>
bool xml_filter_string(const std::string& in, std::string& out, Finish finish = {})
{
    std::string result;
    Filter filter(&result);
    if (!xml_sax_parser::parse_memory(&filter, in))
        return false;
    finish(filter);
    out.swap(result);
    return true;
}

// Replaces text by its canonical form and returns true; on a parse failure
// (a size limit) text is unchanged and the result is false. The canonical
// form of a canonical form is itself.
bool xml_normalize(std::string& text);

}  // namespace bruk
