// Serving an offered file as the server reads it: one "read" request of
// 65,536 bytes after another until the end, each answered from a file opened
// afresh. At 10 MB and 100 MB; the growth ratio of the two, measured in one
// run, should stay near 10: no request may cost more as the offset grows.
#include "bench_growth.h"
#include "bench_home.h"

#include "base/bruk_packet.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_handle_connection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t step = KvoTovani::HandleConnection::kReadLimit;

// The connection state's timers need an application.
const std::string& ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_file_serving";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = nullptr;
    const std::string& home = bench::start_runtime_in_fresh_home();
    if (!app)
        app = new QCoreApplication(argc, argv);
    return home;
}

class OfferedFile {
public:
    explicit OfferedFile(int64_t megabytes) : m_size(megabytes * 1000 * 1000)
    {
        const std::string& home = ensureApplication();
        const QString path = QString::fromStdString(home) + QStringLiteral("/offered-%1.bin").arg(megabytes);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the offered file");
        const QByteArray block(1 << 20, 'x');
        for (int64_t written = 0; written < m_size; written += block.size())
            file.write(block.constData(), static_cast<qint64>(std::min<int64_t>(block.size(), m_size - written)));
        m_state.m_offeredFiles[QStringLiteral("chat")][QStringLiteral("1")] = path;
    }

    // Reads the whole file; the bytes served.
    int64_t serve()
    {
        int64_t served = 0;
        for (uint64_t offset = 0; offset < static_cast<uint64_t>(m_size); offset += step) {
            netbuf request;
            xstd::packet_push(request, std::string("read"), std::string("chat"), std::string("1"), offset, step);
            netbuf reply = KvoTovani::HandleConnection::answer(&m_state, request);
            std::string word;
            bruk_packet<std::string>::pop(reply, word);
            if (word != "reply")
                throw std::runtime_error("a read was refused");
            served += reply.size();
        }
        return served;
    }

private:
    int64_t m_size;
    KvoTovani::ConnectionState m_state{0, nullptr};
};

void bm_serve(benchmark::State& state)
{
    OfferedFile file(state.range(0));
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += file.serve();
    state.SetBytesProcessed(bytes);
}

void bm_serve_growth(benchmark::State& state)
{
    OfferedFile small(10);
    OfferedFile large(100);
    bench::report_growth(state, small, large, [](OfferedFile& file) { return file.serve(); });
}

}  // namespace

BENCHMARK(bm_serve)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_serve_growth)->Unit(benchmark::kMillisecond);
