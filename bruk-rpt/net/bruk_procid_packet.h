// The packet record of tIProcessId: the address as an unsigned int item, then
// the port as an unsigned short item (popped in the reverse order). Same
// failures as every packet reader (bruk_packet.h).
#pragma once

#include "base/bruk_packet.h"
#include "net/bruk_procid.h"

template <>
struct bruk_packet<tIProcessId> {
    template <packet_buffer B>
    static void push(B& packet, const tIProcessId& value)
    {
        bruk_packet<uint32_t>::push(packet, value.ip);
        bruk_packet<uint16_t>::push(packet, value.port);
    }

    template <packet_buffer B>
    static void pop(B& packet, tIProcessId& target)
    {
        bruk_packet<uint16_t>::pop(packet, target.port);
        bruk_packet<uint32_t>::pop(packet, target.ip);
    }
};
