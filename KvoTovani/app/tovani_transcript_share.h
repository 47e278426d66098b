// KvoTovani::TranscriptShare: a chat transcript's part of its connection's
// ByteLedger. It counts what the transcript's document holds at each change
// of it (bytesOf: its characters, its tables' and its blocks, as the heap
// measured them), and when the ledger is past its budget it has the
// connection's transcripts give way, the one whose oldest line is oldest
// first (ChatTextWidget::giveWay): their lines leave before any record of the
// server is refused, and the chat's history on the server still has them.
// A transcript gives way in the unit it is counted in: its oldest lines,
// each at what its characters and blocks count, until about the bytes
// asked have left; its newest lines within keptBytes never leave, so a
// chat past its connection's budget still shows what was said last.
//
// Giving way waits for the event loop: a document is not changed while it
// tells of a change.
//
// Ownership: a child of its transcript; it leaves the ledger when destroyed.
// GUI thread only; nothing throws but allocation.
#pragma once

#include "model/tovani_byte_ledger.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <memory>
#include <optional>

namespace KvoTovani {

class ChatTextWidget;

class TranscriptShare : public QObject, public ByteLedger::Yielder {
    Q_OBJECT

public:
    // The heap a transcript holds per character (its text, its layout, the
    // line's own copy of its HTML) and per block (a block's layout and
    // formats, a line's object), measured on laid-out lines in
    // bench/bench_chat_pane.cpp (bm_transcript_heap: 5.4-5.6 and some 8,540
    // bytes for a block of a forty-character line; bench/compare holds both
    // figures within a quarter of these). A transcript never shown holds
    // far less per block (no layout), but Qt keeps a layout once made.
    static constexpr qint64 bytesPerCharacter = 6;
    static constexpr qint64 bytesPerBlock = 8192;
    // The newest lines that stay when the transcript gives way: a pane's
    // worth of ordinary lines. A single line past it may leave.
    static constexpr qint64 keptBytes = 64 * 1024;

    // Counts `transcript` in `ledger`; a null ledger counts nowhere.
    TranscriptShare(ChatTextWidget* transcript, std::shared_ptr<ByteLedger> ledger);
    ~TranscriptShare();

    static qint64 bytesOf(qint64 characters, qint64 blocks);
    qint64 bytes() const { return m_share.bytes(); }

    QDateTime oldest() const override;
    void giveWay(qint64 bytes) override;

private:
    void recount();

    ChatTextWidget* m_transcript;
    LedgerShare m_share;
    // When the oldest line came, found again after a change.
    mutable std::optional<QDateTime> m_oldest;
    bool m_settling = false;
};

}  // namespace KvoTovani
