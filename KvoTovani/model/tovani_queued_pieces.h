// KvoTovani::QueuedPieces: the outside text one connection has waiting in
// the layout gate (tovani_layout_gate.h): pieces submitted and not yet
// handed back. It counts in the connection's ByteLedger with everything
// else the connection keeps: a piece's bytes from its submission until it
// is handed back or dropped (hold()'s handle travels with the piece's
// callback and goes with it).
//
// Past its share, ProtocolLimits::queuedPieceBytes, the queue is full: the
// registry takes no more of the connection's batches
// (Connections::dispatchPayloads), so the transport's received queue fills
// and it stops reading the connection, the server's sends waiting in its
// TCP window. Once the queue is back within its share, its drained
// callback is called and the batches go on.
//
// Ownership: the connection's model holds it through a shared pointer, and
// so does every handle, which may outlive the model (a piece handed back
// after its connection went). GUI thread only; the drained callback runs
// as a handle lets go, inside the gate's hand-back: it should only ask for
// a later turn. Nothing throws but allocation.
#pragma once

#include "model/tovani_byte_ledger.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

namespace KvoTovani {

class QueuedPieces {
public:
    // One queued piece's count; it lets go when released or destroyed.
    class Piece {
    public:
        Piece(std::shared_ptr<QueuedPieces> queue, qint64 bytes);
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;
        ~Piece() { release(); }

        void release();

    private:
        std::shared_ptr<QueuedPieces> m_queue;
        LedgerShare m_share;
        qint64 m_bytes = 0;
    };

    explicit QueuedPieces(std::shared_ptr<ByteLedger> ledger) : m_ledger(std::move(ledger)) {}
    QueuedPieces(const QueuedPieces&) = delete;
    QueuedPieces& operator=(const QueuedPieces&) = delete;

    // What a piece of `html` holds while it waits: its text and its record
    // in the gate.
    static qint64 bytesOf(const QString& html);
    // Counts a piece of `html` in `queue` until the handle lets go.
    static std::shared_ptr<Piece> hold(const std::shared_ptr<QueuedPieces>& queue, const QString& html);

    qint64 bytes() const { return m_bytes; }
    qsizetype pieces() const { return m_pieces; }
    bool full() const;
    void setDrained(std::function<void()> drained) { m_drained = std::move(drained); }

private:
    void let(qint64 bytes);

    const std::shared_ptr<ByteLedger> m_ledger;
    qint64 m_bytes = 0;
    qsizetype m_pieces = 0;
    std::function<void()> m_drained;
};

}  // namespace KvoTovani
