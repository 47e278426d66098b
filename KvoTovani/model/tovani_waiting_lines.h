// KvoTovani::WaitingLines: the chat lines (and typing notices) one
// connection has waiting in the layout gate (tovani_layout_gate.h):
// submitted and not yet handed back. They count in the connection's
// ByteLedger with everything else the connection keeps: a line's bytes from
// its submission until it is handed back or dropped (hold()'s handle
// travels with the line's callback and goes with it).
//
// Each chat has a share of the queue, ProtocolLimits::waitingChatBytes,
// and none once the queue is half full: past it (overShare), the chat's
// further long lines show in their plainest form at once
// (ChatsWidget::chatLine), so no chat's lines, nor those of many chats
// together, fill the queue with lines that wait long for the workers,
// which would hold every other chat of the connection. A chat whose lines waiting would fill a document on
// their own (fillADocument) has the line before them left out unseen
// (ChatsWidget::chatLine): the transcript would drop it as they came. A
// chat's count is forgotten once nothing of it waits.
//
// Past its share, ProtocolLimits::waitingLineBytes, the queue is full: the
// registry takes no more of the connection's batches
// (Connections::dispatchPayloads), so the transport's received queue fills
// and it stops reading the connection, the server's sends waiting in its
// TCP window. Once the queue is back within its share, its drained
// callback is called and the batches go on.
//
// Ownership: the connection's model holds it through a shared pointer, and
// so does every handle, which may outlive the model (a line handed back
// after its connection went). GUI thread only; the drained callback runs
// as a handle lets go, inside the gate's hand-back: it should only ask for
// a later turn. Nothing throws but allocation.
#pragma once

#include "model/tovani_byte_ledger.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

namespace KvoTovani {

class WaitingLines {
public:
    // What one chat has waiting.
    struct Chat {
        qint64 bytes = 0;
        // Its chat lines (not its typing notices), and at least as many
        // characters as a document shows of them.
        qsizetype lines = 0;
        qsizetype characters = 0;
    };

    // One waiting line's count; it lets go when released or destroyed.
    class Line {
    public:
        Line(std::shared_ptr<WaitingLines> queue, QString chat, qint64 bytes, const Chat& counted);
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;
        ~Line() { release(); }

        void release();

    private:
        std::shared_ptr<WaitingLines> m_queue;
        LedgerShare m_share;
        QString m_chat;
        Chat m_counted;
    };

    explicit WaitingLines(std::shared_ptr<ByteLedger> ledger) : m_ledger(std::move(ledger)) {}
    WaitingLines(const WaitingLines&) = delete;
    WaitingLines& operator=(const WaitingLines&) = delete;

    // What a line of `html` holds while it waits: its text and its record
    // in the gate.
    static qint64 bytesOf(const QString& html);
    // Counts a chat line of `html` of `chat` in `queue` until the handle
    // lets go.
    static std::shared_ptr<Line> hold(const std::shared_ptr<WaitingLines>& queue, const QString& chat,
                                      const QString& html);
    // The same for a typing notice's text, which no document holds.
    static std::shared_ptr<Line> holdNotice(const std::shared_ptr<WaitingLines>& queue, const QString& chat,
                                            const QString& text);

    qint64 bytes() const { return m_bytes; }
    qsizetype lines() const { return m_lines; }
    bool full() const;
    // What the chat has waiting, and whether that is past its share (or the
    // queue past half of its bound).
    Chat chat(const QString& chat) const { return m_chats.value(chat); }
    bool overShare(const QString& chat) const;
    // Whether the chat's lines waiting would fill a document of chat lines
    // (chatDocumentLimits()) on their own: a line before them would leave
    // the document as soon as they came.
    bool fillADocument(const QString& chat) const;
    // The chats with lines waiting.
    qsizetype chats() const { return m_chats.size(); }
    void setDrained(std::function<void()> drained) { m_drained = std::move(drained); }

private:
    void lineLeft(const QString& chat, const Chat& counted);

    const std::shared_ptr<ByteLedger> m_ledger;
    qint64 m_bytes = 0;
    qsizetype m_lines = 0;
    QHash<QString, Chat> m_chats;
    std::function<void()> m_drained;
};

}  // namespace KvoTovani
