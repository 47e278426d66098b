// http_authentication_dialog_data: one saved web-proxy account as the desktop
// layer keeps it (user name and password as UTF-8 bytes, and whether the
// password is to be remembered), with its packet record.
//
// Record, in push order: remember (bool item), user (string item), password
// (string item) - the password only when remember is set, else the empty
// string, so an account saved without remember never carries its password.
// Pop reads the three back in the reverse order; a reader that needs all of
// them pops into a scratch record and keeps it only when pop returned, since a
// failure leaves the fields read so far (bruk_packet.h). Plain value type:
// copies copy all three fields; no shared state.
#pragma once

#include "base/bruk_packet.h"

#include <string>

struct http_authentication_dialog_data {
    std::string user;
    std::string password;
    bool remember = false;
};

template <>
struct bruk_packet<http_authentication_dialog_data> {
    template <packet_buffer B>
    static void push(B& packet, const http_authentication_dialog_data& value)
    {
        bruk_packet<bool>::push(packet, value.remember);
        bruk_packet<std::string>::push(packet, value.user);
        bruk_packet<std::string>::push(packet, value.remember ? value.password : std::string());
    }

    template <packet_buffer B>
    static void pop(B& packet, http_authentication_dialog_data& target)
    {
        bruk_packet<std::string>::pop(packet, target.password);
        bruk_packet<std::string>::pop(packet, target.user);
        bruk_packet<bool>::pop(packet, target.remember);
    }
};
