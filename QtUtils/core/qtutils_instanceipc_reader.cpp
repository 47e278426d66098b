/*
 * Collects the bytes of one connection until the peer closes its end, then hands the decoded list
 * on as a signal. The socket notifier drives readable(), while a single-shot timer bounds the
 * whole exchange rather than one read. Both paths end in finish(), which silences notifier and
 * timer at once because the deletion itself is deferred.
 */
#include "core/qtutils_instanceipc_reader.h"

#include "core/qtutils_instanceipc_wire.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace QtUtils {

namespace {

constexpr qsizetype chunk = 8192;

}  // namespace

InstanceReader::InstanceReader(int fd, QObject* parent)
    : QObject(parent),
      m_fd(fd),
      m_notifier(fd, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &InstanceReader::readable);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InstanceReader::timedOut);
    m_timer.start(time_limit);
}

InstanceReader::~InstanceReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void InstanceReader::readable()
{
    for (;;) {
        const qsizetype before = m_bytes.size();
        // Grows by a full chunk, then cuts back to what arrived: with 100 bytes held and 20 read,
        // the size goes 100, 8292, 120. A failed read (-1) restores the old size.
        m_bytes.resize(before + chunk);
        const ssize_t n = ::read(m_fd, m_bytes.data() + before, size_t(chunk));
        m_bytes.resize(before + std::max<qsizetype>(n, 0));
        if (n > 0) {
            if (m_bytes.size() > max_bytes) {
                qWarning() << "IPC message longer than" << max_bytes << "bytes dropped";
                finish();
                return;
            }
            continue;
        }
        if (n == 0) {
            const std::optional<QStringList> command = decodeInstanceMessage(m_bytes);
            if (!command)
                qWarning() << "IPC message of" << m_bytes.size() << "bytes is no string list; taken as empty";
            // Comes before the signal, so a slot that runs an event loop cannot cause another
            // readable() or timedOut().
            finish();
            emit received(command.value_or(QStringList()));
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            qWarning() << "IPC read error:" << std::strerror(errno);
            finish();
        }
        return;
    }
}

void InstanceReader::timedOut()
{
    qWarning() << "IPC client sent no complete message within" << time_limit.count() << "ms; dropped";
    finish();
}

void InstanceReader::finish()
{
    m_notifier.setEnabled(false);
    m_timer.stop();
    ::close(m_fd);
    // Tells the destructor that the descriptor is already closed; its number may be in use
    // elsewhere by then.
    m_fd = -1;
    deleteLater();
}

}  // namespace QtUtils
