// The SAX parser on hostile bytes. Feeding the bytes in pieces must succeed
// or fail as feeding them at once does, and on success report the same
// events (text pieces joined, as receivers are told to do).
#include "fuzz_support.h"

#include "tr/bruk_xml_sax.h"

#include <string>

namespace {

// Writes every event as one tagged line; consecutive text pieces join.
class event_log : public bruk::xml_sax_events {
public:
    std::string log;

    void xml_sax_element_begin(const std::string& name) override { line("begin", name); }
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override
    {
        line("attribute", name + "=" + value);
    }
    void xml_sax_element_children() override { line("children", ""); }
    void xml_sax_element_end(const std::string& name) override { line("end", name); }
    void xml_sax_element_end_empty() override { line("end-empty", ""); }
    void xml_sax_text(const std::string& text) override
    {
        if (!m_in_text)
            log += "\ntext ";
        m_in_text = true;
        log += text;
    }
    void xml_sax_comment(const std::string& text) override { line("comment", text); }

private:
    void line(const char* kind, const std::string& text)
    {
        m_in_text = false;
        log += std::string("\n") + kind + " " + text;
    }

    bool m_in_text = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const unsigned piece = in.byte() + 1u;
    const std::string bytes = in.rest();

    event_log whole;
    const bool whole_ok = bruk::xml_sax_parser::parse_memory(&whole, bytes);

    event_log pieces;
    bruk::xml_sax_parser parser;
    bool pieces_ok = true;
    for (size_t at = 0; at < bytes.size() && pieces_ok; at += piece) {
        const size_t length = std::min<size_t>(piece, bytes.size() - at);
        pieces_ok = parser.push(&pieces, bytes.data() + at, static_cast<unsigned>(length));
    }
    if (pieces_ok)
        pieces_ok = parser.finish(&pieces);

    fuzz::expect(whole_ok == pieces_ok, "pieces and whole input fail differently");
    if (whole_ok)
        fuzz::expect(whole.log == pieces.log, "pieces and whole input report different events");
    return 0;
}
