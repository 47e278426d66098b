// Multiplexer frames from hostile bytes, and the "Additional" server-list
// text. The first byte picks the piece size the frames arrive in (its top bit
// instead sends the rest to the list parser). Frames read from pieces must be
// the frames read from the whole stream, with the same failure; every frame
// packed again must unpack to the same channel and payload. A parsed list
// text must be the pieces it was split into; a refused one stays unchanged.
// Nothing here touches storage.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "transport/bruk_rptmux.h"
#include "transport/bruk_server_memory.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct frames {
    std::vector<std::pair<long long, std::string>> read;
    bool failed = false;
    std::string left;
};

// Unpacks every whole frame at the front; false once the stream failed.
bool drain(netbuf& buffer, frames& out)
{
    try {
        long long channel = 0;
        netbuf payload;
        while (bruk::rptMux::unpack_pkt(buffer, channel, payload))
            out.read.emplace_back(channel, payload.to_string());
    } catch (const bruk::exception&) {
        out.failed = true;
        return false;
    }
    return true;
}

frames feed(const std::string& bytes, size_t piece)
{
    frames out;
    netbuf buffer;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        buffer.append(part.data(), static_cast<int>(part.size()));
        if (!drain(buffer, out))
            return out;
    }
    out.left = buffer.to_string();
    return out;
}

void check_frames(size_t piece, const std::string& bytes)
{
    const frames whole = feed(bytes, bytes.size() + 1);
    const frames pieces = feed(bytes, piece);
    fuzz::expect(whole.failed == pieces.failed, "pieces and whole stream end differently");
    fuzz::expect(whole.read == pieces.read, "pieces and whole stream read different frames");
    fuzz::expect(whole.failed || whole.left == pieces.left, "pieces and whole stream leave different rests");
    for (const auto& [channel, payload] : whole.read) {
        netbuf packed = bruk::rptMux::pack_pkt(channel, netbuf::from_string(payload));
        long long again_channel = 0;
        netbuf again_payload;
        fuzz::expect(bruk::rptMux::unpack_pkt(packed, again_channel, again_payload) && packed.size() == 0,
                     "a packed frame does not unpack whole");
        fuzz::expect(again_channel == channel && again_payload.to_string() == payload,
                     "a packed frame unpacks different");
    }
}

void check_additional(const std::string& original)
{
    int64_t age = -7;
    std::string service = "untouched";
    std::string text = original;
    if (!bruk::parse_additional(age, service, text)) {
        fuzz::expect(age == -7 && service == "untouched" && text == original, "a refused list changed something");
        return;
    }
    const size_t colon = original.find(':');
    fuzz::expect(colon != std::string::npos && service.find('/') == std::string::npos &&
                     original == original.substr(0, colon) + ":" + service + "/" + text,
                 "a parsed list is not the pieces it was split into");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    if ((mode & 0x80) != 0)
        check_additional(in.rest());
    else
        check_frames(mode + 1u, in.rest());
    return 0;
}
