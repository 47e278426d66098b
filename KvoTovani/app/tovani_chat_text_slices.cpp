#include "app/tovani_chat_text_slices.h"

#include "app/tovani_chat_text_request.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_layout_gate.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <utility>

namespace KvoTovani {

ChatTextSlices::ChatTextSlices(QObject* parent) : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &ChatTextSlices::slice);
}

ChatTextSlices::~ChatTextSlices()
{
    clear();
}

void ChatTextSlices::add(const QString& chat, QList<Record> lines, ChatTextRequest* relay)
{
    drop(chat);
    Reply reply{chat, std::move(lines), {}, relay};
    reply.plain.reserve(reply.lines.size());
    if (relay)
        relay->holdPastRequest();
    m_replies.push_back(std::move(reply));
    // Replies ahead of it keep their turn.
    if (m_replies.size() == 1)
        slice();
}

void ChatTextSlices::drop(const QString& chat)
{
    const auto found =
        std::find_if(m_replies.begin(), m_replies.end(), [&chat](const Reply& reply) { return reply.chat == chat; });
    if (found == m_replies.end())
        return;
    release(*found);
    m_replies.erase(found);
    if (m_replies.empty())
        m_next.stop();
}

void ChatTextSlices::clear()
{
    for (Reply& reply : m_replies)
        release(reply);
    m_replies.clear();
    m_next.stop();
}

bool ChatTextSlices::waiting(const QString& chat) const
{
    return std::any_of(m_replies.cbegin(), m_replies.cend(),
                       [&chat](const Reply& reply) { return reply.chat == chat; });
}

void ChatTextSlices::slice()
{
    QElapsedTimer spent;
    spent.start();
    qsizetype units = 0;
    const QString lineTextKey = QStringLiteral("text");
    bool handled = false;
    while (!m_replies.empty()) {
        Reply& reply = m_replies.front();
        // A reply whose lines are all handled is handed over whatever the
        // slice has spent: a busy machine never keeps a small reply waiting.
        if (reply.plain.size() == reply.lines.size()) {
            Reply done = std::move(reply);
            m_replies.pop_front();
            emit ready(done.chat, done.lines, done.plain);
            release(done);
            continue;
        }
        if (handled && (units >= sliceUnits || (units >= sliceFloor && spent.hasExpired(sliceTime.count()))))
            break;
        handled = true;
        Record& line = reply.lines[reply.plain.size()];
        const auto text = line.find(lineTextKey);
        if (text == line.end()) {
            reply.plain << QString();
            continue;
        }
        units += text->size();
        // Bounded once on arrival, so the search and the details pane,
        // which read the cached lines on every rebuild, never log them
        // again. Bounding is idempotent: the plain text is read from the
        // bounded line as a chat line made of it would read it.
        *text = htmlWithinBounds(*text, "Stored chat line");
        // A long line is read without a document: Qt's import of it alone
        // may take a tall line's layout time, on this thread.
        reply.plain << (text->size() > plainImportLength ? htmlPlainText(chatLineExtractHtml(*text))
                                                         : chatLineExtractPlain(*text));
    }
    if (!m_replies.empty())
        m_next.start();
}

void ChatTextSlices::release(Reply& reply)
{
    if (reply.relay)
        reply.relay->deleteLater();
    reply.relay = nullptr;
}

}  // namespace KvoTovani
