// The single-instance channel: a second start of the program hands its
// command line to the running instance and ends.
//
// QtUtils::InstanceIPC listens on a Unix-domain stream socket named
// ".<application name>.InstanceIPC" in $XDG_RUNTIME_DIR, else in the user's
// home directory (socketPath()). The socket file is made 0600. A socket file
// that refuses connections is stale (its instance is gone) and is replaced;
// one that accepts belongs to a running instance, even a stopped or busy one,
// and is never removed: the listener then does not start, as it does not when
// anything else lies at that path. A path too long for a socket address (107
// bytes and the terminating zero) is never cut: neither side can use it.
//
// One message per connection: an encoded QStringList
// (qtutils_instanceipc_wire.h), ended by the sender's end of stream. The
// listener drops a peer of another user (SO_PEERCRED), reads each connection
// without blocking through its own notifier, at most 64 KiB and for at most
// 5 s (over that: dropped with a warning), and emits commandReceived once per
// complete message; a message that does not decode is reported with a warning
// and counts as the empty list.
//
// sendCommand() delivers one message and says what became of it (Delivery):
// delivered only when the listener read all of it and closed the connection;
// every step is bounded by a 10 s time-out. It may be called from any thread
// and touches no Qt object.
//
// instanceIPC() gives the process's listener, starting it on the first call;
// when that start fails (warning "IPC server failed to start: ..."), it and
// every later call return null. The listener and its connection readers live
// on the GUI thread; nothing throws.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

namespace QtUtils {

class InstanceIPC : public QObject {
    Q_OBJECT

public:
    // Starts listening at socketPath(); see listening(). The process uses
    // instanceIPC(); tests make their own.
    InstanceIPC();
    ~InstanceIPC() override;
    InstanceIPC(const InstanceIPC&) = delete;
    InstanceIPC& operator=(const InstanceIPC&) = delete;

    bool listening() const { return m_fd >= 0; }

    enum class Delivery {
        Delivered,
        // No socket file, one that refuses connections, or nothing else that
        // takes them.
        NoInstance,
        // A listener took the connection but did not read the message in
        // time, or hung up on it: an instance runs but does not answer.
        NotAnswering,
        // socketPath() does not fit a socket address.
        PathTooLong,
    };
    static Delivery sendCommand(const QStringList& command);
    // The socket's full path (UTF-8), before any cut.
    static QByteArray socketPath();

signals:
    void commandReceived(const QStringList& command);

private slots:
    void accept(int fd);

private:
    int m_fd = -1;
};

InstanceIPC* instanceIPC();

}  // namespace QtUtils
