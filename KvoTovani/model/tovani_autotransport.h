// KvoTovani::AutoTransport: one connection attempt of one chat server over
// the transport's function interface (transport/bruk_autotransport_c.h).
//
// Made by Connection::checkStatus with a configured handle, it connects on a
// scheduler-pool thread, opens the channels "KVOTOVANI", "KVOTOVANITR" and
// "KVOTOVANIFL" with TLS, sends "init", keeps one "get" outstanding once the
// server said "ok", queues each "get" reply, asked for or not, and each file
// packet for the GUI thread, posts the lines the GUI thread buffered, and
// carries the update and translation checks and the program downloads. The
// queue for the GUI thread, with what was sent and has not gone out yet (the
// answers to file requests of a server that does not read them), stays
// within ProtocolLimits::receivedQueueBytes and one message more: past it
// the next "get" waits and the connection is not read (the server's sends
// wait in its TCP window) until the GUI thread takes from the queue
// (popMessage, fetchFilePackets) or the transport tells that everything
// sent went out (its queue-empty callback). A frame the transport has not
// read whole yet counts in what it holds for the connection (queuedBytes),
// not in that bound: the frame must come whole before the window can take
// it. It reports through
// its signals, which reach the Connection queued. A break (failed send,
// channel error, closed main channel, 120 s of reading without an answer to
// "init" or "get", a message that cannot be read) retires it once and emits
// broken(), or closed() after gracefulShutdown(); die() retires it silently. A program
// download that breaks its DownloadLimits fails alone; the connection stays.
//
// Ownership: the adapter owns the transport handle (freed in the
// destructor) and the received queue. It is deleted on the GUI thread only:
// die() posts the deletion there, or, while the connect task still runs, the
// connect task does when it ends. Nobody else deletes it.
//
// Threads: the public calls are for the GUI thread and hold the runtime's
// global lock for their whole run; the transport's callbacks come with the
// lock held; the connect task and the time-outs take it. Signals are
// emitted on the GUI thread only: the other threads hand each emission over
// through the GUI thread's executor (QtUtils::exe_in_thread). The
// time-outs reach the adapter only through a liveness token that the
// destructor clears under the lock, so a time-out that fires late finds no
// adapter. `count` and `alive` are atomic and may be read anywhere.
//
// Throws: nothing out of any call or callback; failures are debug lines and
// break handling. programDownload reports through its future.
#pragma once

#include "base/bruk_fut.h"
#include "base/bruk_netbuf.h"
#include "model/tovani_file_packet.h"
#include "signed/bruk_launchpkt_client.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

struct autotransport;

namespace KvoTovani {

// A download's percentage: received x 100 / size rounded down, at most 100,
// 0 while the size is unknown (0); no intermediate product overflows.
int downloadPercent(uint64_t received, uint64_t size);

// What one program download may take from a server. A "start" announcing
// more than largestSize bytes, a byte past the announced size (past
// largestSize before any "start"), stallMs without a transfer message and
// overallMs from the request each end the download as broken.
struct DownloadLimits {
    uint64_t largestSize = uint64_t(256) * 1024 * 1024;
    long long stallMs = 60 * 1000;
    long long overallMs = 30 * 60 * 1000;
};

// The limits in force, read when a download is requested and as it runs.
// setDownloadLimits is for tests; both take the global lock.
DownloadLimits downloadLimits();
void setDownloadLimits(const DownloadLimits& limits);

class AutoTransport : public QObject, public bruk::programsSink {
    Q_OBJECT

public:
    // One running program download, filed under its programs channel id.
    struct download {
        std::string name;
        uint64_t size = 0;
        netbuf data;
        QString progress;
        bruk::fut<netbuf> result;
        bool done = false;
        bool started = false;  // "start" has come, so `size` bounds the data
        long long requestedAt = 0;  // relative_time() of the request
        long long lastMessageAt = 0;  // relative_time() of the latest transfer message
        long long timer = -1;  // the filed limit timer's task id, -1 when none
        long long timerSerial = 0;  // numbers the record's timers; only the latest may act
    };

    // Adapters whose login the server accepted and that still exist.
    static std::atomic<int> count;
    // Adapters that exist, dead ones awaiting their deletion included.
    static std::atomic<int> alive;

    // Takes over `handle` and starts the connect task.
    AutoTransport(autotransport* transportHandle, QString host, QString account, QString password, std::string status);
    ~AutoTransport() override;
    AutoTransport(const AutoTransport&) = delete;
    AutoTransport& operator=(const AutoTransport&) = delete;

    // Buffers encoded lines for the next flushSend(); dropped while
    // connecting or retired.
    void pushSend(const QByteArray& bytes);
    // Sends the buffered lines as one "post", then a pending "terminate".
    void flushSend();
    // The oldest received batch; false when there is none.
    bool popMessage(QByteArray& out);
    // Bytes held for the connection: received batches and file packets not
    // yet taken, what was sent since the transport last said it all went
    // out, and what it read of frames not yet whole as it last told (at
    // each mebibyte, see autotransport_incoming_fn). Readable on any thread.
    qint64 queuedBytes() const { return m_queuedBytes.load(std::memory_order_relaxed); }
    // "terminate" after the lines buffered so far; the following break is
    // reported as closed().
    void gracefulShutdown();
    void checkForUpdates(const std::map<std::string, std::string>& query, const std::set<std::string>& installed,
                         const std::set<std::string>& features);
    void checkTrEngine(const std::string& version);
    void sendFilePacket(const FilePacket& packet);
    // Hands the received file packets over as Qt objects made here, on the
    // calling (GUI) thread, with `parent` as their parent; `out` should come
    // in empty.
    void fetchFilePackets(QObject* parent, QQueue<FilePacket*>& out);
    // Progress texts of the running downloads, ascending by channel.
    QStringList downloads() const;
    // Asks for a program on a new "PROGRAMS" channel. With signedFormat the
    // request carries "use_signed_format" 2 and the program cache's part
    // digests, and the result is the verified program, unpacked on the
    // scheduler pool; otherwise the bytes as received. Fails at once (and
    // sends nothing) when the adapter is not connected.
    bruk::fut<netbuf> programDownload(const std::map<std::string, std::string>& query, bool signedFormat);

    // The program-download sink, for the download being dispatched.
    void error(std::string transfer, std::string message) override;
    void done(std::string transfer) override;
    void start(std::string transfer, std::string name, uint64_t size, std::string text, uint64_t number) override;
    void data(std::string transfer, const netbuf& bytes) override;
    void cancelled(std::string transfer) override;

    autotransport* const handle;
    const QString address;
    const QString username;

signals:
    void connected();
    void broken();
    void data();
    void password();
    void closed();
    void update();
    void useTrEngine(QByteArray table);
    void programUpdate(QString file, QString description);
    void filePacket();
    // What the transport read of frames not yet whole changed: queuedBytes
    // with it, while no batch may come to take.
    void incomingChanged();

public slots:
    void die();

private:
    // The time-outs' view of their adapter: the owner while it lives, null
    // once its destructor ran. Read and cleared only under the global lock.
    struct TimeoutToken {
        AutoTransport* owner;
    };

    static void connectTask(AutoTransport* self, std::string language, std::string status);
    static void connTimeout(std::shared_ptr<TimeoutToken> token, long long timer, int due);
    static void downloadTimeout(std::shared_ptr<TimeoutToken> token, int64_t channel, long long timer, int due);
    static void cbData(void* user, int64_t channel, void* buffer);
    static void cbBroken(void* user);
    static void cbQueueEmpty(void* user);
    static void cbChannelClosed(void* user, int64_t channel);
    static void cbChannelError(void* user, int64_t channel, const char* text);
    static void cbPong(void* user, void* buffer);
    static void cbIncoming(void* user, int64_t bytes);

    void runConnect(const std::string& language, const std::string& status);
    void handleData(int64_t channel, netbuf& message);
    void handleMain(netbuf& message);
    void handleLoginResult(const std::string& result);
    void handleDownloadMessage(int64_t channel, netbuf& message);
    void updateProgress(download& record);
    // Files the record's limit timer for the nearer of its two deadlines.
    void armDownloadTimer(int64_t channel, download& record);
    // Completes and removes the channel's record, closing the channel first
    // when asked; nothing without a record.
    void closeDownload(int64_t channel, bool closeChannel);
    void downloadNotFound(int64_t channel);
    void downloadChannelClosed(int64_t channel);
    void failDownloads();
    // Whether the queue for the GUI thread is past its bound: received
    // batches and file packets, each file packet, and each the GUI thread
    // took and has not answered yet, with the largest reply it may ask for,
    // and what was sent and has not gone out.
    bool queueFull() const;
    // After a change of the queue: publishes its bytes, and stops or resumes
    // reading the connection as it crosses its bound.
    void queuedChanged();
    // After the queue shrank (the GUI thread took from it, or what was sent
    // went out): the "get" that waited goes.
    void queueTaken();
    void sendGet();
    bool sendMessage(int64_t channel, netbuf& message);
    // An answer to "init" or "get" is due: moves the response deadline to
    // 120 s from now, files the timer only when none is filed. While reading
    // is paused the deadline keeps moving, and it starts again on resuming.
    void startTimeout();
    void armTimeout(long long due);
    void resetTimeout();
    void breakHandling();
    // Runs `work` on the GUI thread, in the order posted; the deletion goes
    // the same way, so work posted before it finds the adapter.
    void onGuiThread(std::function<void()> work);
    void deleteOnGuiThread();

    QString m_password;
    bool m_alive = true;
    bool m_connecting = true;
    bool m_closing = false;
    bool m_terminatePending = false;
    bool m_loggedIn = false;
    int64_t m_mainChannel = -1;
    int64_t m_trChannel = -1;
    int64_t m_fileChannel = -1;
    std::deque<netbuf> m_received;
    // The bytes in m_received, the bound on them (read when made, on the GUI
    // thread) and whether a "get" waits for the GUI thread to take a batch.
    qsizetype m_receivedBytes = 0;
    qsizetype m_receivedBound = 0;
    bool m_getWaiting = false;
    // Whether reading the connection is paused.
    bool m_readingPaused = false;
    netbuf m_outgoing;
    long long m_responseTimer = -1;
    long long m_responseDue = 0;  // relative_time() by which an answer must have come
    long long m_timersFiled = 0;  // numbers the filed timers; only the latest may act
    std::shared_ptr<TimeoutToken> m_token;
    std::deque<FilePacketData> m_filePackets;
    // The bytes of the file packets in m_filePackets.
    qsizetype m_filePacketBytes = 0;
    // File packets the GUI thread took and has not answered yet.
    size_t m_answersOwed = 0;
    // The bytes handed to the transport since it last said everything went
    // out: at least what waits in its send queue. A server that asks for
    // files and never reads the answers stops being read once they pass the
    // bound.
    qint64 m_unsentBytes = 0;
    // Whether a sendMessage is under way.
    bool m_sending = false;
    // What the transport read and has not handed over yet, as it last told.
    qint64 m_incomingBytes = 0;
    // m_receivedBytes + m_filePacketBytes + m_unsentBytes +
    // m_incomingBytes, published for queuedBytes().
    std::atomic<qint64> m_queuedBytes{0};
    std::map<int64_t, download> m_downloads;
    int64_t m_currentDownload = -1;
};

}  // namespace KvoTovani
