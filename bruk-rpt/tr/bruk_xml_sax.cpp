/*
 * Turns XML bytes into calls on an events object by means of a state machine whose whole progress
 * lives in members, so the input may be cut at any byte between calls of push. m_buffer gathers
 * the current name, value, text or comment until its delimiter arrives. Many steps change only the
 * state and leave the byte to be looked at again by the next one. push fails only when a size
 * limit is exceeded, and finish then hands on text still waiting. init_xml_sax has to run before
 * the first parse, or named entity references yield nothing.
 */
#include "tr/bruk_xml_sax.h"

#include "base/xstd-text-hex.h"
#include "base/xstd-text.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace bruk {

namespace {

using entity_map = std::map<std::string, std::string>;

// Written once by init_xml_sax, read-only afterwards.
entity_map& entity_table()
{
    // A local static is built on the first call, so users do not depend on the order in which
    // global objects are initialised.
    static entity_map table;
    return table;
}

void append_reference_utf8(std::string& out, uint32_t cp)
{
    // A reference to 0, to a surrogate or past the Unicode range would put
    // bytes into the text that no UTF-8 reader accepts.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    xstd::append_utf8(out, cp);
}

// The text an entity reference stands for; unknown names give nothing.
void append_entity(std::string& out, const std::string& name)
{
    if (name.empty())
        return;
    if (name[0] != '#') {
        const entity_map& table = entity_table();
        const auto it = table.find(name);
        if (it != table.end())
            out += it->second;
        return;
    }
    // "&#x41;" arrives as "#x41" and gives 4 * 16 + 1 = 65, the letter A; "&#65;" gives 6 * 10 + 5
    // = 65 as well. A "#" with no digits leaves 0, which is written as U+FFFD.
    uint32_t cp = 0;
    if (name.size() > 1 && name[1] == 'x') {
        for (size_t i = 2; i < name.size(); ++i)
            cp = cp * 16 + static_cast<uint32_t>(xstd::dehex(name[i]));
    } else {
        for (size_t i = 1; i < name.size(); ++i)
            cp = cp * 10 + static_cast<uint32_t>(static_cast<unsigned char>(name[i])) - 48U;
    }
    append_reference_utf8(out, cp);
}

// Bytes that end a run of plain text, attribute value or comment.
struct stop_table {
    // Indexed by byte value, so lookups need the cast to unsigned char; a negative char would read
    // in front of the array.
    bool text[256] = {};
    bool value[256] = {};
    bool comment[256] = {};
    constexpr stop_table()
    {
        text[static_cast<unsigned char>('<')] = true;
        text[static_cast<unsigned char>('&')] = true;
        value[static_cast<unsigned char>('"')] = true;
        value[static_cast<unsigned char>('&')] = true;
        comment[static_cast<unsigned char>('-')] = true;
    }
};
constexpr stop_table stops;

// Length of the run at data[i..n) with no stop byte, at most max bytes.
size_t plain_run(const bool* stop, const char* data, size_t i, size_t n, size_t max)
{
    // Compares the remaining length rather than i + max, which could overflow for a huge max.
    // Needs i <= n. With i = 5 and n = 20, a max of 4 ends the run at 9 and a max of 100 ends it
    // at 20.
    const size_t end = (n - i < max) ? n : i + max;
    size_t j = i;
    while (j < end && !stop[static_cast<unsigned char>(data[j])])
        ++j;
    return j - i;
}

}  // namespace

// Just the four characters XML treats as white space; other control bytes do not end a name.
bool xml_whitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

xml_sax_events::~xml_sax_events() = default;
// The defaults ignore their event, so a filter overrides only those it needs.
void xml_sax_events::xml_sax_element_begin(const std::string&) {}
void xml_sax_events::xml_sax_element_attribute(const std::string&, const std::string&) {}
void xml_sax_events::xml_sax_element_children() {}
void xml_sax_events::xml_sax_element_end(const std::string&) {}
void xml_sax_events::xml_sax_element_end_empty() {}
void xml_sax_events::xml_sax_text(const std::string&) {}
void xml_sax_events::xml_sax_comment(const std::string&) {}

// The parser passes each attribute value through here, with its entities already replaced, before
// reporting it.
void xml_sax_events::xml_sax_prepare(std::string& value)
{
    prepare_attribute(value);
}

// Turns CR LF and lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc". Works in place, since the write
// position never overtakes the read position.
void xml_sax_events::prepare_text(std::string& text)
{
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
}

// Turns each line end or tab into one blank, with CR LF counting as a single line end, so the
// value keeps its other blanks unchanged.
void xml_sax_events::prepare_attribute(std::string& value)
{
    size_t out = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            ++i;
        value[out++] = (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    value.resize(out);
}

void init_xml_sax()
{
    static std::once_flag once;
    // Threads that call at the same time wait here until the table is full. Later lookups take no
    // lock because nothing writes to it any more.
    std::call_once(once, [] {
        entity_map& table = entity_table();
        table.emplace("lt", "<");
        table.emplace("gt", ">");
        table.emplace("amp", "&");
        table.emplace("quot", "\"");
        table.emplace("apos", "'");
    });
}

// One object serves one input: finish empties the buffers but does not put the state back to
// start.
xml_sax_parser::xml_sax_parser() : m_state(state::start) {}

void xml_sax_parser::clear()
{
    m_buffer.clear();
    m_entity.clear();
    m_attr_name.clear();
}

// Normalises m_buffer in place and never reports an empty text. The buffer is not emptied here;
// that is left to the caller or to the next state.
void xml_sax_parser::deliver_text(xml_sax_events* events)
{
    xml_sax_events::prepare_text(m_buffer);
    if (!m_buffer.empty())
        events->xml_sax_text(m_buffer);
}

// Hands on a full text buffer. A trailing CR is kept back so that a CR LF
// pair split here still becomes a single LF.
void xml_sax_parser::deliver_piece(xml_sax_events* events)
{
    // Needs a non-empty buffer. Pieces are cut by byte count, so one stretch of text can reach the
    // events object in several calls, even split inside a UTF-8 character.
    if (m_buffer.back() == '\r') {
        m_buffer.pop_back();
        deliver_text(events);
        m_buffer.assign(1, '\r');
    } else {
        deliver_text(events);
        m_buffer.clear();
    }
}

bool xml_sax_parser::entity_byte(char c, state back)
{
    if (c == ';') {
        // The replacement goes straight into the buffer and is not scanned again, so "&lt;" ends
        // up as a plain "<" in the text and never opens a tag.
        append_entity(m_buffer, m_entity);
        m_state = back;
        return true;
    }
    // Bounds the memory used by a "&" that no ";" follows; the parse then fails.
    if (m_entity.size() >= entity_limit)
        return false;
    m_entity += c;
    return true;
}

bool xml_sax_parser::append_run(const bool* stop, const char* data, size_t& i, size_t n, size_t limit)
{
    // Tested before the subtraction below, which would wrap around when an entity replacement has
    // pushed the buffer past the limit. Callers come here only with a byte at i that is no stop
    // byte, so a successful call moves i forward.
    if (m_buffer.size() >= limit)
        return false;
    const size_t run = plain_run(stop, data, i, n, limit - m_buffer.size());
    m_buffer.append(data + i, run);
    i += run;
    return true;
}

// Each turn consumes input or moves to another state. For "<b>x</b>" the events are begin "b",
// children, text "x", end "b".
bool xml_sax_parser::push(xml_sax_events* events, const char* data, unsigned length)
{
    const size_t n = length;
    size_t i = 0;
    while (i < n) {
        const char c = data[i];
        switch (m_state) {
        // White space after a declaration or processing instruction is dropped instead of being
        // reported as text. Comments go back to start, so white space after them is kept.
        case state::after_decl:
            if (xml_whitespace(c))
                ++i;
            else
                m_state = state::start;
            break;
        case state::start:
            clear();
            m_state = state::open;
            break;
        case state::open:
            if (c == '<') {
                ++i;
                m_state = state::tag;
            } else {
                m_state = state::text_start;
            }
            break;
        case state::text_start:
            clear();
            m_state = state::text;
            break;
        case state::text:
            if (c == '<') {
                // Text is reported before the tag is read, which keeps the events in document
                // order. The tag state then empties the buffer.
                deliver_text(events);
                ++i;
                m_state = state::tag;
                break;
            }
            if (m_buffer.size() >= text_piece)
                deliver_piece(events);
            if (c == '&') {
                ++i;
                m_state = state::entity_start;
            } else {
                // The result needs no check: a full buffer has just been handed on above, so there
                // is room.
                append_run(stops.text, data, i, n, text_piece);
            }
            break;
        case state::entity_start:
        case state::value_entity_start:
            m_entity.clear();
            m_state = m_state == state::entity_start ? state::entity : state::value_entity;
            break;
        case state::entity:
            ++i;
            if (!entity_byte(c, state::text))
                return false;
            break;
        case state::tag:
            clear();
            if (c == '?') {
                ++i;
                m_state = state::pi;
            } else if (c == '!') {
                ++i;
                m_state = state::bang;
            } else {
                m_state = state::name;
            }
            break;
        case state::name:
            if (m_buffer.empty()) {
                ++i;
                if (c == '/')
                    m_state = state::end_tag_start;
                else
                    m_buffer += c;
            } else if (xml_whitespace(c) || c == '/' || c == '>') {
                // The byte that ends the name is not consumed. In "<s/>" the "/" is seen again by
                // the attribute states, which take it as the end of an empty element.
                events->xml_sax_element_begin(m_buffer);
                m_state = state::attr_start;
            } else {
                if (m_buffer.size() >= name_limit)
                    return false;
                m_buffer += c;
                ++i;
            }
            break;
        case state::end_tag_start:
            clear();
            m_state = state::end_tag;
            break;
        case state::end_tag:
            ++i;
            if (c == '>') {
                events->xml_sax_element_end(m_buffer);
                m_state = state::start;
            } else if (!xml_whitespace(c)) {
                if (m_buffer.size() >= name_limit)
                    return false;
                m_buffer += c;
            }
            break;
        case state::empty_end:
            events->xml_sax_element_end_empty();
            ++i;
            m_state = state::start;
            break;
        case state::attr_start:
            clear();
            m_state = state::attr_name;
            break;
        case state::attr_name:
            // While the name is empty the parser is between attributes: it skips white space and
            // watches for the end of the tag. This relies on attr_start having cleared
            // m_attr_name.
            if (m_attr_name.empty()) {
                ++i;
                if (c == '/')
                    m_state = state::empty_end;
                else if (c == '>')
                    m_state = state::content_start;
                else if (!xml_whitespace(c))
                    m_attr_name += c;
            } else if (xml_whitespace(c) || c == '=') {
                m_state = state::attr_eq;
            } else {
                if (m_attr_name.size() >= name_limit)
                    return false;
                m_attr_name += c;
                ++i;
            }
            break;
        // Bytes other than the awaited one are passed over here and in the next state, so white
        // space around "=" is allowed. Only a double quote opens a value.
        case state::attr_eq:
            ++i;
            if (c == '=')
                m_state = state::attr_quote;
            break;
        case state::attr_quote:
            ++i;
            if (c == '"')
                m_state = state::value_start;
            break;
        case state::value_start:
            // Does not call clear(), which would also erase m_attr_name, still needed when the
            // value is reported.
            m_buffer.clear();
            m_entity.clear();
            m_state = state::value;
            break;
        case state::value:
            if (c == '"') {
                events->xml_sax_prepare(m_buffer);
                events->xml_sax_element_attribute(m_attr_name, m_buffer);
                ++i;
                m_state = state::attr_start;
            } else if (c == '&') {
                ++i;
                m_state = state::value_entity_start;
            } else if (!append_run(stops.value, data, i, n, value_limit)) {
                return false;
            }
            break;
        case state::value_entity:
            ++i;
            if (!entity_byte(c, state::value))
                return false;
            break;
        // Looks ahead before reporting children, so that "<b></b>" gives the same events as
        // "<b/>". Any other byte after the ">" means the element has content.
        case state::content_start:
            if (c == '<') {
                ++i;
                m_state = state::content_lt;
            } else {
                events->xml_sax_element_children();
                m_state = state::text_start;
            }
            break;
        case state::content_lt:
            if (c == '/') {
                events->xml_sax_element_end_empty();
                ++i;
                // The rest of this end tag is skipped, since the empty end already closed the
                // element and a second end event would unbalance the levels a filter keeps.
                m_state = state::skip_to_gt;
            } else {
                // Reported before the nested tag is read, so the parent's children event precedes
                // the begin event of its first child.
                events->xml_sax_element_children();
                m_state = state::tag;
            }
            break;
        case state::skip_to_gt:
            ++i;
            if (c == '>')
                m_state = state::start;
            break;
        case state::pi:
            ++i;
            if (c == '?')
                m_state = state::pi_q;
            break;
        case state::pi_q:
            ++i;
            if (c == '>')
                m_state = state::after_decl;
            else if (c != '?')
                m_state = state::pi;
            break;
        case state::bang:
            if (c == '-') {
                ++i;
                m_state = state::comment_dash;
            } else {
                // Whatever else follows "<!" is skipped up to the next ">" without an event. The
                // byte is left for the decl state, which also lets "<!>" end at once.
                m_state = state::decl;
            }
            break;
        case state::decl:
            ++i;
            if (c == '>')
                m_state = state::after_decl;
            break;
        case state::comment_dash:
            ++i;
            m_state = state::comment;
            break;
        case state::comment:
            if (c == '-') {
                ++i;
                m_state = state::comment_d1;
            } else if (!append_run(stops.comment, data, i, n, value_limit)) {
                return false;
            }
            break;
        case state::comment_d1:
            ++i;
            if (c == '-') {
                m_state = state::comment_end;
            } else {
                // A single "-" belongs to the comment and is put back together with the byte after
                // it, hence the room for two.
                if (m_buffer.size() + 2 > value_limit)
                    return false;
                m_buffer += '-';
                m_buffer += c;
                m_state = state::comment;
            }
            break;
        case state::comment_end:
            xml_sax_events::prepare_text(m_buffer);
            events->xml_sax_comment(m_buffer);
            ++i;
            m_state = state::start;
            break;
        }
    }
    return true;
}

bool xml_sax_parser::finish(xml_sax_events* events)
{
    // Input that stops inside an entity reference keeps what was read of it
    // as text, so a stray "&" never swallows the end of a string.
    if (m_state == state::entity_start || m_state == state::entity) {
        m_buffer += '&';
        // In entity_start m_entity may still hold the name of an earlier reference, so only the
        // "&" is restored there. "a &am" ends as the text "a &am".
        if (m_state == state::entity)
            m_buffer += m_entity;
        m_state = state::text;
    }
    // Text has no closing delimiter of its own, so its last stretch must be handed on here; other
    // parts are reported by the byte that ends them.
    if (m_state == state::text && !m_buffer.empty())
        deliver_text(events);
    clear();
    return true;
}

bool xml_sax_parser::parse_memory(xml_sax_events* events, const char* data, unsigned length)
{
    xml_sax_parser parser;
    // After a failed push finish is not run, so text still waiting is not reported.
    return parser.push(events, data, length) && parser.finish(events);
}

bool xml_sax_parser::parse_memory(xml_sax_events* events, const std::string& data)
{
    xml_sax_parser parser;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // push takes an unsigned length, so larger strings go in chunks of at most 0x40000000
        // bytes, 1 GiB; 2.5 GiB takes three calls. The state kept between calls makes the cuts
        // invisible. An empty string goes straight to finish and succeeds without events.
        const unsigned chunk = left > 0x40000000U ? 0x40000000U : static_cast<unsigned>(left);
        if (!parser.push(events, p, chunk))
            return false;
        p += chunk;
        left -= chunk;
    }
    return parser.finish(events);
}

}  // namespace bruk
