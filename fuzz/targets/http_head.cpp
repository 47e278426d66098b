// HTTP heads read from hostile bytes, as requests or responses. Feeding the
// bytes in pieces must read the same head as feeding them at once; a failed
// record must keep failing; a complete head written out must read back as the
// same head.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "http/xstd-http.h"

#include <string>

namespace {

// How one reading ended. With neither flag set, the bytes ran out before the head did; `rest` is
// filled only for a complete head.
struct outcome {
    bool complete = false;
    bool failed = false;
    std::string rest;
};

// Pushes `bytes` in steps of `piece`, which must not be zero unless `bytes` is empty, and stops at
// the first complete head or exception.
outcome feed(xstd::http& head, const std::string& bytes, size_t piece)
{
    outcome result;
    for (size_t at = 0; at < bytes.size() && !result.complete; at += piece) {
        netbuf rest;
        try {
            result.complete = head.push(netbuf::from_string(bytes.substr(at, piece)), rest);
        } catch (const bruk::exception&) {
            result.failed = true;
            return result;
        }
        // What the last push left over, then the bytes never pushed: with 10 bytes in pieces of 4,
        // a head ending after byte 6 leaves 2 and 2. The min keeps substr from throwing when the
        // last piece runs past the end.
        if (result.complete)
            result.rest = rest.to_string() + bytes.substr(std::min(bytes.size(), at + piece));
    }
    return result;
}

// Leaves out `reason`, which the caller compares under different conditions for the two pairs.
bool same_head(const xstd::http& a, const xstd::http& b)
{
    return a.method == b.method && a.uri == b.uri && a.version == b.version && a.status == b.status &&
           a.fields == b.fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const bool is_request = (mode & 0x80) == 0;
    // 1 to 128 bytes, so feeding always advances: a mode of 0x83 reads a response in pieces of 4.
    const size_t piece = (mode & 0x7F) + 1u;
    const std::string bytes = in.rest();

    xstd::http whole;
    whole.is_request = is_request;
    // One more than the size gives a single push and a nonzero step even for empty input.
    const outcome at_once = feed(whole, bytes, bytes.size() + 1);
    xstd::http pieces;
    pieces.is_request = is_request;
    const outcome in_pieces = feed(pieces, bytes, piece);

    fuzz::expect(at_once.failed == in_pieces.failed && at_once.complete == in_pieces.complete,
                 "pieces and whole input end differently");
    if (at_once.failed) {
        fuzz::expect(whole.state == -1, "a failed head is not marked failed");
        netbuf ignored;
        bool refused = false;
        try {
            whole.push(netbuf::from_string("\r\n\r\n"), ignored);
        } catch (const bruk::exception&) {
            refused = true;
        }
        fuzz::expect(refused, "a failed head accepted more input");
        return 0;
    }
    if (!at_once.complete)
        return 0;
    fuzz::expect(same_head(whole, pieces) && whole.reason == pieces.reason, "pieces and whole input read differently");
    fuzz::expect(at_once.rest == in_pieces.rest, "pieces and whole input leave different rests");

    netbuf written;
    whole.pop(written);
    static_cast<void>(whole.pop_redacted());
    if (written.size() > xstd::http_max_head_bytes)
        return 0;
    xstd::http reread;
    reread.is_request = is_request;
    const outcome again = feed(reread, written.to_string(), static_cast<size_t>(written.size()));
    fuzz::expect(again.complete && again.rest.empty(), "a written head does not read back");
    fuzz::expect(same_head(whole, reread), "a written head reads back different");
    // An empty reason may read back as some other text, so only a reason that was there has to
    // match.
    fuzz::expect(whole.reason.empty() || whole.reason == reread.reason, "a written reason reads back different");
    return 0;
}
