// The single-instance channel: a second start of the program hands its
// command line to the running instance and ends.
//
// QtUtils::InstanceIPC listens on a Unix-domain stream socket named
// ".<application name>.InstanceIPC" in $XDG_RUNTIME_DIR, else in the user's
// home directory (socketPath()). The socket file is made 0600; a stale socket
// file left by a crashed instance is replaced, anything else at that path is
// left alone (the listener then does not start). Addresses hold at most the
// first 108 bytes of the path, no terminating zero at that length; sender and
// listener cut alike, so they meet under a long home directory too.
//
// One message per connection: an encoded QStringList
// (qtutils_instanceipc_wire.h), ended by the sender's end of stream. The
// listener drops a peer of another user (SO_PEERCRED), reads each connection
// without blocking through its own notifier, at most 64 KiB and for at most
// 5 s (over that: dropped with a warning), and emits commandReceived once per
// complete message; a message that does not decode is reported with a warning
// and counts as the empty list.
//
// sendCommand() delivers one message and returns true only when the listener
// read all of it and closed the connection (a listener that hangs up without
// reading makes it false); every step is bounded by a 10 s time-out. It may be
// called from any thread and touches no Qt object.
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

    static bool sendCommand(const QStringList& command);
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
