// Translation tables that servers send, on their way into the store and into
// use. A connection holds a good stored table; the fuzzer's bytes arrive as
// the server's table. Odd first byte: the rest is the table as sent (a
// stored LZMA buffer). Even: the rest is a table packet that the target
// packs itself, so that the table reader and the choice of the table in use
// are reached. A table is stored, byte for byte, exactly when it unpacks and
// reads; otherwise the stored one stays and still reads. A table for a
// connection that does not exist is never stored.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "base/bruk_lzbuffer.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "tr/bruk_tr_engine.h"
#include "tr/bruk_tr_engine_packet.h"

#include <QtCore/QByteArray>
#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <lzma.h>

#include <memory>
#include <string>

namespace {

// A stored LZMA buffer of the bytes: the encoder's "alone" form with the
// size it leaves unknown filled in, as the store requires.
QByteArray packed(const std::string& bytes)
{
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        fuzz::fail("no LZMA encoder");
    std::string out(bytes.size() + bytes.size() / 2 + 256, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
    stream.avail_in = bytes.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret done = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (done != LZMA_STREAM_END || out.size() < 13)
        fuzz::fail("the LZMA encoder did not finish");
    for (int i = 0; i < 8; ++i)
        out[5 + i] = static_cast<char>((static_cast<uint64_t>(bytes.size()) >> (8 * i)) & 0xff);
    return QByteArray::fromStdString(out);
}

bool reads(const QByteArray& table, bruk::tr_engine& out)
{
    std::string packet;
    if (!bruk::extract_lz_buffer(table.toStdString(), packet))
        return false;
    try {
        bruk_packet<bruk::tr_engine>::pop(packet, out);
    } catch (const bruk::exception&) {
        return false;
    }
    return true;
}

// The connection's id in the program's registry, made once.
int seamConnection()
{
    static const int id = [] {
        auto* status = new KvoTovani::ConnectionStatus();
        auto* connection = new KvoTovani::Connection(status, [](const QString&) {});
        connection->server = QStringLiteral("host");
        connection->user = QStringLiteral("me");
        const int made = KvoTovani::connections()->addConnection(connection, 0);
        status->setId(made);
        return made;
    }();
    return id;
}

QVariant stored(int id)
{
    auto settings = KvoTovani::settingsStore();
    return KvoTovani::connections()->getConnectionSetting(*settings, id, QStringLiteral("trEngine"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console_in_private_home("tr_install");
    KvoTovani::Connections* registry = KvoTovani::connections();
    const int id = seamConnection();
    // The table a connection stored earlier: version "v1" and nothing else.
    static const QByteArray current = packed(std::string("\x00\x76\x31\x02\x01\x00\x00", 7));
    {
        auto settings = KvoTovani::settingsStore();
        registry->setConnectionSetting(*settings, id, QStringLiteral("trEngine"), current);
    }

    fuzz::input in(data, size);
    const bool asSent = (in.byte() & 1) != 0;
    const std::string rest = in.rest();
    const QByteArray table = asSent ? QByteArray::fromStdString(rest) : packed(rest);

    bruk::tr_engine expected;
    const bool good = reads(table, expected);
    registry->setTrEngine(id, table);
    registry->setTrEngine(id + 1, table);
    fuzz::settle_console();

    fuzz::expect(stored(id).toByteArray() == (good ? table : current), "the store holds the wrong table");
    fuzz::expect(!stored(id + 1).isValid(), "a table was stored for no connection");
    bruk::tr_engine now;
    fuzz::expect(registry->getTrEngine(id, now), "the stored table does not read");
    fuzz::expect(now.version == (good ? expected.version : std::string("v1")), "the stored table reads differently");
    return 0;
}
