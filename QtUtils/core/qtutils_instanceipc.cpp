#include "core/qtutils_instanceipc.h"

#include "base/bruk_fs.h"
#include "core/qtutils_instanceipc_reader.h"
#include "core/qtutils_instanceipc_socket.h"
#include "core/qtutils_instanceipc_wire.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace QtUtils {

namespace {

constexpr std::chrono::milliseconds send_time_limit{10000};

// Writes everything; false on any failure. MSG_NOSIGNAL: a listener that is
// gone must not end this process with SIGPIPE.
bool send_all(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// After our end of stream the listener closes once it has read everything;
// a listener that closes with our bytes unread leaves ECONNRESET instead.
bool listener_read_all(int fd)
{
    char discard[256];
    for (;;) {
        const ssize_t n = ::recv(fd, discard, sizeof discard, 0);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

InstanceIPC::InstanceIPC()
{
    m_fd = openInstanceServer(socketPath());
    if (m_fd < 0) {
        qWarning() << "IPC server failed to start:" << std::strerror(errno);
        return;
    }
    auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this](QSocketDescriptor socket) { accept(int(socket)); });
    notifier->setEnabled(true);
}

InstanceIPC::~InstanceIPC()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray InstanceIPC::socketPath()
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QByteArray::fromStdString(bruk::home_directory());
    return folder + "/." + QCoreApplication::applicationName().toUtf8() + ".InstanceIPC";
}

void InstanceIPC::accept(int fd)
{
    const int connection = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0)
        return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        qWarning() << "IPC client of another user dropped";
        ::close(connection);
        return;
    }
    qDebug() << "IPC client connected";
    auto* reader = new InstanceReader(connection, this);
    connect(reader, &InstanceReader::received, this, &InstanceIPC::commandReceived);
}

InstanceIPC::Delivery InstanceIPC::sendCommand(const QStringList& command)
{
    const int fd = openInstanceClient(socketPath(), send_time_limit);
    if (fd < 0) {
        switch (errno) {
        case ENAMETOOLONG:
            return Delivery::PathTooLong;
        case EAGAIN:
        case ETIMEDOUT:
        case EINTR:
            // The listener's queue is full: its process takes nothing off it.
            return Delivery::NotAnswering;
        default:
            // Refused, no socket file, or nothing usable there: this start
            // goes on, and its listener reports what lies in the way.
            return Delivery::NoInstance;
        }
    }
    const bool delivered =
        send_all(fd, encodeInstanceMessage(command)) && ::shutdown(fd, SHUT_WR) == 0 && listener_read_all(fd);
    return ::close(fd) == 0 && delivered ? Delivery::Delivered : Delivery::NotAnswering;
}

InstanceIPC* instanceIPC()
{
    static InstanceIPC* const listener = [] {
        auto* started = new InstanceIPC;
        if (started->listening())
            return started;
        delete started;
        return static_cast<InstanceIPC*>(nullptr);
    }();
    return listener;
}

}  // namespace QtUtils
