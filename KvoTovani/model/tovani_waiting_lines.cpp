#include "model/tovani_waiting_lines.h"

#include "model/tovani_limits.h"

#include <utility>

namespace KvoTovani {

namespace {

// The gate's record of a line beside its text: its key, the view's font
// and widths, the callback and what it captured.
constexpr qint64 lineRecordBytes = 512;

}  // namespace

WaitingLines::Line::Line(std::shared_ptr<WaitingLines> queue, QString chat, qint64 bytes)
    : m_queue(std::move(queue)),
      m_share(m_queue->m_ledger),
      m_chat(std::move(chat)),
      m_bytes(bytes)
{
    m_share.set(bytes);
    m_queue->m_bytes += bytes;
    m_queue->m_chatBytes[m_chat] += bytes;
    ++m_queue->m_lines;
}

void WaitingLines::Line::release()
{
    if (!m_queue)
        return;
    m_share.set(0);
    std::exchange(m_queue, nullptr)->lineLeft(m_chat, m_bytes);
}

qint64 WaitingLines::bytesOf(const QString& html)
{
    return storedBytes(html) + lineRecordBytes;
}

std::shared_ptr<WaitingLines::Line> WaitingLines::hold(const std::shared_ptr<WaitingLines>& queue, const QString& chat,
                                                       const QString& html)
{
    return std::make_shared<Line>(queue, chat, bytesOf(html));
}

bool WaitingLines::full() const
{
    return m_bytes >= protocolLimits().waitingLineBytes;
}

bool WaitingLines::overShare(const QString& chat) const
{
    return chatBytes(chat) >= protocolLimits().waitingChatBytes;
}

void WaitingLines::lineLeft(const QString& chat, qint64 bytes)
{
    const bool wasFull = full();
    m_bytes -= bytes;
    --m_lines;
    const auto chatBytes = m_chatBytes.find(chat);
    if (chatBytes != m_chatBytes.end() && (*chatBytes -= bytes) <= 0)
        m_chatBytes.erase(chatBytes);
    if (wasFull && !full() && m_drained)
        m_drained();
}

}  // namespace KvoTovani
