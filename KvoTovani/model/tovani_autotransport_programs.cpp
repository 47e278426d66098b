// Program downloads of the adapter. Until the download service is built
// here, a download request fails at once and no programs channel is opened.
#include "model/tovani_autotransport.h"

#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "transport/bruk_autotransport_c.h"

#include <QtCore/QDebug>

namespace KvoTovani {

QStringList AutoTransport::downloads() const
{
    bruk::global_lock lock;
    QStringList out;
    for (const auto& [channel, running] : m_downloads)
        out << running.progress;
    return out;
}

bruk::fut<netbuf> AutoTransport::programDownload(const std::map<std::string, std::string>&, bool)
{
    bruk::fut<netbuf> result;
    result.set_exception(bruk::exception());
    return result;
}

void AutoTransport::error(std::string, std::string) {}

void AutoTransport::done(std::string) {}

void AutoTransport::start(std::string, std::string, uint64_t, std::string, uint64_t) {}

void AutoTransport::data(std::string, const netbuf&) {}

void AutoTransport::cancelled(std::string) {}

void AutoTransport::handleDownloadMessage(int64_t channel, netbuf& message)
{
    m_currentDownload = channel;
    bruk::programs::received(message, this);
    onGuiThread([this] { emit update(); });
}

void AutoTransport::downloadNotFound(int64_t channel)
{
    auto found = m_downloads.find(channel);
    if (found == m_downloads.end())
        return;
    found->second.result.set_exception(bruk::exception());
    m_downloads.erase(found);
    autotransport_close_channel(handle, channel);
}

void AutoTransport::downloadChannelClosed(int64_t channel)
{
    auto found = m_downloads.find(channel);
    if (found == m_downloads.end())
        return;
    if (found->second.result.pending())
        found->second.result.set_exception(bruk::exception());
    m_downloads.erase(found);
}

void AutoTransport::failDownloads()
{
    for (auto& [channel, running] : m_downloads) {
        try {
            if (running.result.pending())
                running.result.set_exception(bruk::exception());
        } catch (...) {
            // The adapter is going away; a result someone completed meanwhile is left as it is.
        }
    }
    m_downloads.clear();
}

}  // namespace KvoTovani
