#include "model/tovani_waiting_lines.h"

#include "model/tovani_document_budget.h"
#include "model/tovani_limits.h"

#include <QtCore/QChar>
#include <QtCore/QStringView>

#include <utility>

namespace KvoTovani {

namespace {

// The gate's record of a line beside its text: its key, the view's font
// and widths, the callback and what it captured.
constexpr qint64 lineRecordBytes = 512;

// At most as many characters as a document shows of the HTML: those
// outside its tags, an entity one, a marker or a line break none.
qsizetype shownCharactersAtMost(QStringView html)
{
    qsizetype characters = 0;
    bool inTag = false;
    bool inEntity = false;
    for (const QChar c : html) {
        if (inTag) {
            inTag = c != QLatin1Char('>');
        } else if (c == QLatin1Char('<')) {
            inTag = true;
            inEntity = false;
        } else if (inEntity) {
            inEntity = c != QLatin1Char(';') && c != QLatin1Char(' ');
        } else {
            ++characters;
            inEntity = c == QLatin1Char('&');
        }
    }
    return characters;
}

}  // namespace

WaitingLines::Line::Line(std::shared_ptr<WaitingLines> queue, QString chat, qint64 bytes, const Chat& counted)
    : m_queue(std::move(queue)),
      m_share(m_queue->m_ledger),
      m_chat(std::move(chat)),
      m_counted(counted)
{
    m_counted.bytes = bytes;
    m_share.set(bytes);
    m_queue->m_bytes += bytes;
    Chat& waiting = m_queue->m_chats[m_chat];
    waiting.bytes += bytes;
    waiting.lines += m_counted.lines;
    waiting.characters += m_counted.characters;
    ++m_queue->m_lines;
}

void WaitingLines::Line::release()
{
    if (!m_queue)
        return;
    m_share.set(0);
    std::exchange(m_queue, nullptr)->lineLeft(m_chat, m_counted);
}

qint64 WaitingLines::bytesOf(const QString& html)
{
    return storedBytes(html) + lineRecordBytes;
}

std::shared_ptr<WaitingLines::Line> WaitingLines::hold(const std::shared_ptr<WaitingLines>& queue,
                                                       const QString& chat, const QString& html)
{
    return std::make_shared<Line>(queue, chat, bytesOf(html), Chat{0, 1, shownCharactersAtMost(html)});
}

std::shared_ptr<WaitingLines::Line> WaitingLines::holdNotice(const std::shared_ptr<WaitingLines>& queue,
                                                             const QString& chat, const QString& text)
{
    return std::make_shared<Line>(queue, chat, bytesOf(text), Chat());
}

bool WaitingLines::full() const
{
    return m_bytes >= protocolLimits().waitingLineBytes;
}

bool WaitingLines::overShare(const QString& chat) const
{
    // Past half the queue, every chat is past its share: the chats that
    // each have their share waiting never fill the queue together.
    return m_chats.value(chat).bytes >= protocolLimits().waitingChatBytes ||
        2 * m_bytes >= protocolLimits().waitingLineBytes;
}

bool WaitingLines::fillADocument(const QString& chat) const
{
    const Chat waiting = m_chats.value(chat);
    const DocumentLimits limits = chatDocumentLimits();
    return waiting.lines >= limits.maxBlocks || waiting.characters >= limits.maxCharacters;
}

void WaitingLines::lineLeft(const QString& chat, const Chat& counted)
{
    const bool wasFull = full();
    m_bytes -= counted.bytes;
    --m_lines;
    const auto waiting = m_chats.find(chat);
    if (waiting != m_chats.end()) {
        waiting->bytes -= counted.bytes;
        waiting->lines -= counted.lines;
        waiting->characters -= counted.characters;
        if (waiting->bytes <= 0)
            m_chats.erase(waiting);
    }
    if (wasFull && !full() && m_drained)
        m_drained();
}

}  // namespace KvoTovani
