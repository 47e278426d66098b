// A small, lenient, incremental XML parser that reports what it reads as calls
// on an event receiver (SAX style).
//
// xml_sax_events is the receiver interface; every event does nothing by
// default, except xml_sax_prepare, which turns line ends and tabs of an
// attribute value into blanks. The parser accepts far more than well-formed
// XML (end tags are not matched, processing instructions and declarations are
// skipped, only double-quoted attribute values are understood) and fails only
// when a name, value, comment or entity name grows past its size limit.
// Text reaches the receiver in order, possibly in several pieces of about
// 1024 bytes; a receiver that needs it whole concatenates the pieces.
//
// Ownership: the parser borrows the receiver for the duration of each call.
// Threads: a parser or receiver belongs to one thread. The entity table is
// built once by init_xml_sax() (before the first parse) and only read after
// that, from any thread. Nothing here throws for bad input; only allocation
// failures of the standard library propagate.
#pragma once

#include <string>

namespace bruk {

// True for TAB, LF, CR and blank only.
bool xml_whitespace(char c);

class xml_sax_events {
public:
    virtual ~xml_sax_events();

    // A start tag's name is complete.
    virtual void xml_sax_element_begin(const std::string& name);
    // Once per attribute, in source order, after xml_sax_prepare on the value.
    virtual void xml_sax_element_attribute(const std::string& name, const std::string& value);
    // The element turned out to have content (text or a child).
    virtual void xml_sax_element_children();
    // An end tag after content; the name is not checked against the open element.
    virtual void xml_sax_element_end(const std::string& name);
    // "/>", or an end tag that directly follows the start tag.
    virtual void xml_sax_element_end_empty();
    // Character data with line ends turned into LF; possibly one piece of several.
    virtual void xml_sax_text(const std::string& text);
    // A comment's text with line ends turned into LF.
    virtual void xml_sax_comment(const std::string& text);
    // Rewrites an attribute value just before it is reported.
    virtual void xml_sax_prepare(std::string& value);

    // CR LF and lone CR become LF.
    static void prepare_text(std::string& text);
    // CR LF becomes one blank; then CR, LF and TAB become blanks.
    static void prepare_attribute(std::string& value);
};

class xml_sax_parser {
public:
    xml_sax_parser();

    // Feeds bytes; false when a size limit was exceeded, after which the
    // parser must be abandoned (the events already sent stand).
    bool push(xml_sax_events* events, const char* data, unsigned length);
    // Delivers text still pending and empties the buffers; always true.
    bool finish(xml_sax_events* events);

    // A fresh parser over the whole input: push, then finish when the push
    // succeeded. True when both succeeded.
    static bool parse_memory(xml_sax_events* events, const char* data, unsigned length);
    static bool parse_memory(xml_sax_events* events, const std::string& data);

    // Empties the name, text and entity buffers.
    void clear();

    // Size limits; the byte that would pass one makes push fail.
    static constexpr size_t name_limit = 8192;
    static constexpr size_t value_limit = 0x80000;
    static constexpr size_t entity_limit = 30;
    // Text is handed on once this much has gathered.
    static constexpr size_t text_piece = 1024;

    enum class state {
        after_decl, start, open, text_start, text, entity_start, entity, tag, name,
        end_tag_start, end_tag, empty_end, attr_start, attr_name, attr_eq, attr_quote,
        value_start, value, value_entity_start, value_entity, content_start, content_lt,
        skip_to_gt, pi, pi_q, bang, decl, comment_dash, comment, comment_d1, comment_end,
    };

private:
    void deliver_text(xml_sax_events* events);
    void deliver_piece(xml_sax_events* events);
    // One byte of an entity name: ";" puts the entity's text into the buffer
    // and returns to back. False when the name would pass its limit.
    bool entity_byte(char c, state back);
    // Appends the bytes from data[i] up to a stop byte, the end or limit, and
    // moves i past them. False when the buffer already holds limit bytes.
    bool append_run(const bool* stop, const char* data, size_t& i, size_t n, size_t limit);

    state m_state;
    std::string m_buffer;
    std::string m_entity;
    std::string m_attr_name;
};

// Builds the entity table (lt, gt, amp, quot, apos). Idempotent.
void init_xml_sax();

}  // namespace bruk
