// The translation markup filters and the fallback rendering on hostile
// strings. The first byte picks the operation and its switches; the rest is
// split at zero bytes into the operation's strings. Every operation that
// reports a failure must leave its output as it was; the translators' form
// must be in canonical form.
#include "fuzz_support.h"

#include "tr/bruk_tr_apply.h"
#include "tr/bruk_tr_markup.h"
#include "tr/bruk_tr_render.h"
#include "tr/bruk_tr_tsource.h"
#include "tr/bruk_tr_verify.h"
#include "tr/bruk_xml_write.h"

#include <array>
#include <string>

namespace {

// The null entry stands for no output named. Operation 0 passes it on as null, while operations 1
// and 2 replace it with "gui", so there "gui" comes up for two of the four choices.
const std::array<const char*, 4> outputs = {"gui", "html", "pdf", nullptr};

// A failing step leaves its text unchanged.
template <typename Step>
void unchanged_on_failure(std::string text, Step step, const char* what)
{
    // The text came in by value, so the step works on a private copy and the caller's string can
    // serve several steps. Nothing is checked when the step succeeds, and an exception from it is
    // not caught here.
    const std::string before = text;
    if (!step(text))
        fuzz::expect(text == before, what);
}

// The low three bits pick the operation, bits 4 and 5 the output, bits 6 and 7 the two switches;
// bit 3 has no effect. For example 0x53 gives operation 3, output 1 ("html"), flag set and
// other_flag clear.
void run(uint8_t operation, fuzz::input& in)
{
    const char* output = outputs[(operation >> 4) % outputs.size()];
    const bool flag = (operation & 0x40) != 0;
    const bool other_flag = (operation & 0x80) != 0;
    switch (operation % 8) {
    case 0: {
        // The context is split off even when flag is clear and it goes unused, so the switch does
        // not change which bytes become the raw string. Nothing is compared in this operation; it
        // only has to run through.
        const std::string context = in.field();
        const std::string raw = in.rest();
        bruk::tr_cstring cstring;
        bruk::tr_attributes attributes;
        bruk::extract_cstring_from_raw(raw, cstring, attributes, flag ? context.c_str() : nullptr,
                                       other_flag ? "comment" : nullptr, output);
        static_cast<void>(bruk::cstring_output(attributes));
        static_cast<void>(bruk::cstring_context(attributes));
        break;
    }
    case 1:
        unchanged_on_failure(in.rest(), [&](std::string& t) { return bruk::null_translation(t, output ? output : "gui", flag); },
                             "failed rendering of a raw string changed the text");
        break;
    case 2: {
        // The cstring has to be taken before the rest, which would otherwise include it.
        const bruk::tr_cstring cstring = in.field();
        unchanged_on_failure(in.rest(), [&](std::string& t) { return bruk::null_translation(t, cstring, output ? output : "gui", flag); },
                             "failed rendering of a cstring changed the text");
        unchanged_on_failure(in.rest(), [&](std::string& t) { return bruk::emit_translation_output(t, cstring, output ? output : "gui"); },
                             "failed output rendering changed the text");
        break;
    }
    case 3: {
        const std::string text = in.rest();
        unchanged_on_failure(text, [&](std::string& t) { return bruk::cstring_to_tsource_(t, flag, other_flag); },
                             "failed tsource conversion changed the text");
        bruk::tr_for_translator tsource;
        if (bruk::cstring_to_for_translator(tsource, text)) {
            std::string canonical = tsource;
            // xml_normalize works in place on the copy, so it must run before the comparison; the
            // && keeps that order and also makes a refusal to normalize count as an error.
            fuzz::expect(bruk::xml_normalize(canonical) && canonical == tsource,
                         "the translators' form is not canonical");
        } else {
            fuzz::expect(tsource == text, "a failed conversion does not hold the cstring");
        }
        break;
    }
    case 4: {
        const std::string text = in.rest();
        // Each filter starts from the same original text, not from the result of the one before.
        unchanged_on_failure(text, bruk::strip_tstring_, "failed stripping changed the text");
        unchanged_on_failure(text, bruk::clean_ws_tstring_, "failed white-space clean-up changed the text");
        unchanged_on_failure(text, bruk::strip_shortcuts, "failed shortcut removal changed the text");
        break;
    }
    case 5: {
        const bruk::tr_for_translator translation = in.field();
        bruk::tr_errors errors;
        // flag decides whether messages are collected, so the path with a null list is reached
        // too.
        unchanged_on_failure(in.rest(), [&](std::string& t) { return bruk::translate_cstring(t, translation, flag ? &errors : nullptr); },
                             "a failed translation changed the cstring");
        break;
    }
    // Remainders 6 and 7 both land here.
    default: {
        const bruk::tr_for_translator source = in.field();
        const bruk::tr_for_translator translation = in.rest();
        bruk::tr_errors errors;
        // The list is fresh, so a message in it can only come from this call: a fit must leave
        // none and a misfit at least one. The second call, with no list, must reach the same
        // verdict.
        const bool fits = bruk::verify_tdestination(source, translation, &errors);
        fuzz::expect(fits == errors.empty(), "verification result and messages disagree");
        fuzz::expect(fits == bruk::verify_tdestination(source, translation, nullptr),
                     "verification depends on the message list");
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    run(in.byte(), in);
    return 0;
}
