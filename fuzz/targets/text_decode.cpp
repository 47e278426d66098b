// Decoders of outside text: base64, URL and percent decoding, CGI query and
// path texts, URLs. Decoding hostile text must not crash; what decodes must
// encode and decode back to the same value; merging packed parameters must
// keep the values already there.
#include "fuzz_support.h"

#include "base/bruk_cgi.h"
#include "base/bruk_exception.h"
#include "base/bruk_url.h"
#include "base/bruk_urlcode.h"
#include "base/xstd-text-b64.h"

#include <string>

namespace {

void base64(const std::string& text)
{
    std::string decoded = text;
    try {
        // Decoding works in place, so the text is copied first. Text that is refused ends the
        // check.
        xstd::decode_base64(decoded, xstd::base64_encoding);
    } catch (const bruk::exception&) {
        return;
    }
    std::string again = xstd::encode_base64(decoded, xstd::base64_encoding).to_string();
    // Outside the try block, since text from our own encoder must decode. The decoded bytes are
    // compared, not the texts, because different base64 texts can stand for the same bytes.
    xstd::decode_base64(again, xstd::base64_encoding);
    fuzz::expect(again == decoded, "base64 of decoded bytes decodes different");
}

void url_codes(const std::string& text)
{
    const std::string form = urldecode(text);
    fuzz::expect(urldecode(urlencode(form)) == form, "form encoding does not decode back");
    const std::string percent = percentdecode(text);
    fuzz::expect(percentdecode(percentencode(percent)) == percent, "percent encoding does not decode back");
    // Unlike the two checks above, this one starts from the raw text, so a literal percent sign in
    // it has to survive encoding as well.
    fuzz::expect(percentdecode(percentencode_keeping(text, "/:?&=")) == text, "kept characters do not decode back");
}

void cgi(const std::string& text, char pair_separator, char value_separator)
{
    // A key that only decodes to nothing ("%") is kept, but never written.
    cgi_params params = cgi_parse_param(text, pair_separator, value_separator);
    params.erase("");
    // The parameters are written with '&' and '=' whatever separators the input chose, so they are
    // read back with those two.
    fuzz::expect(cgi_parse_param(cgi_get_param(params), '&', '=') == params, "query text does not read back");

    // The empty value of "b" matters: a key that is present with no value still counts as set and
    // must not be filled from the text.
    cgi_params merged = {{"a", "kept"}, {"b", ""}};
    bruk::unpack_search_params(merged, text);
    fuzz::expect(merged.at("a") == "kept" && merged.at("b").empty(), "merging changed a value already there");
}

// Makes no comparisons: the calls only have to return for any text. Nothing is caught, so an
// exception from parsing or writing would escape to the fuzzer.
void path(const std::string& text)
{
    std::string path_part;
    std::string query;
    std::string fragment;
    cgi_parse_path_param(text, &path_part, &query, &fragment);
    // The same text again with no outputs wanted; each output pointer may be null.
    cgi_parse_path_param(text, nullptr, nullptr, nullptr);
    std::string made;
    cgi_make_path_param(&made, path_part, query, fragment);

    const bruk::url parsed(text);
    static_cast<void>(parsed.relative());
    const std::string written = parsed.as_string();
    static_cast<void>(bruk::url::add_cgi(parsed, {{"k", "v"}, {"a", ""}}).as_string());
    const bruk::mailto mail{text, text, text};
    static_cast<void>(mail.as_string());
    static_cast<void>(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    // Both separators are read in every mode, though only cgi() uses them, so the text starts at
    // the fourth byte whatever the mode.
    const char pair_separator = static_cast<char>(in.byte());
    const char value_separator = static_cast<char>(in.byte());
    const std::string text = in.rest();
    switch (mode % 4) {
    case 0:
        base64(text);
        break;
    case 1:
        url_codes(text);
        break;
    case 2:
        cgi(text, pair_separator, value_separator);
        break;
    default:
        path(text);
        break;
    }
    return 0;
}
