// xml_normalize on hostile bytes: a failure leaves the text as it was, and
// the canonical form of text that parses is its own canonical form.
#include "fuzz_support.h"

#include "tr/bruk_xml_write.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    const std::string original(reinterpret_cast<const char*>(data), size);
    std::string text = original;
    if (!bruk::xml_normalize(text)) {
        fuzz::expect(text == original, "a failed normalisation changed the text");
        return 0;
    }
    std::string again = text;
    fuzz::expect(bruk::xml_normalize(again), "the canonical form does not parse");
    fuzz::expect(again == text, "normalising the canonical form changed it");
    return 0;
}
