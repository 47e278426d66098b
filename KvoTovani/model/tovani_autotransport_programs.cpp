// Program downloads of the adapter: one "PROGRAMS" channel per download, its
// record fed by the transport under the global lock, and the signed form's
// unpacking on the scheduler pool.
#include "model/tovani_autotransport.h"

#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_packet.h"
#include "base/bruk_pcall.h"
#include "base/bruk_ptimer.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_time.h"
#include "model/tovani_program_cache.h"
#include "signed/bruk_signed_parts.h"
#include "transport/bruk_autotransport_c.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <limits>

namespace KvoTovani {

namespace {

// A 128-bit type because the product in downloadPercent no longer fits in 64 bits once received
// passes about 1.8e17. The __extension__ marker keeps pedantic builds quiet about a type outside
// standard C++.
__extension__ typedef unsigned __int128 Wide;

// Guarded by the global lock.
DownloadLimits limitsInForce;

// Gives the early exits of programDownload the same outcome as a download that breaks later: a
// future that already holds an exception, so callers handle one kind of failure and nothing is
// thrown at them.
bruk::fut<netbuf> failedDownload()
{
    bruk::fut<netbuf> failed;
    failed.set_exception(bruk::exception());
    return failed;
}

// Runs on a pool thread, possibly after the adapter is gone, so it takes everything it needs by
// value and touches no adapter state. The shared pointer keeps the connection definition alive
// until the check is over.
netbuf unpackSigned(netbuf package, std::string cacheDir, std::shared_ptr<const bruk::connection_def> definition)
{
    qDebug() << "Unpacking signed package, bytes:" << package.size();
    bruk::construct_signed_parts parts;
    bruk_packet<bruk::construct_signed_parts>::pop(package, parts);
    qDebug() << "Ok, updating cache, checking signature";
    netbuf program;
    // save both checks the package and fills program, so any result other than saved must throw
    // before program can be returned.
    if (parts.save(cacheDir, definition.get(), program) != bruk::construct_signed_parts::saved) {
        qDebug() << "Failed";
        throw bruk::exception::function("unpack_signed");
    }
    qDebug() << "Program download ok";
    return program;
}

}  // namespace

// For example, 1 of 3 bytes gives 33, and 5 of 4 gives 125, which is capped to 100. The early
// return for size 0 also avoids a division by zero.
int downloadPercent(uint64_t received, uint64_t size)
{
    if (size == 0)
        return 0;
    // The cap is applied while the value is still wide. Narrowing to int first could turn a huge
    // quotient into a wrong or negative number.
    return static_cast<int>(std::min<Wide>(100, Wide(received) * 100 / size));
}

DownloadLimits downloadLimits()
{
    // Callers such as downloadTimeout already hold the global lock when they get here, so this
    // depends on the lock being re-entrant.
    bruk::global_lock lock;
    return limitsInForce;
}

void setDownloadLimits(const DownloadLimits& limits)
{
    bruk::global_lock lock;
    limitsInForce = limits;
}

QStringList AutoTransport::downloads() const
{
    bruk::global_lock lock;
    QStringList out;
    // A download whose first transfer message has not come yet contributes an empty string, since
    // only updateProgress fills the text.
    for (const auto& [channel, running] : m_downloads)
        out << running.progress;
    return out;
}

// Whatever can fail locally is done before the channel is opened, so those exits have nothing to
// undo. The lock is held until the record is filed, so the transport's callbacks cannot deliver a
// reply for a channel that has no record yet.
bruk::fut<netbuf> AutoTransport::programDownload(const std::map<std::string, std::string>& given, bool signedFormat)
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting) {
        qDebug() << "Program download failed: not connected anymore";
        return failedDownload();
    }
    std::map<std::string, std::string> query = given;
    std::string cacheDir;
    std::shared_ptr<const bruk::connection_def> definition;
    if (signedFormat) {
        try {
            bruk::construct_signed_parts::set_signed_format_query(query);
            cacheDir = programDownloadCacheDir();
            std::set<std::string> held;
            bruk::construct_signed_parts::get_my_md5(cacheDir, held);
            std::string packed;
            bruk_packet<std::set<std::string>>::push(packed, held);
            query["my_md5"] = packed;
        } catch (const std::exception&) {
            qDebug() << "Program download failed: cache md5 check";
            return failedDownload();
        }
        try {
            // Taken now, while the handle certainly exists; the unpacking may run after the
            // adapter has freed it.
            definition.reset(bruk::create_connection_def_from_autotransport(handle));
        } catch (const std::exception&) {
            // Without the grid's definition there is no key to check the package with.
            qDebug() << "Program download failed: no connection definition";
            return failedDownload();
        }
    }
    const int64_t channel = autotransport_open_channel(handle, bruk::programs::proto().c_str());
    if (channel < 0) {
        qDebug() << "Program download failed: open channel";
        return failedDownload();
    }
    netbuf message;
    // The request travels on the main channel and names the new channel, under whose id the
    // transfer messages are then matched to the record.
    xstd::packet_push(message, std::string("program-download"), static_cast<long long>(channel), query);
    if (!sendMessage(m_mainChannel, message)) {
        qDebug() << "Program download failed: send request";
        breakHandling();
        return failedDownload();
    }
    // A map reference stays valid while other downloads are added or removed, but not past
    // closeDownload for this channel. Both times start equal, so the stall limit already runs
    // while waiting for the server's first message.
    download& record = m_downloads[channel];
    record.requestedAt = bruk::relative_time();
    record.lastMessageAt = record.requestedAt;
    try {
        armDownloadTimer(channel, record);
    } catch (const std::exception&) {
        // Without its limit timer a server could hold the download forever.
        qDebug() << "Program download failed: no time limit";
        closeDownload(channel, true);
        return failedDownload();
    }
    // The copy shares its outcome with the record's future, so closeDownload can complete it after
    // this call has returned.
    const bruk::fut<netbuf> result = record.result;
    if (!signedFormat)
        return result;
    return bruk::pcall(bruk::scheduler_pool(), &unpackSigned, result, cacheDir, definition);
}

void AutoTransport::updateProgress(download& record)
{
    record.progress = QStringLiteral("%1 %2%")
                          .arg(QString::fromUtf8(record.name.data(), static_cast<qsizetype>(record.name.size())))
                          .arg(downloadPercent(static_cast<uint64_t>(record.data.size()), record.size));
}

// Filed once per record: a transfer message only moves its deadline, and a
// timer that fires early files itself again for the rest, as the response
// time-out does.
void AutoTransport::armDownloadTimer(int64_t channel, download& record)
{
    const DownloadLimits limits = downloadLimits();
    // With the default limits, a last message 1,770 s after the request would allow a stall until
    // 1,830 s, but the overall limit of 1,800 s is nearer and wins.
    const long long due = std::min(record.lastMessageAt + limits.stallMs, record.requestedAt + limits.overallMs);
    long long id = -1;
    bruk::fut<int> fired = bruk::ptimer(due, &id);
    record.timer = id;
    // The new serial goes along with the task, so a timer filed earlier no longer matches the
    // record and does nothing. The shared token outlives the adapter, which lets a late task find
    // out that its owner is gone.
    bruk::pcall(bruk::scheduler_pool(), &AutoTransport::downloadTimeout, m_token, channel, ++record.timerSerial, fired);
}

void AutoTransport::downloadTimeout(std::shared_ptr<TimeoutToken> token, int64_t channel, long long timer, int)
{
    bruk::global_lock lock;
    AutoTransport* self = token->owner;
    // A retired adapter fails its downloads when it is deleted.
    if (!self || !self->m_alive)
        return;
    auto found = self->m_downloads.find(channel);
    if (found == self->m_downloads.end() || found->second.timerSerial != timer || found->second.timer == -1)
        return;
    download& record = found->second;
    // This timer has fired, so its id is cleared before closeDownload could try to cancel it.
    record.timer = -1;
    const DownloadLimits limits = downloadLimits();
    const long long now = bruk::relative_time();
    const QString name = QString::fromStdString(record.name);
    // Neither limit may be reached yet: a message at 50 s moves the stall deadline to 110 s, so
    // the timer set for 60 s lands in the last branch and files itself again for 110 s.
    if (now >= record.requestedAt + limits.overallMs) {
        qDebug() << "Download took longer than" << limits.overallMs << "ms:" << name;
    } else if (now >= record.lastMessageAt + limits.stallMs) {
        qDebug() << "Download stalled," << limits.stallMs << "ms without data:" << name;
    } else {
        try {
            self->armDownloadTimer(channel, record);
            return;
        } catch (const std::exception&) {
            qDebug() << "Download lost its time limit:" << name;
        }
    }
    self->closeDownload(channel, true);
    self->onGuiThread([self] { emit self->update(); });
}

void AutoTransport::start(std::string transfer, std::string name, uint64_t size, std::string, uint64_t)
{
    // The record is found through m_currentDownload, not the transfer name, which is only logged.
    // Outside handleDownloadMessage that id is -1 and nothing matches.
    auto found = m_downloads.find(m_currentDownload);
    if (found == m_downloads.end())
        return;
    qDebug() << "Starting download" << m_currentDownload << QString::fromStdString(transfer)
             << QString::fromStdString(name) << " bytes:" << size;
    download& record = found->second;
    record.name = name;
    record.size = size;
    record.started = true;
    record.lastMessageAt = bruk::relative_time();
    const uint64_t largest = downloadLimits().largestSize;
    if (size > largest) {
        qDebug() << "Download refused, announced size above" << largest << "bytes:" << QString::fromStdString(name);
        // This destroys the record, so the reference must not be used afterwards; hence the return
        // before updateProgress.
        closeDownload(m_currentDownload, true);
        return;
    }
    updateProgress(record);
}

void AutoTransport::data(std::string, const netbuf& bytes)
{
    auto found = m_downloads.find(m_currentDownload);
    if (found == m_downloads.end())
        return;
    download& record = found->second;
    record.lastMessageAt = bruk::relative_time();
    const uint64_t bound = record.started ? record.size : downloadLimits().largestSize;
    // Checked before appending, so the buffer never grows past the bound. With 10 bytes announced
    // and 8 held, 2 more are accepted, while 3 more end the download.
    if (static_cast<uint64_t>(record.data.size()) + static_cast<uint64_t>(bytes.size()) > bound) {
        qDebug() << "Download larger than" << bound << "bytes:" << QString::fromStdString(record.name);
        closeDownload(m_currentDownload, true);
        return;
    }
    record.data.append(bytes);
    updateProgress(record);
}

void AutoTransport::done(std::string)
{
    auto found = m_downloads.find(m_currentDownload);
    if (found == m_downloads.end())
        return;
    // The flag alone does not mean success: closeDownload also compares the received bytes with
    // the announced size.
    found->second.done = true;
    closeDownload(m_currentDownload, true);
}

void AutoTransport::error(std::string, std::string)
{
    // The done flag is still false here, so closeDownload completes the future with an exception
    // and drops the bytes received so far.
    closeDownload(m_currentDownload, true);
}

void AutoTransport::cancelled(std::string)
{
    closeDownload(m_currentDownload, true);
}

void AutoTransport::handleDownloadMessage(int64_t channel, netbuf& message)
{
    // The sink calls carry no channel, so it is kept here while received decodes the message and
    // calls start, data, done, error or cancelled on this object.
    m_currentDownload = channel;
    bruk::programs::received(message, this);
    m_currentDownload = -1;
    onGuiThread([this] { emit update(); });
}

// Every single download ends here, and a second call for the same channel finds no record and
// returns.
void AutoTransport::closeDownload(int64_t channel, bool closeChannel)
{
    auto found = m_downloads.find(channel);
    if (found == m_downloads.end())
        return;
    if (closeChannel)
        autotransport_close_channel(handle, channel);
    if (found->second.timer != -1)
        bruk::cancel_task(found->second.timer);
    // The record leaves the map before its future is completed, so anything reacting to the
    // completion no longer sees this download as running.
    download record = std::move(found->second);
    m_downloads.erase(found);
    const QString name = QString::fromStdString(record.name);
    try {
        // A download announced as 10 bytes that reports done after 9 counts as broken.
        if (record.done && static_cast<uint64_t>(record.data.size()) == record.size) {
            qDebug() << "Download complete:" << name;
            record.result.set(record.data);
        } else {
            qDebug() << "Download broken:" << name;
            record.result.set_exception(bruk::exception());
        }
    } catch (...) {
        // A result completed elsewhere stays as it was; the record goes either way.
    }
}

void AutoTransport::downloadNotFound(int64_t channel)
{
    closeDownload(channel, true);
}

void AutoTransport::downloadChannelClosed(int64_t channel)
{
    // The channel is already closed, so only the record is completed and removed.
    closeDownload(channel, false);
}

void AutoTransport::failDownloads()
{
    // Fails what is still pending so that nobody waits forever on a deleted adapter. The try sits
    // inside the loop, so trouble with one result does not keep the others from being failed.
    for (auto& [channel, running] : m_downloads) {
        if (running.timer != -1)
            bruk::cancel_task(running.timer);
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
