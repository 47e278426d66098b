// Parse throughput on a 10 MB document: our SAX parser against expat, each
// with a receiver that only counts what it is given.
#include "tr/bruk_xml_sax.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace {

// A document of about 10 MB: nested elements with attributes, text with
// entities and line ends, and comments.
const std::string& document()
{
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n";
        // The size is checked before each entry, so the document ends with the first whole entry
        // that reaches 10,485,760 bytes and is slightly larger than that.
        for (int i = 0; d.size() < 10 * 1024 * 1024; ++i) {
            d += "  <entry id=\"" + std::to_string(i) + "\" kind=\"message\" from=\"user &amp; co\">\n";
            // The literal is split after \xBC because a hex escape takes every hex digit that
            // follows, and the "be" of "ber" would be read as part of it.
            d += "    <text>Hello, this is line " + std::to_string(i) +
                 " of the chat &lt;with&gt; some entities &#233; and \xC3\xBC" "ber text.</text>\n";
            d += "    <meta time=\"2026-01-01T00:00:00\" seen=\"yes\"/>\n";
            if (i % 10 == 0)
                d += "    <!-- checkpoint " + std::to_string(i) + " -->\n";
            d += "  </entry>\n";
        }
        d += "</log>\n";
        return d;
    }();
    return doc;
}

struct counts {
    size_t events = 0;
    size_t bytes = 0;
};

// Turns each callback into one event plus the length of its strings. An end without a name still
// counts as an event, with 0 bytes.
class counting_receiver : public bruk::xml_sax_events {
public:
    void xml_sax_element_begin(const std::string& name) override { add(name.size()); }
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override
    {
        add(name.size() + value.size());
    }
    void xml_sax_element_end(const std::string& name) override { add(name.size()); }
    void xml_sax_element_end_empty() override { add(0); }
    void xml_sax_text(const std::string& text) override { add(text.size()); }
    void xml_sax_comment(const std::string& text) override { add(text.size()); }

    counts total;

private:
    void add(size_t n)
    {
        ++total.events;
        total.bytes += n;
    }
};

void bm_xml_parse_ours(benchmark::State& state)
{
    bruk::init_xml_sax();
    const std::string& doc = document();
    for (auto _ : state) {
        // A new receiver for each pass starts the totals at zero.
        counting_receiver receiver;
        if (!bruk::xml_sax_parser::parse_memory(&receiver, doc))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(receiver.total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void bm_xml_parse_expat(benchmark::State& state)
{
    const std::string& doc = document();
    for (auto _ : state) {
        counts total;
        // An expat parser handles one document, so each pass creates and frees its own, and that
        // cost is part of the measured time.
        XML_Parser parser = XML_ParserCreate("UTF-8");
        // Expat hands this pointer to each handler as data. The lambdas capture nothing, since
        // they must convert to plain C function pointers.
        XML_SetUserData(parser, &total);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                auto* t = static_cast<counts*>(data);
                ++t->events;
                t->bytes += std::char_traits<char>::length(name);
                // The array alternates names and values and ends with a null pointer. For the meta
                // element this adds 4 + 19 and 4 + 3 bytes to the 4 of its name: 3 events, 34
                // bytes.
                for (const XML_Char** a = attributes; *a; a += 2) {
                    ++t->events;
                    t->bytes += std::char_traits<char>::length(a[0]) + std::char_traits<char>::length(a[1]);
                }
            },
            [](void* data, const XML_Char* name) {
                auto* t = static_cast<counts*>(data);
                ++t->events;
                t->bytes += std::char_traits<char>::length(name);
            });
        // The text is not null-terminated, so only length tells its size. Expat may deliver one
        // run of text in several calls, each counted as an event.
        XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
            auto* t = static_cast<counts*>(data);
            ++t->events;
            t->bytes += static_cast<size_t>(length);
        });
        XML_SetCommentHandler(parser, [](void* data, const XML_Char* text) {
            auto* t = static_cast<counts*>(data);
            ++t->events;
            t->bytes += std::char_traits<char>::length(text);
        });
        // The final 1 marks this as the last piece, so an unclosed element is an error. The length
        // is passed as an int, which the document's size fits easily.
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("parse failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

}  // namespace

BENCHMARK(bm_xml_parse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_xml_parse_expat)->Unit(benchmark::kMillisecond);
