#include "app/tovani_chat_line.h"

#include "app/tovani_chat_tables.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"

#include <QtCore/QList>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>

namespace KvoTovani {

namespace {

// The characters where Qt's documents begin and end a frame (a table).
constexpr char16_t frameStart = 0xfdd0;
constexpr char16_t frameEnd = 0xfdd1;

qreal hangingIndent(const QFont& font)
{
    // Whole pixels: text and tables at a fraction of one would be drawn
    // otherwise than the same at the margin.
    return std::round(QFontMetricsF(font).horizontalAdvance(QStringLiteral("MM")));
}

qreal hangingIndent(const QTextDocument& document)
{
    return hangingIndent(document.defaultFont());
}

// A line's HTML may break its text anywhere (paragraphs, line breaks, a
// long text that wraps, a negative margin or indent of its own), and what
// follows a break would begin at the left margin like a line of its own:
// a visitor could type a line that seems to come from someone else. So
// every block of a line hangs: its first row begins at the left, where the
// server puts the writer's name and time, and every other row, of that
// block or the next ones, begins an indent further right. Blocks in tables
// the view keeps as frames are left to moveFrames; the positions of those
// tables are returned. Runs inside the edit block that appended the line,
// where the document's frames are not known yet: the character before a
// block says where one begins or ends.
QList<int> hangContinuations(QTextDocument& document, QTextBlock block)
{
    const qreal indent = hangingIndent(document);
    QList<int> frames;
    int depth = 0;
    bool first = true;
    QTextCursor cursor(&document);
    for (; block.isValid(); block = block.next()) {
        const QChar before = block.position() > 0 ? document.characterAt(block.position() - 1) : QChar();
        // A table the line begins with stands where its first row would.
        if (before == QChar(frameStart) && depth++ == 0 && !first)
            frames << block.position();
        else if (before == QChar(frameEnd) && --depth == 0)
            first = false;
        if (depth > 0)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setLeftMargin(std::max<qreal>(0, format.leftMargin()) + indent);
        format.setTextIndent(first ? -indent : std::max<qreal>(0, format.textIndent()));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
        // An empty block shows no row: the first row may be the next one's.
        if (block.length() > 1)
            first = false;
    }
    return frames;
}

// Moves the tables (frames) at the positions right as a whole.
void moveFrames(QTextDocument& document, const QList<int>& positions)
{
    const QTextFrame* root = document.rootFrame();
    for (const int position : positions) {
        QTextFrame* frame = QTextCursor(document.findBlock(position)).currentFrame();
        while (frame && frame->parentFrame() && frame->parentFrame() != root)
            frame = frame->parentFrame();
        if (!frame || frame == root)
            continue;
        QTextFrameFormat format = frame->frameFormat();
        format.setLeftMargin(std::max<qreal>(0, format.leftMargin()) + hangingIndent(document));
        frame->setFrameFormat(format);
    }
}

}  // namespace

ChatLine::ChatLine(QDateTime time, QString html, QTextEdit* view, LineHtml kind)
{
    init(std::move(time), std::move(html), view, kind);
}

ChatLine::ChatLine(const QMap<QString, QString>& record, QTextEdit* view, LineHtml kind)
{
    init(chatLineRecordTime(record), record.value(QStringLiteral("text")), view, kind);
}

void ChatLine::init(QDateTime time, QString html, QTextEdit* view, LineHtml kind)
{
    m_appended = false;
    m_time = std::move(time);
    m_html = kind == LineHtml::WithinBounds ? std::move(html) : htmlWithinBounds(html, "Chat line");
    if (!view)
        return;
    QTextDocument* document = view->document();
    QScrollBar* bar = view->verticalScrollBar();
    const bool atBottom = view->isReadOnly() ? bar->value() >= bar->maximum() : view->textCursor().atEnd();
    // The line's first block: an empty document's block holds it.
    const int firstBlock = document->isEmpty() ? 0 : document->blockCount();
    // One change of the document: its blocks are laid out once, hanging.
    QTextCursor edit(document);
    edit.beginEditBlock();
    // A view that shows tables as objects appends through them.
    if (auto* tables = view->findChild<ChatTables*>(QString(), Qt::FindDirectChildrenOnly))
        tables->append(render());
    else
        appendLineHtml(view, render());
    const QList<int> frames = hangContinuations(*document, document->findBlockByNumber(firstBlock));
    edit.endEditBlock();
    moveFrames(*document, frames);
    // Laid out now: the view that showed the end shows it again.
    if (atBottom)
        bar->setValue(bar->maximum());
    // The line is the last block of a transcript that holds something; a
    // cursor moved there would find its x, analysing the whole block again.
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

LayoutWidths chatLineWidths(const QFont& font)
{
    // Narrower than any pane the window's layout leaves a chat.
    constexpr qreal narrowest = 200;
    qreal widest = 1920;
    for (const QScreen* screen : QGuiApplication::screens())
        widest = std::max<qreal>(widest, screen->availableGeometry().width());
    const qreal indent = hangingIndent(font);
    return {font, std::max<qreal>(narrowest - indent, 40), widest - indent};
}

}  // namespace KvoTovani
