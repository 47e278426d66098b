// One accepted connection of the single-instance listener, read to its end
// without blocking the GUI thread. Internal to the channel.
//
// The reader owns the connected descriptor and closes it when done. It reads
// whatever is there each time its notifier fires, ends at the peer's end of
// stream and emits received() with the decoded list (the empty list, after a
// warning, when the bytes do not decode). A read error, more than
// InstanceReader::max_bytes, or no end of stream within the time-out drops
// the connection with a warning and emits nothing. Either way the reader then
// deletes itself later. GUI thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace QtUtils {

class InstanceReader : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype max_bytes = 64 * 1024;
    static constexpr std::chrono::milliseconds time_limit{5000};

    InstanceReader(int fd, QObject* parent);
    ~InstanceReader() override;
    InstanceReader(const InstanceReader&) = delete;
    InstanceReader& operator=(const InstanceReader&) = delete;

signals:
    void received(const QStringList& command);

private slots:
    void readable();
    void timedOut();

private:
    void finish();

    int m_fd;
    QByteArray m_bytes;
    QSocketNotifier m_notifier;
    QTimer m_timer;
};

}  // namespace QtUtils
