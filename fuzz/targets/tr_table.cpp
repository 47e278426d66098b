// Translation table sets read from hostile bytes, over both packet buffers.
// Both must agree on whether the read fails and on what every member holds
// afterwards; callers read into a fresh set and keep their current one on
// failure, so the current set must come out of a failed load unchanged; a set
// that reads must answer every query without crashing.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "tr/bruk_tr_engine_packet.h"

#include <set>
#include <string>
#include <vector>

namespace {

// Maps with comparable values use their own comparison; aliases and language_data are walked by
// hand, because their values are compared field by field or as extracted bytes. Substitutions
// count as well, although they do not come from the packet.
bool same_set(const bruk::tr_engine& a, const bruk::tr_engine& b)
{
    // The sizes of the two hand-walked maps are settled here because the loops below test only the
    // first iterator for its end; with unequal sizes the second could run past its own.
    if (a.version != b.version || a.translations != b.translations || a.languages != b.languages ||
        a.substitutions != b.substitutions || a.aliases.size() != b.aliases.size() ||
        a.language_data.size() != b.language_data.size())
        return false;
    for (auto x = a.aliases.begin(), y = b.aliases.begin(); x != a.aliases.end(); ++x, ++y)
        if (x->first != y->first || x->second.first_text != y->second.first_text ||
            x->second.second_text != y->second.second_text || x->second.source != y->second.source)
            return false;
    for (auto x = a.language_data.begin(), y = b.language_data.begin(); x != a.language_data.end(); ++x, ++y) {
        // The same size check is repeated at each level before stepping into it, for the same
        // reason.
        if (x->first != y->first || x->second.size() != y->second.size())
            return false;
        for (auto p = x->second.begin(), q = y->second.begin(); p != x->second.end(); ++p, ++q) {
            if (p->first != q->first || p->second.size() != q->second.size())
                return false;
            for (auto r = p->second.begin(), s = q->second.begin(); r != p->second.end(); ++r, ++s)
                if (r->first != s->first || r->second.to_string() != s->second.to_string())
                    return false;
        }
    }
    return true;
}

// A set as a running program holds it before a reload.
bruk::tr_engine current_set()
{
    // Every member gets an entry, so that a read that clears, keeps or replaces one of them shows
    // up in a comparison.
    bruk::tr_engine set;
    set.version = "current";
    set.translations["gui"]["Main"]["Open"]["de"] = "Oeffnen";
    set.aliases["k"] = {"first", "second", "Open"};
    set.languages["de"]["NAME"] = "German";
    set.language_data["fonts"]["main"]["ja"] = netbuf::from_string("\x01");
    set.substitutions["a"] = "b";
    return set;
}

// The packet is taken by value, so each read works on its own copy. Only a bruk::exception counts
// as a refused read; anything else ends the run. Nothing restores the target after a failure, so
// it may hold part of the new table.
template <typename B>
bool read_into(B packet, bruk::tr_engine& target)
{
    try {
        bruk_packet<bruk::tr_engine>::pop(packet, target);
    } catch (const bruk::exception&) {
        return false;
    }
    return true;
}

// Reads into a fresh set and replaces the current one only when that worked.
bool reload(const std::string& bytes, bruk::tr_engine& current)
{
    bruk::tr_engine fresh;
    if (!read_into(bytes, fresh))
        return false;
    // Reached only after a complete read. The whole set is replaced, substitutions included, so
    // the "a" to "b" entry of the earlier set does not carry over.
    current = std::move(fresh);
    return true;
}

// Asks a loaded set for everything it lists, using its own keys. Most answers are dropped, since
// the calls only have to return; the stored texts are the exception.
void query(const bruk::tr_engine& set)
{
    std::set<std::string> codes;
    set.get_languages(codes);
    std::vector<std::string> nice;
    set.get_languages_nice(nice, 1);
    for (const auto& [code, attributes] : set.languages) {
        std::string name;
        int priority = 0;
        static_cast<void>(set.get_language(code, nullptr, &name, nullptr, &priority));
        static_cast<void>(set.is_RTL(code));
    }
    for (const auto& [output, contexts] : set.translations)
        for (const auto& [context, sources] : contexts)
            for (const auto& [source, texts] : sources)
                for (const auto& [language, text] : texts) {
                    // The four loop keys lead to exactly one stored text, so the lookup must find
                    // that one. It is compared after substitute, not raw, because translate
                    // applies the substitutions too. No exception is caught here, unlike for the
                    // aliases below.
                    const std::string found = set.translate(output, context, source, language, false);
                    fuzz::expect(found == set.substitute(text), "a stored text does not translate to itself");
                }
    for (const auto& [key, alias] : set.aliases) {
        try {
            // An alias source is free text from the table, so a bruk::exception is accepted as an
            // answer.
            static_cast<void>(set.translate(alias.source, nullptr, nullptr, "de", true));
        } catch (const bruk::exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    // The explicit size keeps zero bytes inside the table.
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Both sets start out equal, so a difference afterwards can come only from the reading. That
    // holds for failed reads too: both buffers must have overwritten the same members before
    // stopping.
    bruk::tr_engine from_string = current_set();
    bruk::tr_engine from_netbuf = current_set();
    const bool string_read = read_into(bytes, from_string);
    const bool netbuf_read = read_into(netbuf::from_string(bytes), from_netbuf);
    fuzz::expect(string_read == netbuf_read, "the two buffers disagree on failing");
    fuzz::expect(same_set(from_string, from_netbuf), "the two buffers read different sets");
    // Checking one set is enough, as the line before has shown the other to be equal,
    // substitutions included.
    fuzz::expect(from_string.substitutions == current_set().substitutions, "reading touched the substitutions");

    bruk::tr_engine current = current_set();
    const bool reloaded = reload(bytes, current);
    // from_string was filled beforehand while reload reads into a new set, so this also shows that
    // earlier contents do not decide whether a table reads.
    fuzz::expect(reloaded == string_read, "a reload and a read disagree on failing");
    if (!reloaded) {
        fuzz::expect(same_set(current, current_set()), "a failed reload changed the current set");
        return 0;
    }
    query(current);
    return 0;
}
