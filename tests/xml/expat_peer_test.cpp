// The parser against expat on generated well-formed documents, and the
// canonical form checked by xmllint and read back by expat.
#include "support/run_process.h"
#include "tr/bruk_xml_write.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- generated documents

class document_maker {
public:
    // The seed fixes the whole series of documents, so a failure can be repeated. The
    // distribution's algorithm is left open by the C++ standard, so another standard library may
    // give other documents.
    explicit document_maker(unsigned seed) : m_rng(seed) {}

    std::string make()
    {
        // The XML declaration is only allowed at the very start of a document, which is why no
        // blanks may be put in front of it.
        std::string doc;
        if (pick(2))
            doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + blanks();
        if (pick(3) == 0)
            doc += "<!-- prolog " + text_chars() + " -->" + blanks();
        element(doc, 0);
        if (pick(3) == 0)
            doc += blanks() + "<!--epilog-->";
        return doc;
    }

private:
    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap round for 0. Callers that
    // index a table must pass its exact length.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }

    std::string blanks()
    {
        static const char* const choices[] = {"", "\n", " \r\n\t", "  "};
        return choices[pick(4)];
    }

    std::string name()
    {
        static const char* const names[] = {"a", "b", "item", "x-y", "n.1", "_u", "tag_2", "\xC3\xA9l\xC3\xA8ve", "\xE6\x97\xA5"};
        return names[pick(9)];
    }

    // Text material shared by character data and attribute values.
    std::string piece(bool in_attribute)
    {
        static const char* const text_pieces[] = {
            "plain", " ", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#65;", "&#x263a;", "&#233;",
            "&#128512;", "&#x9;", "\xC3\xBC", "\xE2\x82\xAC", "'", "\"", ">", "]", "\t", "\r\n", "\n", "\r", "?",
            "-", "%1",
        };
        // Draws again until a piece fits the place. The loop ends because most of the table is
        // allowed in both places.
        for (;;) {
            const std::string p = text_pieces[pick(sizeof text_pieces / sizeof *text_pieces)];
            // Inside a value a literal quote would end it; a reference to a
            // tab stays a tab for expat but reads as a blank here. In text a
            // raw ">" could complete a forbidden "]]>".
            if (in_attribute ? (p == "\"" || p == "&#x9;") : p == ">")
                continue;
            return p;
        }
    }

    std::string text_chars()
    {
        std::string t;
        for (size_t n = 1 + pick(6); n > 0; --n) {
            const std::string p = piece(false);
            // This text goes into comments, where "--" is not well-formed, so dashes are left out
            // altogether. References are left out too. If every draw is dropped the result is
            // empty, which is still a valid comment.
            if (p[0] != '&' && p != "-")
                t += p;
        }
        return t;
    }

    void element(std::string& doc, int depth)
    {
        const std::string tag = name();
        doc += "<" + tag;
        const size_t attributes = pick(4);
        for (size_t n = 0; n < attributes; ++n) {
            doc += pick(2) ? " k" : " \n k";
            // Numbering gives k0, k1, k2 within one tag. A repeated attribute name would make the
            // document ill-formed, and expat would refuse it.
            doc += std::to_string(n);
            doc += pick(2) ? "=\"" : " = \"";
            for (size_t p = pick(4); p > 0; --p)
                doc += piece(true);
            doc += "\"";
        }
        // From depth 4 on only shapes 0 and 1 can be drawn, both without content, so the recursion
        // stops there. Above that, shapes 2 and 3 both mean an element with content.
        const size_t shape = pick(depth >= 4 ? 2 : 4);
        if (shape == 0) {
            doc += pick(2) ? "/>" : " />";
            return;
        }
        if (shape == 1) {
            doc += "></" + tag + ">";
            return;
        }
        doc += ">";
        for (size_t n = 1 + pick(5); n > 0; --n) {
            switch (pick(7)) {
            case 0:
            case 1:
                element(doc, depth + 1);
                break;
            case 2:
                // Long enough to arrive in several pieces.
                for (size_t p = 400 + pick(800); p > 0; --p)
                    doc += piece(false);
                break;
            case 3:
                doc += "<!--" + text_chars() + "-->";
                break;
            case 4:
                // The x directly after the instruction matters: the parser under test drops white
                // space that follows an instruction, while expat reports it. Without the x, a
                // blank piece drawn next would make the two streams differ.
                doc += "<?pi data?>x";
                break;
            default:
                for (size_t p = 1 + pick(8); p > 0; --p)
                    doc += piece(false);
            }
        }
        doc += "</" + tag + (pick(2) ? ">" : " >");
    }

    // Each choice advances this generator, so adding or removing a single pick changes everything
    // generated after it.
    std::mt19937 m_rng;
};

// ---- one event stream both parsers are mapped onto

using stream = std::vector<std::string>;

// Parsers are free to cut character data where they like, so neighbouring pieces are joined before
// comparing: "text ab" followed by "c" becomes "text abc". Any other event in between starts a new
// text entry.
void add_text(stream& out, const std::string& text)
{
    if (!out.empty() && out.back().rfind("text ", 0) == 0)
        out.back() += text;
    else
        out.push_back("text " + text);
}

// Brings the events into the form expat gives. The children event has no counterpart there and is
// not recorded.
class our_stream : public bruk::xml_sax_events {
public:
    void xml_sax_element_begin(const std::string& name) override
    {
        events.push_back("start " + name);
        m_open.push_back(name);
    }
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override
    {
        events.push_back("attr " + name + "=" + value);
    }
    void xml_sax_element_end(const std::string& name) override
    {
        events.push_back("end " + name);
        m_open.pop_back();
    }
    // This event carries no name, so it is taken from the innermost open element: <a/> and <a></a>
    // both give "start a", "end a", as with expat. The stack must not be empty here, which holds
    // for the well-formed documents fed in.
    void xml_sax_element_end_empty() override
    {
        events.push_back("end " + m_open.back());
        m_open.pop_back();
    }
    // expat reports no character data outside the root element.
    void xml_sax_text(const std::string& text) override
    {
        if (!m_open.empty())
            add_text(events, text);
    }
    void xml_sax_comment(const std::string& text) override { events.push_back("comment " + text); }

    stream events;

private:
    std::vector<std::string> m_open;
};

// When well_formed is false, events holds just what was reported before the error.
struct expat_result {
    bool well_formed;
    stream events;
};

expat_result expat_events(const std::string& doc)
{
    expat_result result{false, {}};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    // The handlers are plain C function pointers and cannot capture anything, so the event list
    // reaches them through the user data pointer. It points into result, which must outlive the
    // parse.
    XML_SetUserData(parser, &result.events);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* events = static_cast<stream*>(data);
            events->push_back(std::string("start ") + name);
            // expat passes names and values alternately, closed by a null pointer, hence the step
            // of two.
            for (const XML_Char** a = attributes; *a; a += 2)
                events->push_back(std::string("attr ") + a[0] + "=" + a[1]);
        },
        [](void* data, const XML_Char* name) { static_cast<stream*>(data)->push_back(std::string("end ") + name); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        // The text is not null-terminated, so the length has to be used.
        add_text(*static_cast<stream*>(data), std::string(text, static_cast<size_t>(length)));
    });
    XML_SetCommentHandler(parser, [](void* data, const XML_Char* text) {
        static_cast<stream*>(data)->push_back(std::string("comment ") + text);
    });
    // The last argument marks the input as complete, so an element left open counts as an error
    // instead of a wait for more data.
    result.well_formed = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return result;
}

// Feeds the document in pieces of varying size, as a network reader would.
stream our_events(const std::string& doc, unsigned seed)
{
    our_stream events;
    bruk::xml_sax_parser parser;
    std::mt19937 rng(seed);
    for (size_t at = 0; at < doc.size();) {
        // Pieces of 1 to 64 bytes can end inside a tag, a reference or a multi-byte character, so
        // the parser must carry its state from one push to the next. The minimum keeps the last
        // piece within the document.
        const size_t n = std::min(doc.size() - at, std::uniform_int_distribution<size_t>(1, 64)(rng));
        EXPECT_TRUE(parser.push(&events, doc.data() + at, static_cast<unsigned>(n)));
        at += n;
    }
    parser.finish(&events);
    return events.events;
}

constexpr unsigned document_count = 300;

TEST(ExpatPeer, SameEventsOnWellFormedDocuments)
{
    document_maker maker(20260101);
    for (unsigned i = 0; i < document_count; ++i) {
        const std::string doc = maker.make();
        const expat_result reference = expat_events(doc);
        // A document that expat refuses would point to a mistake in document_maker, and comparing
        // its partial events would prove nothing.
        ASSERT_TRUE(reference.well_formed) << doc;
        EXPECT_EQ(our_events(doc, i), reference.events) << doc;
    }
}

TEST(ExpatPeer, CanonicalFormKeepsTheEvents)
{
    document_maker maker(20260202);
    for (unsigned i = 0; i < document_count; ++i) {
        const std::string doc = maker.make();
        // Normalising works in place, so it gets a copy and the untouched document remains for the
        // reference events.
        std::string canonical = doc;
        ASSERT_TRUE(bruk::xml_normalize(canonical));
        const expat_result reread = expat_events(canonical);
        ASSERT_TRUE(reread.well_formed) << canonical;
        // Both sides are read by expat, so only xml_normalize can cause a difference. Blanks
        // outside the root and the spelling of tags may change, since expat does not report them
        // here.
        EXPECT_EQ(reread.events, expat_events(doc).events) << doc;
    }
}

TEST(ExpatPeer, CanonicalFormIsWellFormedForXmllint)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("xml_canonical_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    document_maker maker(20260303);
    std::vector<std::string> files;
    for (unsigned i = 0; i < 100; ++i) {
        std::string doc = maker.make();
        ASSERT_TRUE(bruk::xml_normalize(doc));
        files.push_back((dir / ("doc" + std::to_string(i) + ".xml")).string());
        // Binary mode keeps line ends as they are. The temporary stream closes at the end of the
        // statement, so the file is complete before xmllint opens it.
        std::ofstream(files.back(), std::ios::binary) << doc;
    }
    // One xmllint run checks all the files, and --noout leaves only its error messages, which are
    // shown when the status is not 0.
    std::vector<std::string> argv = {XMLLINT_PATH, "--noout"};
    argv.insert(argv.end(), files.begin(), files.end());
    const test_support::process_result lint = test_support::run_process(argv);
    EXPECT_EQ(lint.status, 0) << lint.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
