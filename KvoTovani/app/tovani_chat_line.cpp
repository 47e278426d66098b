#include "app/tovani_chat_line.h"

#include "app/tovani_chat_tables.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

namespace KvoTovani {

ChatLine::ChatLine(QDateTime time, QString html, QTextEdit* view)
{
    init(std::move(time), std::move(html), view);
}

ChatLine::ChatLine(const QMap<QString, QString>& record, QTextEdit* view)
{
    init(chatLineRecordTime(record), record.value(QStringLiteral("text")), view);
}

void ChatLine::init(QDateTime time, QString html, QTextEdit* view)
{
    m_appended = false;
    m_time = std::move(time);
    m_html = htmlWithinBounds(html, "Chat line");
    if (!view)
        return;
    // A view that shows tables as objects appends through them.
    if (auto* tables = view->findChild<ChatTables*>(QString(), Qt::FindDirectChildrenOnly))
        tables->append(render());
    else
        appendLineHtml(view, render());
    // The line is the last block of a transcript that holds something; a
    // cursor moved there would find its x, analysing the whole block again.
    const QTextDocument* document = view->document();
    if (document->characterCount() > 1) {
        QTextBlock block = document->lastBlock();
        if (block.isValid()) {
            block.setUserData(this);
            m_appended = true;
        }
    }
}

QString ChatLine::render() const
{
    return chatLineRender(m_html, m_time);
}

QString ChatLine::extractHtml() const
{
    return chatLineExtractHtml(m_html);
}

QString ChatLine::extractPlain() const
{
    return chatLineExtractPlain(m_html);
}

QString ChatLine::extractCanned() const
{
    return chatLineExtractCanned(m_html);
}

bool ChatLine::appendOk() const
{
    return m_appended;
}

ChatLine* chatLineOf(const QTextBlock& block)
{
    if (!block.isValid())
        return nullptr;
    return qobject_cast<ChatLine*>(dynamic_cast<QObject*>(block.userData()));
}

}  // namespace KvoTovani
