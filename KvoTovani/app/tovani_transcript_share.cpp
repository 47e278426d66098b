/*
 * Keeps a transcript's byte count in a shared ledger and sheds old lines when asked. Each document
 * change leads to recount(), which may schedule the ledger's settle(); oldest() and giveWay() are
 * the ledger's way back into the transcript.
 */
#include "app/tovani_transcript_share.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tables.h"
#include "model/tovani_limits.h"

#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <vector>

namespace KvoTovani {

TranscriptShare::TranscriptShare(ChatTextWidget* transcript, std::shared_ptr<ByteLedger> ledger)
    : QObject(transcript),
      m_transcript(transcript),
      m_share(std::move(ledger))
{
    // Taken from m_share, since the ledger parameter has been moved from.
    if (ByteLedger* counted = m_share.ledger())
        counted->addYielder(this);
    connect(transcript->document(), &QTextDocument::contentsChange, this, &TranscriptShare::recount);
    recount();
}

TranscriptShare::~TranscriptShare()
{
    if (ByteLedger* counted = m_share.ledger())
        counted->removeYielder(this);
}

qint64 TranscriptShare::bytesOf(qint64 characters, qint64 blocks)
{
    // 40 characters in one block count 40 * 6 + 8192 = 8432 bytes.
    return characters * bytesPerCharacter + blocks * bytesPerBlock;
}

void TranscriptShare::recount()
{
    const QTextDocument* text = m_transcript->document();
    m_share.set(bytesOf(text->characterCount() + m_transcript->tables()->characterCount(), text->blockCount()));
    m_oldest.reset();
    ByteLedger* ledger = m_share.ledger();
    // m_settling lets one pass wait at a time, however many changes arrive before it runs.
    if (!ledger || m_settling || ledger->held() <= protocolLimits().storedBytes)
        return;
    m_settling = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a change made during settle() can schedule another pass.
        m_settling = false;
        if (ByteLedger* counted = m_share.ledger())
            counted->settle();
    });
}

QDateTime TranscriptShare::oldest() const
{
    if (!m_oldest) {
        // Set before the search, so a transcript without lines caches a null time instead of being
        // searched at each call.
        m_oldest = QDateTime();
        for (QTextBlock block = m_transcript->document()->begin(); block.isValid(); block = block.next()) {
            if (const ChatLine* line = chatLineOf(block)) {
                m_oldest = line->time();
                break;
            }
        }
    }
    return *m_oldest;
}

void TranscriptShare::giveWay(qint64 bytes)
{
    // What each line counts at, oldest first; the notice and any block
    // without a line count with the line after them.
    std::vector<qint64> lines;
    qsizetype characters = 0;
    qint64 blocks = 0;
    const ChatTables* tables = m_transcript->tables();
    for (QTextBlock block = m_transcript->document()->begin(); block.isValid(); block = block.next()) {
        characters += block.length() + tables->characterCountIn(block);
        ++blocks;
        if (!chatLineOf(block))
            continue;
        lines.push_back(bytesOf(characters, blocks));
        characters = 0;
        blocks = 0;
    }
    // With lines of 8438 bytes, seven make 59066 and an eighth would make 67504, over 65536, so
    // kept is 7.
    std::size_t kept = 0;
    for (qint64 newest = 0; kept < lines.size(); ++kept) {
        newest += lines[lines.size() - 1 - kept];
        if (newest > keptBytes)
            break;
    }
    // With ten such lines and 20000 bytes asked, three leave (25314 bytes) and the seven kept
    // remain.
    qsizetype leaving = 0;
    for (qint64 left = 0; left < bytes && std::size_t(leaving) + kept < lines.size(); ++leaving)
        left += lines[leaving];
    if (leaving > 0)
        m_transcript->giveWay(leaving);
}

}  // namespace KvoTovani
