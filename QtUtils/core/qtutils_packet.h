// bruk_packet<QString>: a QString in the runtime's packet format, as the
// string item of its UTF-8 bytes (the bytes, then their count), so that
// message builders and readers take QString arguments beside std::string.
//
// push throws only allocation failures. pop throws what the string item
// throws (bruk::exception with "error parsing packet" or "number too big to
// be stored in native variable") and leaves the target untouched then; bytes
// that are not UTF-8 decode as replacement characters. Pure; any thread.
#pragma once

#include "base/bruk_packet.h"

#include <QByteArray>
#include <QString>

#include <string>

template <>
struct bruk_packet<QString> {
    template <packet_buffer B>
    static void push(B& packet, const QString& value)
    {
        const QByteArray bytes = value.toUtf8();
        bruk::packet_bytes::push_bytes(packet, bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    template <packet_buffer B>
    static void pop(B& packet, QString& target)
    {
        std::string bytes;
        bruk::packet_bytes::pop_bytes(packet, bytes);
        target = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
};
