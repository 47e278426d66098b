/*
 * Runs one logged-in session over a transport handle. A pool task connects, opens three channels
 * and sends "init"; a login result of "ok" then starts a cycle in which one "get" is answered by
 * one batch. Transport callbacks queue batches and file packets and post signals to the GUI
 * thread, while popMessage and fetchFilePackets empty the queues. Bytes queued, unsent or reserved
 * for file answers count against one bound; once it is reached, the next "get" is held back and
 * reading pauses until something is taken. Failed sends end in breakHandling, which posts a signal
 * and then the deletion.
 */
#include "model/tovani_autotransport.h"

#include "base/bruk_executor.h"
#include "base/bruk_lock.h"
#include "base/bruk_packet.h"
#include "base/bruk_pcall.h"
#include "base/bruk_ptimer.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_time.h"
#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_translations.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_handle_connection.h"
#include "model/tovani_limits.h"
#include "transport/bruk_autotransport_c.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <cstring>

namespace KvoTovani {

namespace {

// Silence allowed after "init" or a "get" before the connection counts as broken: sent at 50000,
// the answer is due by 170000.
constexpr long long responseTimeoutMs = 120000;
constexpr long connectTimeoutSeconds = 7;

// Piece by piece: whole() would first merge a buffer of many pieces, a
// second copy of a batch of megabytes.
QByteArray toBytes(const netbuf& buffer)
{
    // Left uninitialized because the loop fills it: pieces of 4, 0 and 6 bytes go to offsets 0,
    // none and 4, making up the 10 of size().
    QByteArray bytes(buffer.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (netbuf::iterator piece(buffer); piece.valid(); piece.next()) {
        const char* data = nullptr;
        int length = 0;
        piece.get(data, length);
        // A negative length would turn into a huge unsigned count in memcpy.
        if (length <= 0)
            continue;
        std::memcpy(out, data, length);
        out += length;
    }
    return bytes;
}

}  // namespace

// Adapters that have logged in. Raised at the first "ok" and lowered only in the destructor, so a
// broken connection still counts until it is deleted.
std::atomic<int> AutoTransport::count{0};
// Adapter objects in existence, from constructor to destructor; unrelated to m_alive, which die()
// clears earlier.
std::atomic<int> AutoTransport::alive{0};

AutoTransport::AutoTransport(autotransport* transportHandle, QString host, QString account, QString password,
                             std::string status)
    : handle(transportHandle),
      address(std::move(host)),
      username(std::move(account)),
      m_password(std::move(password)),
      m_receivedBound(protocolLimits().receivedQueueBytes),
      m_token(std::make_shared<TimeoutToken>(TimeoutToken{this}))
{
    ++alive;
    // Read here and passed on by value, so the pool task need not touch the translator.
    const std::string language = QtUtils::TrEngineTranslator::get()->effectiveLanguage();
    // Held to the end of the constructor: runConnect takes the same lock after its connect call,
    // so it cannot act on the result while this is still running.
    bruk::global_lock lock;
    try {
        bruk::pcall(bruk::scheduler_pool(), &AutoTransport::connectTask, this, language, status);
    } catch (const std::exception& e) {
        qDebug() << "... connect task failed:" << e.what();
        // No task will clear this flag, and while it is set die() leaves the deletion to the task,
        // so the object would never be deleted.
        m_connecting = false;
        // Reported from the event loop: the Connection connects to the
        // signals only after construction.
        QTimer::singleShot(0, this, [this] {
            bruk::global_lock later;
            breakHandling();
        });
    }
}

AutoTransport::~AutoTransport()
{
    bruk::global_lock lock;
    qDebug() << "Deleting autotransport:" << address;
    // A timer task may already be queued and outlive this object; it reads owner under the same
    // lock and returns on null.
    m_token->owner = nullptr;
    resetTimeout();
    autotransport_delete(handle);
    failDownloads();
    if (m_loggedIn)
        --count;
    --alive;
}

void AutoTransport::connectTask(AutoTransport* self, std::string language, std::string status)
{
    self->runConnect(language, status);
}

void AutoTransport::runConnect(const std::string& language, const std::string& status)
{
    qDebug() << "Connecting...";
    autotransport_set_incoming(handle, &cbIncoming);
    // Called without the global lock, because it may block up to its time limit. Meanwhile the
    // public methods see m_connecting and return without touching the handle.
    const int result = autotransport_connect(handle, connectTimeoutSeconds, this, &cbData, &cbBroken, &cbQueueEmpty,
                                             &cbChannelClosed, &cbChannelError, &cbPong);
    bruk::global_lock lock;
    m_connecting = false;
    // die() came during the connect and only cleared m_alive, since the handle was in use here;
    // the deletion falls to this task.
    if (!m_alive) {
        qDebug() << "... connect aborted";
        deleteOnGuiThread();
        return;
    }
    qDebug() << "... connect:" << result;
    if (!result) {
        breakHandling();
        return;
    }
    m_mainChannel = autotransport_open_channel_ssl(handle, "KVOTOVANI");
    m_trChannel = autotransport_open_channel_ssl(handle, "KVOTOVANITR");
    m_fileChannel = autotransport_open_channel_ssl(handle, "KVOTOVANIFL");
    const std::map<std::string, std::string> init{
        {"username", username.toStdString()},
        {"password", m_password.toStdString()},
        {"address", address.toStdString()},
        {"features", "a"},
        {"protocol", std::to_string(app_proto)},
        {"lang", language},
        {"status", status},
    };
    netbuf message;
    xstd::packet_push(message, std::string("init"), init);
    if (!sendMessage(m_mainChannel, message)) {
        qDebug() << "... init send failed";
        breakHandling();
        return;
    }
    // A server that never answers the login must not hold the connection.
    startTimeout();
}

// Expects the lock to be held; on false the caller has to break the connection. If 300 bytes were
// added only after the send, they would stay counted although cbQueueEmpty had already reported
// them gone.
bool AutoTransport::sendMessage(int64_t channel, netbuf& message)
{
    // Counted first: a send that goes out at once says so from inside.
    m_unsentBytes += message.size();
    // Tells cbQueueEmpty, when called from inside the send, to reset the count only; queueTaken
    // then runs below, once the message is complete.
    m_sending = true;
    const bool sent = autotransport_send(handle, channel, message.get_ptr()) != 0;
    m_sending = false;
    if (sent)
        queueTaken();
    return sent;
}

// Only gathers bytes; flushSend sends everything gathered as one "post". Bytes given before the
// connect has finished or after the connection died are dropped without an error.
void AutoTransport::pushSend(const QByteArray& bytes)
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting)
        return;
    m_outgoing.append(bytes.constData(), static_cast<int>(bytes.size()));
}

void AutoTransport::flushSend()
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting)
        return;
    if (!m_outgoing.empty()) {
        netbuf message;
        xstd::packet_push(message, std::string("post"), m_outgoing);
        m_outgoing.clear();
        if (!sendMessage(m_mainChannel, message)) {
            qDebug() << "Posting command failed";
            breakHandling();
            return;
        }
    }
    // Checked again because a send that succeeded may still have ended the connection: queueTaken
    // inside it can send a held-back "get", and a failure there calls breakHandling. "terminate"
    // goes last so that gathered commands precede it.
    if (m_alive && m_terminatePending) {
        m_terminatePending = false;
        netbuf message;
        xstd::packet_push(message, std::string("terminate"));
        if (!sendMessage(m_mainChannel, message)) {
            qDebug() << "Sending terminate command failed";
            breakHandling();
        }
    }
}

bool AutoTransport::popMessage(QByteArray& out)
{
    netbuf taken;
    {
        bruk::global_lock lock;
        if (!m_alive || m_connecting || m_received.empty())
            return false;
        // Swapping keeps the time under the lock short and leaves an empty buffer in the queue, so
        // the size is taken from the swapped-out one.
        taken.swap(m_received.front());
        m_receivedBytes -= taken.size();
        m_received.pop_front();
        queueTaken();
    }
    // Copied outside the lock, which the transport's threads wait for.
    out = toBytes(taken);
    return true;
}

// Called whenever something left the queues or the send buffer. Updates the pause state first,
// then sends the "get" that handleMain held back, if there is room again.
void AutoTransport::queueTaken()
{
    queuedChanged();
    if (!m_getWaiting || queueFull())
        return;
    // Cleared before sending, because sendGet comes back here through sendMessage and would
    // otherwise send another "get".
    m_getWaiting = false;
    // The failure is handled here so that no exception leaves through popMessage, flushSend or the
    // cbQueueEmpty callback.
    try {
        sendGet();
    } catch (const std::exception&) {
        breakHandling();
    }
}

void AutoTransport::gracefulShutdown()
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting || m_closing)
        return;
    m_terminatePending = true;
    // From now on breakHandling reports closed() instead of broken(), whichever side ends the
    // connection.
    m_closing = true;
    // With commands still gathered, "terminate" waits for the next flushSend, which sends them
    // first.
    if (m_outgoing.empty())
        flushSend();
}

// The answer comes back on the main channel under the same word, and handleMain turns it into
// programUpdate().
void AutoTransport::checkForUpdates(const std::map<std::string, std::string>& query,
                                    const std::set<std::string>& installed, const std::set<std::string>& features)
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting)
        return;
    netbuf message;
    xstd::packet_push(message, std::string("program-update"), query, installed, features);
    if (!sendMessage(m_mainChannel, message)) {
        qDebug() << "checkForUpdates command failed";
        breakHandling();
    }
}

// An answer arrives on the same channel as "tr-engine"; handleData ignores an empty table, so
// useTrEngine() comes only with content.
void AutoTransport::checkTrEngine(const std::string& version)
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting)
        return;
    netbuf message;
    xstd::packet_push(message, std::string("check-tr-engine"), version, std::string(app_tver),
                      std::string("Kvo Tovani"));
    if (!sendMessage(m_trChannel, message)) {
        qDebug() << "checkTrEngine command failed";
        breakHandling();
    }
}

void AutoTransport::sendFilePacket(const FilePacket& packet)
{
    bruk::global_lock lock;
    if (!m_alive || m_connecting)
        return;
    // This packet settles one reservation made in fetchFilePackets; the test keeps the count from
    // passing below zero when nothing is owed.
    if (m_answersOwed > 0)
        --m_answersOwed;
    // The id and then the word are pushed onto the data, the reverse of the order in which
    // handleData pops them.
    netbuf message(packet.data);
    bruk_packet<long long>::push(message, packet.id);
    bruk_packet<std::string>::push(message, "file-packet");
    if (!sendMessage(m_fileChannel, message)) {
        qDebug() << "sendFilePacket command failed";
        breakHandling();
    }
}

// Does not test m_alive, so packets that arrived before a break can still be fetched.
void AutoTransport::fetchFilePackets(QObject* parent, QQueue<FilePacket*>& out)
{
    std::deque<FilePacketData> taken;
    {
        bruk::global_lock lock;
        taken.swap(m_filePackets);
        m_filePacketBytes = 0;
        // Each packet handed out still reserves room for its answer: three fetched packets leave
        // m_filePackets but add 3 here, so the reserve in queueFull stays the same until
        // sendFilePacket.
        m_answersOwed += taken.size();
        queueTaken();
    }
    for (const FilePacketData& value : taken)
        out.enqueue(new FilePacket(value, parent));
}

// May be called repeatedly; only the first call deletes. During a connect the deletion is left to
// runConnect, which still uses the handle.
void AutoTransport::die()
{
    bruk::global_lock lock;
    resetTimeout();
    if (!m_alive)
        return;
    m_alive = false;
    if (!m_connecting)
        deleteOnGuiThread();
}

bool AutoTransport::queueFull() const
{
    // Reserves one full read per file packet waiting or unanswered. With a bound of 1000 and a
    // read limit of 100, two waiting and one owed reserve 300; 500 received and 200 unsent then
    // make 1000, which already counts as full.
    const qint64 replies = qint64(m_filePackets.size() + m_answersOwed) * HandleConnection::kReadLimit;
    return m_receivedBytes + m_filePacketBytes + replies + m_unsentBytes >= m_receivedBound;
}

void AutoTransport::queuedChanged()
{
    // The published figure includes m_incomingBytes, but queueFull does not, so bytes still coming
    // in cannot pause reading by themselves.
    m_queuedBytes.store(m_receivedBytes + m_filePacketBytes + m_unsentBytes + m_incomingBytes,
                        std::memory_order_relaxed);
    const bool full = queueFull();
    // Only a change between full and not full reaches the transport, not each change of the byte
    // counts.
    if (full == m_readingPaused || !m_alive || m_connecting)
        return;
    m_readingPaused = full;
    autotransport_pause_receive(handle, full ? 1 : 0);
    if (full && m_unsentBytes >= m_receivedBound) {
        qDebug() << "Reading paused while" << m_unsentBytes << "bytes sent wait for the server to read them";
    } else if (full) {
        qDebug() << "Reading paused while the window has" << m_queuedBytes.load() - m_incomingBytes << "bytes to take";
    } else {
        qDebug() << "Reading resumed";
        // The answer may have waited unread: the wait must not count the pause.
        if (m_responseTimer != -1)
            startTimeout();
    }
}

void AutoTransport::onGuiThread(std::function<void()> work)
{
    struct Task {
        std::function<void()> work;
        void run() { work(); }
    };
    // After the application object is gone no event loop runs anything.
    if (!QCoreApplication::instance())
        return;
    const bruk::executor gui = QtUtils::exe_in_thread(QCoreApplication::instance()->thread());
    using Runnable = bruk::runnable_f<Task>;
    gui.execute(gui.ctx, &Runnable::run, &Runnable::del, new Task{std::move(work)});
}

void AutoTransport::deleteOnGuiThread()
{
    onGuiThread([this] { deleteLater(); });
}

void AutoTransport::breakHandling()
{
    // Makes the report a single one: several callbacks may notice the same break, but die() clears
    // m_alive on the first.
    if (!m_alive)
        return;
    // Posted before die() posts the deletion, so it runs while the adapter
    // still exists.
    if (m_closing)
        onGuiThread([this] { emit closed(); });
    else
        onGuiThread([this] { emit broken(); });
    die();
    qDebug() << (m_closing ? "Graceful connection close" : "Connection broken");
}

// Throws when the send fails. cbData catches this for the batch and login paths, queueTaken for
// itself.
void AutoTransport::sendGet()
{
    qDebug() << "Refreshing connection";
    netbuf message;
    xstd::packet_push(message, std::string("get"));
    if (!sendMessage(m_mainChannel, message)) {
        qDebug() << "... refresh send failed";
        throw bruk::exception::function("send_get_");
    }
    startTimeout();
}

// A busy server answers a "get" many times a second. Cancelling and filing a
// timer for each would leave the scheduler with nothing filed in between, so
// its thread would end and a new one start for nearly every answer, on the
// path of every batch. The filed timer stays; only its deadline moves, and a
// timer that fires early files itself again for the rest.
void AutoTransport::startTimeout()
{
    m_responseDue = bruk::relative_time() + responseTimeoutMs;
    if (m_responseTimer == -1)
        armTimeout(m_responseDue);
}

void AutoTransport::armTimeout(long long due)
{
    // The task holds the token, not the adapter, so it may run after the adapter is deleted.
    const std::shared_ptr<TimeoutToken> token = m_token;
    long long id = -1;
    bruk::fut<int> fired = bruk::ptimer(due, &id);
    m_responseTimer = id;
    // The task runs once the timer's future completes. The number identifies this filing, so that
    // connTimeout can tell it from a later one.
    bruk::pcall(bruk::scheduler_pool(), &AutoTransport::connTimeout, token, ++m_timersFiled, fired);
}

void AutoTransport::resetTimeout()
{
    if (m_responseTimer == -1)
        return;
    bruk::cancel_task(m_responseTimer);
    m_responseTimer = -1;
}

void AutoTransport::connTimeout(std::shared_ptr<TimeoutToken> token, long long timer, int)
{
    bruk::global_lock lock;
    AutoTransport* self = token->owner;
    // A timer that fired while it was being cancelled or replaced is not the one filed now.
    if (!self || timer != self->m_timersFiled || self->m_responseTimer == -1)
        return;
    // Cleared first, as this timer is spent: breakHandling would otherwise cancel it again through
    // resetTimeout.
    self->m_responseTimer = -1;
    // The answer may wait unread while reading is paused.
    if (self->m_readingPaused)
        self->m_responseDue = bruk::relative_time() + responseTimeoutMs;
    // Filed at 0, the timer is due at 120000; a "get" sent at 90000 moves the deadline to 210000,
    // so the firing at 120000 files a new timer for 210000.
    if (bruk::relative_time() < self->m_responseDue) {
        self->armTimeout(self->m_responseDue);
        return;
    }
    qDebug() << "Connection response timeout";
    self->breakHandling();
}

void AutoTransport::cbData(void* user, int64_t channel, void* buffer)
{
    auto* self = static_cast<AutoTransport*>(user);
    if (!self->m_alive)
        return;
    netbuf message(buffer, true);
    // A malformed packet or a failed "get" throws; the exception ends the connection here instead
    // of passing into the transport that called.
    try {
        self->handleData(channel, message);
    } catch (const std::exception& e) {
        qDebug() << "Processing data failed" << e.what();
        self->breakHandling();
    }
}

void AutoTransport::handleData(int64_t channel, netbuf& message)
{
    if (channel == m_mainChannel) {
        handleMain(message);
        return;
    }
    // Tested before a word is popped, so the download handler gets the message whole.
    if (m_downloads.count(channel)) {
        handleDownloadMessage(channel, message);
        return;
    }
    std::string word;
    bruk_packet<std::string>::pop(message, word);
    if (channel == m_trChannel) {
        if (word != "tr-engine")
            return;
        netbuf table;
        bruk_packet<netbuf>::pop(message, table);
        if (!table.empty())
            onGuiThread([this, bytes = toBytes(table)] { emit useTrEngine(bytes); });
        return;
    }
    if (channel == m_fileChannel && word == "file-packet") {
        FilePacketData packet;
        // Only a missing id is forgiven, at the cost of this packet; other parse failures reach
        // cbData and end the connection.
        try {
            bruk_packet<long long>::pop(message, packet.id);
        } catch (const bruk::exception&) {
            qDebug() << "File packet without an id dropped";
            return;
        }
        packet.data = message;
        m_filePacketBytes += packet.data.size();
        m_filePackets.push_back(packet);
        queuedChanged();
        onGuiThread([this] { emit filePacket(); });
    }
}

void AutoTransport::handleMain(netbuf& message)
{
    std::string word;
    bruk_packet<std::string>::pop(message, word);
    if (word == "get") {
        netbuf batch;
        bruk_packet<netbuf>::pop(message, batch);
        // Counted before the test, so the batch itself can hold back the next "get": with a bound
        // of 1000, 700 held and 400 arriving make 1100, and nothing is asked for until enough is
        // taken.
        m_receivedBytes += batch.size();
        m_received.push_back(batch);
        if (queueFull()) {
            // Nothing is asked for, so nothing is awaited.
            m_getWaiting = true;
            resetTimeout();
        } else {
            sendGet();
        }
        queuedChanged();
        onGuiThread([this] { emit data(); });
    } else if (word == "login-result") {
        std::string result;
        bruk_packet<std::string>::pop(message, result);
        handleLoginResult(result);
    } else if (word == "download-not-found") {
        long long channel = -1;
        bruk_packet<long long>::pop(message, channel);
        qDebug() << "Download not found:" << channel;
        downloadNotFound(channel);
    } else if (word == "program-update") {
        std::string file;
        std::string description;
        xstd::packet_pop(message, file, description);
        const QString fileText = QString::fromStdString(file);
        const QString descriptionText = QString::fromStdString(description);
        qDebug() << "Program update found:" << fileText << descriptionText;
        onGuiThread([this, fileText, descriptionText] { emit programUpdate(fileText, descriptionText); });
    }
}

void AutoTransport::handleLoginResult(const std::string& result)
{
    qDebug() << "Login status:" << QString::fromStdString(result);
    // A refused login leaves the connection open but stops the response deadline, as no "get" is
    // sent and no answer is due.
    if (result != "ok") {
        resetTimeout();
        onGuiThread([this] { emit password(); });
        return;
    }
    // A server that confirms twice still holds one login.
    if (m_loggedIn)
        return;
    m_loggedIn = true;
    ++count;
    // The first "get" starts the cycle that handleMain continues with each batch. If it throws,
    // connected() is not posted.
    sendGet();
    onGuiThread([this] { emit connected(); });
}

void AutoTransport::cbBroken(void* user)
{
    static_cast<AutoTransport*>(user)->breakHandling();
}

void AutoTransport::cbQueueEmpty(void* user)
{
    auto* self = static_cast<AutoTransport*>(user);
    if (!self->m_alive || self->m_unsentBytes == 0)
        return;
    // The callback reports that the whole send queue is empty, so the count drops to zero rather
    // than by one message.
    self->m_unsentBytes = 0;
    // From inside a send the rest waits for its end: a "get" sent from here
    // could slip between the frames of the message under way.
    if (!self->m_sending)
        self->queueTaken();
}

// Does nothing, so a pong does not extend the response deadline.
void AutoTransport::cbPong(void*, void*) {}

void AutoTransport::cbIncoming(void* user, int64_t bytes)
{
    auto* self = static_cast<AutoTransport*>(user);
    if (!self->m_alive)
        return;
    self->m_incomingBytes = bytes;
    self->queuedChanged();
    self->onGuiThread([self] { emit self->incomingChanged(); });
}

void AutoTransport::cbChannelClosed(void* user, int64_t channel)
{
    auto* self = static_cast<AutoTransport*>(user);
    if (!self->m_alive)
        return;
    // Losing the main channel ends the connection; a close of any other channel is passed to the
    // download handling.
    if (channel == self->m_mainChannel) {
        qDebug() << "Main channel closed";
        self->breakHandling();
        return;
    }
    self->downloadChannelClosed(channel);
}

// An error on any channel, even one used for a download, ends the whole connection.
void AutoTransport::cbChannelError(void* user, int64_t channel, const char* text)
{
    auto* self = static_cast<AutoTransport*>(user);
    if (!self->m_alive)
        return;
    qDebug() << "Channel error:" << channel << (text ? text : "");
    self->breakHandling();
}

}  // namespace KvoTovani
