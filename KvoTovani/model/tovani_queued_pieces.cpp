#include "model/tovani_queued_pieces.h"

#include "model/tovani_limits.h"

#include <utility>

namespace KvoTovani {

namespace {

// The gate's record of a piece beside its text: its key, the view's font
// and widths, the callback and what it captured.
constexpr qint64 pieceRecordBytes = 512;

}  // namespace

QueuedPieces::Piece::Piece(std::shared_ptr<QueuedPieces> queue, qint64 bytes)
    : m_queue(std::move(queue)),
      m_share(m_queue->m_ledger),
      m_bytes(bytes)
{
    m_share.set(bytes);
    m_queue->m_bytes += bytes;
    ++m_queue->m_pieces;
}

void QueuedPieces::Piece::release()
{
    if (!m_queue)
        return;
    m_share.set(0);
    std::exchange(m_queue, nullptr)->let(m_bytes);
}

qint64 QueuedPieces::bytesOf(const QString& html)
{
    return storedBytes(html) + pieceRecordBytes;
}

std::shared_ptr<QueuedPieces::Piece> QueuedPieces::hold(const std::shared_ptr<QueuedPieces>& queue, const QString& html)
{
    return std::make_shared<Piece>(queue, bytesOf(html));
}

bool QueuedPieces::full() const
{
    return m_bytes >= protocolLimits().queuedPieceBytes;
}

void QueuedPieces::let(qint64 bytes)
{
    const bool wasFull = full();
    m_bytes -= bytes;
    --m_pieces;
    if (wasFull && !full() && m_drained)
        m_drained();
}

}  // namespace KvoTovani
