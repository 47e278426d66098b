// The records that plug-ins receive about a connection, a visitor (client),
// an operator (user), a chat and a chat line, and their packet form.
//
// Every record carries `info`, field number to UTF-8 text; a field the model
// does not have is absent, and field 1000 is always the record's own id.
// Field numbers, the numbering of UserInfo::status (0 available, 1 busy,
// 2 invisible, -1 anything else - unlike ConnectionState::Status on purpose:
// it is the plug-ins' numbering) and the order of the fields on the wire
// belong to the plug-in interface and never change.
//
// Packet form (bruk_packet): each record pushes its fields in the order
// they are declared here (the order its fields() ties them) and pops them
// back last field first. A message's sender is the int 1 alone when there is
// none, a ClientInfo followed by the int 2, or a UserInfo followed by the
// int 3; pushing an empty sender throws ":Error in 'push'", popping an
// unknown tag throws the packet parse error.
//
// Values: copy freely, use on any thread. Nothing throws but the packet
// calls as said and allocation.
#pragma once

#include "base/bruk_packet.h"
#include "base/bruk_svar.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace KvoTovani {

using PluginFields = std::map<int, std::string>;

struct ConnectionInfo {
    PluginFields info;

    template <typename Self>
    static auto fields(Self& self)
    {
        return std::tie(self.info);
    }
};

struct ClientInfo {
    PluginFields info;
    std::map<std::string, std::string> customFields;

    template <typename Self>
    static auto fields(Self& self)
    {
        return std::tie(self.info, self.customFields);
    }
};

struct UserInfo {
    PluginFields info;
    int status = -1;
    bool me = false;
    std::set<std::string> chats;
    std::set<std::string> filters;

    template <typename Self>
    static auto fields(Self& self)
    {
        return std::tie(self.info, self.status, self.me, self.chats, self.filters);
    }
};

struct ChatInfo {
    PluginFields info;
    bool member = false;
    bool alone = false;
    std::set<std::string> operators;
    std::set<std::string> visitors;

    template <typename Self>
    static auto fields(Self& self)
    {
        return std::tie(self.info, self.member, self.alone, self.operators, self.visitors);
    }
};

using PluginSender = bruk::svar3<bruk::svar_null, ClientInfo, UserInfo>;

struct MessageInfo {
    MessageInfo() { sender.construct_from(bruk::svar_null()); }

    PluginFields info;
    int kind = 0;
    ChatInfo chat;
    ConnectionInfo connection;
    PluginSender sender;

    template <typename Self>
    static auto fields(Self& self)
    {
        return std::tie(self.info, self.kind, self.chat, self.connection, self.sender);
    }
};

// A record whose packet form is its fields, in the order fields() ties them.
template <typename T>
concept PluginRecord = requires(T& record)
{
    T::fields(record);
};

}  // namespace KvoTovani

template <KvoTovani::PluginRecord T>
struct bruk_packet<T> {
    template <packet_buffer B>
    static void push(B& packet, const T& value)
    {
        std::apply([&](const auto&... field) { bruk_packet_push(packet, field...); }, T::fields(value));
    }
    template <packet_buffer B>
    static void pop(B& packet, T& target)
    {
        std::apply([&](auto&... field) { bruk_packet_pop(packet, field...); }, T::fields(target));
    }
};

template <>
struct bruk_packet<KvoTovani::PluginSender> {
    template <packet_buffer B>
    static void push(B& packet, const KvoTovani::PluginSender& value)
    {
        if (value.holds<bruk::svar_null>()) {
            bruk_packet_push(packet, 1);
        } else if (value.holds<KvoTovani::ClientInfo>()) {
            bruk_packet_push(packet, value.get<KvoTovani::ClientInfo>(), 2);
        } else if (value.holds<KvoTovani::UserInfo>()) {
            bruk_packet_push(packet, value.get<KvoTovani::UserInfo>(), 3);
        } else {
            throw bruk::exception::function("push");
        }
    }
    template <packet_buffer B>
    static void pop(B& packet, KvoTovani::PluginSender& target)
    {
        int tag = 0;
        bruk_packet_pop(packet, tag);
        if (tag == 1) {
            target.assign_from(bruk::svar_null());
        } else if (tag == 2) {
            KvoTovani::ClientInfo client;
            bruk_packet_pop(packet, client);
            target.assign_from(client);
        } else if (tag == 3) {
            KvoTovani::UserInfo user;
            bruk_packet_pop(packet, user);
            target.assign_from(user);
        } else {
            throw bruk::exception(bruk::packet_parse_e);
        }
    }
};
