/*
 * Decodes one transfer message by popping its fields from the end, then hands them to the one sink
 * method that fits the command. Each branch pops all it needs before it calls the sink, and an
 * unknown command falls through without a call.
 */
#include "signed/bruk_launchpkt_client.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"

namespace bruk {

std::string programs::proto()
{
    return "PROGRAMS";
}

void programs::received(netbuf message, programsSink* sink)
{
    std::string command;
    std::string id;
    xstd::packet_pop(message, command, id);
    if (command == "error") {
        std::string text;
        xstd::packet_pop(message, text);
        sink->error(std::move(id), std::move(text));
    } else if (command == "done") {
        sink->done(std::move(id));
    } else if (command == "start") {
        std::string name;
        uint64_t size = 0;
        xstd::packet_pop(message, name, size);
        std::string extra_text;
        uint64_t extra_number = 0;
        // Older servers send neither extra, some only the text.
        try {
            xstd::packet_pop(message, extra_text, extra_number);
        } catch (const bruk::exception&) {
        }
        // Any bruk::exception from the optional pair is swallowed above, so a start with a valid
        // name and size is still reported.
        sink->start(std::move(id), std::move(name), size, std::move(extra_text), extra_number);
    } else if (command == "cancelled") {
        sink->cancelled(std::move(id));
    } else if (command == "data") {
        netbuf bytes;
        xstd::packet_pop(message, bytes);
        sink->data(std::move(id), bytes);
    }
}

}  // namespace bruk
