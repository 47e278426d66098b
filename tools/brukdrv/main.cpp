// brukdrv: exercises the runtime library from the shell.
//   brukdrv GROUP COMMAND [ARGS]
// Standard output carries the result only; log lines and errors go to
// standard error. Exit 0 on success, 1 when the operation failed, 2 on wrong
// usage.
#include "driver.h"

#include "base/bruk_exception.h"
#include "bruk_init.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

namespace {

// One row of the command table. The first argument is matched against name, and run receives what
// follows it. The usage text begins with the group name itself, so the code that prints it puts
// only the program name in front.
struct group {
    const char* name;
    brukdrv::command_fn run;
    const char* usage;
};

const group groups[] = {
    {"fmt", brukdrv::cmd_fmt, "fmt FORMAT ARG..."},
    {"log", brukdrv::cmd_log, "log CHANNEL TEXT"},
    {"time", brukdrv::cmd_time, "time"},
    {"storage", brukdrv::cmd_storage, "storage set|get user|system KEYPATH"},
    {"run", brukdrv::cmd_run, "run PROGRAM ARG..."},
    {"open", brukdrv::cmd_open, "open TARGET"},
    {"text", brukdrv::cmd_text, "text b64enc|b64dec|hexcode|dehexcode|urlencode|urldecode|utf16le"},
    {"url", brukdrv::cmd_url, "url parse URL"},
    {"hash", brukdrv::cmd_hash, "hash md4|md5|sha512"},
    {"rand", brukdrv::cmd_rand, "rand SEED COUNT"},
    {"packet", brukdrv::cmd_packet, "packet encode VALUE | packet decode TYPE HEX"},
    {"varint", brukdrv::cmd_varint, "varint encode N | varint decode HEX"},
    {"http", brukdrv::cmd_http, "http parse"},
    {"tls", brukdrv::cmd_tls, "tls connect HOST:PORT [PINNED_CERT]"},
    {"xml", brukdrv::cmd_xml, "xml events|normalize  (document on standard input)"},
    {"tr", brukdrv::cmd_tr,
     "tr render gui|html RAW | tr load FILE [--lz] | tr translate FILE OUTPUT CONTEXT SOURCE LANGUAGE"},
    {"lang", brukdrv::cmd_lang, "lang match FILE"},
    {"auth", brukdrv::cmd_auth, "auth basic|digest|ntlm1|ntlm3 ARG..."},
    {"signed", brukdrv::cmd_signed, "signed save CACHE_DIR KEY_SS_FILE PACKAGE_FILE OUT_FILE"},
    {"lz", brukdrv::cmd_lz, "lz FILE"},
    {"at-list", brukdrv::cmd_at_list, "at-list KEY=VALUE..."},
    {"connect", brukdrv::cmd_connect,
     "connect TARGET [--force TYPES] [--httpt-port P] [--open NAME[:tls]]... [--echo N] [--timeout S]"},
};

// Starts the whole runtime, as the application does, before any command.
void start_runtime()
{
    // A named object, not a temporary, so it lives until this function returns. It is gone again
    // before the group's function is called.
    const bruk::init started(nullptr);
}

void print_usage()
{
    std::cerr << "usage: brukdrv GROUP COMMAND [ARGS]\n";
    for (const group& g : groups)
        std::cerr << "  brukdrv " << g.usage << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    // argv[1] is read below, so a call without a group has to stop here.
    if (argc < 2) {
        print_usage();
        return 2;
    }
    for (const group& g : groups) {
        if (std::strcmp(argv[1], g.name) != 0)
            continue;
        // With nothing after the group, both ends of the range are equal and the command gets an
        // empty list.
        const brukdrv::args_t args(argv + 2, argv + argc);
        try {
            // Started inside the try, so that a failure of the startup is reported like one of the
            // command. An unknown group never gets this far and starts nothing.
            start_runtime();
            return g.run(args);
        } catch (const brukdrv::usage_error& e) {
            // Shows the usage of this group alone; the whole table is printed only when the group
            // is missing or unknown.
            std::cerr << "brukdrv: " << e.what() << "\nusage: brukdrv " << g.usage << '\n';
            return 2;
        } catch (const bruk::exception& e) {
            std::cerr << e.description() << '\n';
            return 1;
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    // Reached only when no row matched, because a matching row returns or leaves by an exception.
    std::cerr << "brukdrv: unknown group '" << argv[1] << "'\n";
    print_usage();
    return 2;
}
