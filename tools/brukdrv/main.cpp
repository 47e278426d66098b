// brukdrv: exercises the runtime library from the shell.
//   brukdrv GROUP COMMAND [ARGS]
// Standard output carries the result only; log lines and errors go to
// standard error. Exit 0 on success, 1 when the operation failed, 2 on wrong
// usage.
#include "driver.h"

#include "bruk_entropy.h"
#include "bruk_errlog.h"
#include "bruk_exception.h"
#include "bruk_lock.h"
#include "bruk_netbuf.h"
#include "bruk_rand.h"
#include "bruk_thread.h"
#include "bruk_time.h"
#include "xstd-http.h"
#include "bruk_tr_markup.h"
#include "bruk_xml_sax.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

namespace {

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
    {"tr", brukdrv::cmd_tr, "tr render gui|html RAW"},
};

// Brings up the runtime pieces every command relies on, in start-up order.
void start_runtime()
{
    bruk::init_unixtime();
    bruk::init_netbuf();
    bruk::init_bruklock();
    bruk::task_lock();
    bruk::init_errlog();
    bruk::init_timer();
    bruk::init_thread();
    bruk::init_rand();
    xstd::init_crypto();
    xstd::http_init_error_codes();
    bruk::init_xml_sax();
    bruk::init_translate();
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
    if (argc < 2) {
        print_usage();
        return 2;
    }
    for (const group& g : groups) {
        if (std::strcmp(argv[1], g.name) != 0)
            continue;
        const brukdrv::args_t args(argv + 2, argv + argc);
        try {
            start_runtime();
            return g.run(args);
        } catch (const brukdrv::usage_error& e) {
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
    std::cerr << "brukdrv: unknown group '" << argv[1] << "'\n";
    print_usage();
    return 2;
}
