/*
 * Reads standard input when the event loop reports it readable and cuts it into lines. Bytes
 * gather in m_pending until a line end arrives, and m_dropping marks that the rest of an overlong
 * line is still to be skipped.
 */
#include "probe_input.h"

#include <QtCore/QDebug>

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace TovaniProbe {

namespace {

constexpr qsizetype maxLine = 16 * 1024 * 1024;

}  // namespace

InputReader::InputReader(LineHandler onLine, EndHandler onEnd)
    : m_onLine(std::move(onLine)),
      m_onEnd(std::move(onEnd)),
      m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &InputReader::readAvailable);
}

void InputReader::readAvailable()
{
    char buffer[65536];
    // One read per activation, since a second could block the event loop; the notifier fires again
    // while input remains.
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        finish();
        return;
    }
    m_pending.append(buffer, count);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // This piece is the tail of a dropped line, so it is discarded and normal delivery resumes
        // with the next one.
        if (m_dropping)
            m_dropping = false;
        else
            m_onLine(line);
    }
    if (m_pending.size() > maxLine) {
        qDebug() << "Input line over" << maxLine << "bytes dropped";
        m_pending.clear();
        m_dropping = true;
    }
}

void InputReader::finish()
{
    // At end of input the descriptor stays readable, so the notifier would otherwise keep firing
    // and call m_onEnd again.
    m_notifier.setEnabled(false);
    if (!m_pending.isEmpty() && !m_dropping)
        m_onLine(std::exchange(m_pending, QByteArray()));
    m_onEnd();
}

}  // namespace TovaniProbe
