// brukdrv xml events | xml normalize | tr render (tr load and tr translate: cmd_trtable.cpp)
#include "driver.h"

#include "base/bruk_exception.h"
#include "tr/bruk_tr_apply.h"
#include "tr/bruk_xml_write.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace brukdrv {

namespace {

// Shared by both xml commands, which report any false result from the parser or the normalizer
// with this text.
const char* const limit_e = "XML input exceeds a size limit";

// Prints every event as one line, names, values and texts in hex.
class event_printer : public bruk::xml_sax_events {
public:
    void xml_sax_element_begin(const std::string& name) override { line("begin " + to_hex(name)); }
    void xml_sax_element_attribute(const std::string& name, const std::string& value) override
    {
        line("attribute " + to_hex(name) + ' ' + to_hex(value));
    }
    void xml_sax_element_children() override { line("children"); }
    void xml_sax_element_end(const std::string& name) override { line("end " + to_hex(name)); }
    void xml_sax_element_end_empty() override { line("end_empty"); }
    void xml_sax_text(const std::string& text) override { line("text " + to_hex(text)); }
    void xml_sax_comment(const std::string& text) override { line("comment " + to_hex(text)); }

private:
    static void line(const std::string& text) { std::cout << text << '\n'; }
};

// Feeds standard input to the parser block by block, as it arrives.
bool parse_stdin(bruk::xml_sax_events* events)
{
    bruk::xml_sax_parser parser;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got == 0)
            break;
        if (got < 0)
            throw bruk::exception::system_error("xml", "read");
        if (!parser.push(events, block, static_cast<unsigned>(got)))
            return false;
    }
    return parser.finish(events);
}

int xml_events(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("xml events takes no arguments");
    event_printer printer;
    const bool parsed = parse_stdin(&printer);
    // Flushed before the throw, so the events seen up to the limit are out before the error
    // message.
    std::cout.flush();
    if (!parsed)
        throw bruk::exception(limit_e);
    return 0;
}

int xml_normalize(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("xml normalize takes no arguments");
    // Unlike xml events, this needs the whole document in memory, because xml_normalize rewrites
    // the string in place. Nothing is written if it fails.
    std::string text = read_stdin();
    if (!bruk::xml_normalize(text))
        throw bruk::exception(limit_e);
    write_stdout(text);
    return 0;
}

}  // namespace

int cmd_xml(const args_t& args)
{
    if (!args.empty() && args[0] == "events")
        return xml_events(args);
    if (!args.empty() && args[0] == "normalize")
        return xml_normalize(args);
    throw usage_error("unknown xml command");
}

int cmd_tr(const args_t& args)
{
    // load and translate are passed on before the count check below, since each checks its own
    // number of arguments.
    if (!args.empty() && args[0] == "load")
        return tr_load(args);
    if (!args.empty() && args[0] == "translate")
        return tr_translate(args);
    if (args.size() != 3 || args[0] != "render")
        throw usage_error("tr render needs an output kind and a raw string");
    // The kind is limited here to the two words accepted, before it is handed on as a C string.
    if (args[1] != "gui" && args[1] != "html")
        throw usage_error("the output kind is gui or html");
    // A copy, because null_translation replaces the text with the rendered form while args is
    // const; the error message can still quote the raw string.
    std::string text = args[2];
    if (!bruk::null_translation(text, args[1].c_str(), false))
        throw bruk::exception("cannot render: " + args[2]);
    std::cout << text << '\n';
    return 0;
}

}  // namespace brukdrv
