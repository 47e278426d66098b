// The frame codec of the multiplexer: varint length, varint channel, payload.
#include "transport/bruk_rptmux.h"

#include "base/bruk_exception.h"
#include "base/bruk_varint.h"

namespace bruk {

// False leaves buffer untouched, since bytes are erased only once the whole frame is there; the
// caller can append more and call again.
bool rptMux::unpack_pkt(netbuf& buffer, long long& channel, netbuf& payload)
{
    uint64_t length = 0;
    int count = 0;
    if (!vint_read_front(buffer, length, count))
        return false;
    // Checked before the cast to int and before waiting for the payload, so an oversized length
    // fails at once.
    if (length > max_frame_length)
        throw exception::function("unpack_pkt");
    const int frame_length = static_cast<int>(length);
    if (buffer.size() - count < frame_length)
        return false;
    netbuf frame(buffer, count, frame_length);
    buffer.erase_front(count + frame_length);
    uint64_t id = 0;
    if (!vint_pop_front(frame, id))
        throw exception::function("unpack_pkt");
    channel = static_cast<long long>(id);
    payload = frame;
    return true;
}

netbuf rptMux::pack_pkt(long long channel, const netbuf& payload)
{
    netbuf frame(payload);
    // The channel goes on before the length is taken, so the length counts it: 5 payload bytes
    // behind a one-byte channel number give 6.
    vint_push(frame, static_cast<uint64_t>(channel), false);
    if (static_cast<uint64_t>(frame.size()) > max_frame_length)
        throw exception::function("send");
    vint_push(frame, static_cast<uint64_t>(frame.size()), false);
    return frame;
}

}  // namespace bruk
