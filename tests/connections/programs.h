// Program downloads against the chat peer: the peer's program files in the
// test home, the transfer messages a test sends itself, and waits for a
// download's future.
#pragma once

#include "live.h"

#include "base/bruk_fut.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_packet.h"
#include "model/tovani_autotransport.h"
#include "support/hex.h"
#include "support/scratch_dir.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace connections_test {

// Download limits in force for one test; the ones before come back after.
class DownloadLimitsInForce {
public:
    explicit DownloadLimitsInForce(const KvoTovani::DownloadLimits& limits) : m_saved(KvoTovani::downloadLimits())
    {
        KvoTovani::setDownloadLimits(limits);
    }
    ~DownloadLimitsInForce() { KvoTovani::setDownloadLimits(m_saved); }
    DownloadLimitsInForce(const DownloadLimitsInForce&) = delete;
    DownloadLimitsInForce& operator=(const DownloadLimitsInForce&) = delete;

private:
    const KvoTovani::DownloadLimits m_saved;
};

// Writes `data` to a file of that name in the test home; returns its path.
inline std::string homeFile(const std::string& name, const std::string& data)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    test_support::write_whole(path, data);
    return path;
}

// One transfer message as the server sends it on a "PROGRAMS" channel, hex
// for the peer's "send".
template <class... Args>
std::string transferMessage(const std::string& command, const std::string& transfer, const Args&... args)
{
    netbuf message;
    xstd::packet_push(message, command, transfer, args...);
    const char* data = nullptr;
    int length = 0;
    message.whole(data, length);
    return test_support::hex(std::string(data, static_cast<size_t>(length)));
}

// The value of `key=` in one of the peer's event lines.
inline std::string field(const std::string& line, const std::string& key)
{
    const std::string marker = " " + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + marker.size();
    return line.substr(from, line.find(' ', from) - from);
}

// Runs the event loop until the future completes (at most 20 s).
inline bool settled(const bruk::fut<netbuf>& future)
{
    return waitFor([&] { return !future.pending(); });
}

inline bool failed(const bruk::fut<netbuf>& future)
{
    try {
        future.get();
        return false;
    } catch (const bruk::exception&) {
        return true;
    }
}

inline QByteArray bytesOf(const bruk::fut<netbuf>& future)
{
    const char* data = nullptr;
    int length = 0;
    future.get().whole(data, length);
    return QByteArray(data, length);
}

}  // namespace connections_test
