// brukdrv http parse
#include "driver.h"

#include "base/bruk_fmt.h"
#include "http/xstd-http.h"

namespace brukdrv {

namespace {

// Feeds the head one byte at a time, as the slowest peer would deliver it,
// and prints what the writer makes of it. A head whose first word is a
// protocol version ("HTTP/1.1 200 OK") is read as a response.
int http_parse(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("http parse takes no arguments");
    const std::string input = read_stdin();
    xstd::http head;
    head.is_request = input.rfind("HTTP/", 0) != 0;
    netbuf rest;
    for (const char byte : input) {
        if (head.push(netbuf::from_buffer(&byte, 1), rest)) {
            netbuf out;
            head.pop(out);
            write_stdout(out.to_string());
            return 0;
        }
    }
    // Input that ends before the empty line is no head either.
    XSTD_THROW("/xstd/http/parse", "HTTP header parse error");
}

}  // namespace

int cmd_http(const args_t& args)
{
    if (!args.empty() && args[0] == "parse")
        return http_parse(args);
    throw usage_error("unknown http command");
}

}  // namespace brukdrv
