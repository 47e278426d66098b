// brukdrv tr load | tr translate | lang match: translation table sets read
// from files.
#include "driver.h"
#include "json.h"

#include "base/bruk_exception.h"
#include "base/bruk_lzbuffer.h"
#include "base/bruk_xfile.h"
#include "tr/bruk_tr_engine_packet.h"
#include "tr/bruk_tr_match.h"

#include <iostream>
#include <set>

namespace brukdrv {

namespace {

// With lz the file is an LZMA-alone buffer holding the packet.
bruk::tr_engine read_table_set(const std::string& path, bool lz)
{
    // Holds the file's bytes first; with lz the unpacked bytes are swapped in, so the pop below
    // works the same for both forms.
    std::string packet;
    bruk::get_file(packet, path);
    if (lz) {
        std::string plain;
        if (!bruk::extract_lz_buffer(packet, plain))
            throw bruk::exception("not a usable LZMA buffer: " + path);
        packet.swap(plain);
    }
    bruk::tr_engine set;
    bruk_packet<bruk::tr_engine>::pop(packet, set);
    return set;
}

// Sums the sizes of the innermost containers over all outputs, contexts and sources: two sources
// with 3 and 2 texts count as 5.
size_t count_texts(const bruk::tr_engine& set)
{
    size_t count = 0;
    for (const auto& [output, contexts] : set.translations)
        for (const auto& [context, sources] : contexts)
            for (const auto& [source, texts] : sources)
                count += texts.size();
    return count;
}

}  // namespace

int tr_load(const args_t& args)
{
    // A third word other than "--lz" leaves lz false, and the size check then rejects the call.
    const bool lz = args.size() == 3 && args[2] == "--lz";
    if (args.size() != 2 && !lz)
        throw usage_error("tr load needs a file and optionally --lz");
    const bruk::tr_engine set = read_table_set(args[1], lz);
    // The std::set makes the language list sorted and free of duplicates, so the output does not
    // depend on the order in the file.
    std::set<std::string> codes;
    set.get_languages(codes);
    std::string languages;
    for (const std::string& code : codes)
        languages += (languages.empty() ? "" : ", ") + json_quote(code);
    std::cout << "{\"version\": " << json_quote(set.version) << ", \"languages\": [" << languages
              << "], \"translations\": " << count_texts(set) << "}\n";
    return 0;
}

int tr_translate(const args_t& args)
{
    // Six words: the command itself and its five arguments.
    if (args.size() != 6)
        throw usage_error("tr translate needs a file, an output, a context, a source and a language");
    const bruk::tr_engine set = read_table_set(args[1], false);
    std::cout << set.translate(args[2], args[3], args[4], args[5], true) << '\n';
    return 0;
}

int cmd_lang(const args_t& args)
{
    if (args.size() != 2 || args[0] != "match")
        throw usage_error("lang match needs a file");
    // Stays default-constructed if reading throws, because the assignment below is then never
    // reached. Matching goes on with that set, and the failure shows only on standard error, not
    // in the exit status.
    bruk::tr_engine set;
    try {
        set = read_table_set(args[1], false);
    } catch (const bruk::exception& e) {
        std::cerr << "no usable table set, matching without languages: " << e.description() << '\n';
    }
    std::string language;
    bruk::match_system(language, set, true, false);
    // No newline follows, so the output is exactly the matched language; the flush stands in for
    // the one a line end might bring.
    std::cout << language << std::flush;
    return 0;
}

}  // namespace brukdrv
