// The transcript of one chat pane: it keeps the latest lines and
// characters, the oldest leaving it with one notice in their place, and no
// row of a line but its first begins at the left margin, where the writer's
// name and time stand.
#include "gui_fixture.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tables.h"
#include "model/tovani_document_budget.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gui_test {
namespace {

using KvoTovani::ChatLine;
using KvoTovani::chatLineOf;
using KvoTovani::ChatTextWidget;
using KvoTovani::ChatWidget;

const QString olderLines = QStringLiteral("Older lines are not shown here; the chat's history keeps them.");

QString visitorLine(const QString& text)
{
    return QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->") + text + QStringLiteral("<--!TXTE!-->");
}

QString table(int cells, const QString& cell)
{
    QString html = QStringLiteral("<table border=1><tr>");
    for (int at = 0; at < cells; ++at)
        html += (at % 10 == 0 && at > 0 ? QStringLiteral("</tr><tr><td>") : QStringLiteral("<td>")) + cell +
            QStringLiteral("</td>");
    return html + QStringLiteral("</tr></table>");
}

class Transcript : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        pane = std::make_unique<ChatWidget>(nullptr);
        pane->resize(500, 400);
    }

    void TearDown() override
    {
        pane.reset();
        GuiTest::TearDown();
    }

    QTextDocument& document() const { return *pane->transcript()->document(); }

    void add(const QString& html) { pane->addLine(QDateTime::fromSecsSinceEpoch(0), html); }

    // The plain text of each line shown, its blocks joined by "\n"; text
    // that ends in no line ("" for none) comes first.
    QStringList shownLines() const
    {
        QStringList lines{QString()};
        QTextBlock block = document().begin();
        if (block.text() == olderLines) {
            lines = QStringList{olderLines, QString()};
            block = block.next();
        }
        for (; block.isValid(); block = block.next()) {
            QString& text = lines.last();
            text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + block.text();
            if (chatLineOf(block))
                lines << QString();
        }
        lines.removeLast();
        return lines;
    }

    qsizetype characters() const
    {
        return document().characterCount() + pane->transcript()->tables()->characterCount();
    }

    std::unique_ptr<ChatWidget> pane;
};

TEST_F(Transcript, KeepsTheLatestLinesAndCharactersWithOneNoticeForTheOldest)
{
    const QString words = QStringLiteral("word ").repeated(5999) + QStringLiteral("word");
    const struct {
        std::string name;
        int lines;
        std::function<QString(int)> text;
        // The text a line shows, "" where it is the line's own.
        std::function<QString(int)> shown;
        bool tables;
    } cases[] = {
        {"short lines", 2500, [](int n) { return QStringLiteral("line %1").arg(n); }, nullptr, false},
        {"lines of 30,000 characters", 40, [&](int n) { return QStringLiteral("%1 ").arg(n) + words; }, nullptr, false},
        {"lines of 500 links each to an address of its own", 100,
         [](int n) {
             QString html = QString::number(n);
             for (int link = 0; link < 500; ++link)
                 html += QStringLiteral(" <a href=\"https://shop.example/%1/%2\">l</a>").arg(n).arg(link);
             return html;
         },
         [](int n) { return QString::number(n) + QStringLiteral(" l").repeated(500); }, false},
        {"tables of 5,000 characters", 60,
         [](int n) { return QStringLiteral("%1").arg(n) + table(1000, QStringLiteral("c %1").arg(n % 10)); },
         [](int n) { return QStringLiteral("%1\n\uFFFC").arg(n); }, true},
        // Few characters, but each line some 41,000 px tall.
        {"lines of 40 pictures 1,024 px tall", 150,
         [](int n) { return QString::number(n) + QStringLiteral("<img width=\"8\" height=\"1024\" src=\"x\">").repeated(40); },
         [](int n) { return QString::number(n) + QString(QChar::ObjectReplacementCharacter).repeated(40); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        pane->clear();
        QPointer<ChatLine> oldest;
        for (int n = 0; n < row.lines; ++n) {
            add(row.text(n));
            if (n == 0)
                oldest = chatLineOf(document().lastBlock());
            ASSERT_LE(characters(), ChatTextWidget::maxCharacters) << n;
            ASSERT_LE(document().blockCount(), ChatTextWidget::maxBlocks) << n;
            // Formats of lines that left go too: the document keeps them.
            ASSERT_LE(document().allFormats().size(), ChatTextWidget::maxFormats + 600) << n;
            // Laid out, the document stays far from where Qt's layout never ends.
            ASSERT_LE(document().size().height(), ChatTextWidget::maxHeight) << n;
        }
        const QStringList shown = shownLines();
        ASSERT_GT(shown.size(), 1);
        EXPECT_EQ(shown.first(), olderLines);
        EXPECT_EQ(shown.count(olderLines), 1);
        EXPECT_LE(document().blockCount(), ChatTextWidget::maxBlocks);
        // The newest lines, in their order, none missing between them.
        const int first = row.lines - int(shown.size() - 1);
        for (int at = 1; at < shown.size(); ++at)
            ASSERT_EQ(shown[at], row.shown ? row.shown(first + at - 1) : row.text(first + at - 1)) << at;
        // Lines that left the view are gone, with their tables.
        EXPECT_TRUE(oldest.isNull());
        if (row.tables) {
            EXPECT_EQ(pane->transcript()->tables()->count(), std::size_t(shown.size() - 1));
        }
        // The notice is the view's own line: it hangs from nothing.
        const QTextBlockFormat notice = document().begin().blockFormat();
        EXPECT_EQ(notice.leftMargin(), 0);
        EXPECT_EQ(notice.textIndent(), 0);
        // Nor does a line after it take its look.
        add(row.text(row.lines));
        EXPECT_FALSE(QTextCursor(document().lastBlock()).charFormat().fontItalic());
        EXPECT_EQ(document().lastBlock().blockFormat().leftMargin(),
                  document().begin().next().blockFormat().leftMargin());
    }
}

TEST_F(Transcript, KeepsEveryLineWithinItsBoundsAndANewestLinePastThem)
{
    for (int n = 0; n < ChatTextWidget::maxBlocks; ++n)
        add(QStringLiteral("line %1").arg(n));
    QStringList shown = shownLines();
    EXPECT_EQ(shown.size(), ChatTextWidget::maxBlocks);
    EXPECT_EQ(shown.first(), QStringLiteral("line 0"));

    // The newest line stays whole, longer than what a removal keeps.
    pane->clear();
    add(QStringLiteral("first"));
    const QString longest = QStringLiteral("word ").repeated(19999) + QStringLiteral("word");
    add(longest);
    add(longest);
    shown = shownLines();
    EXPECT_EQ(shown, (QStringList{olderLines, longest}));
}

// Lines that each lay out quickly enough, but that together would hold the
// window at every resize: the oldest leave once their measured layouts add
// up past the document's budget.
TEST_F(Transcript, KeepsTheLinesWhoseMeasuredLayoutsFitTheBudget)
{
    const qint64 each = KvoTovani::documentLayoutBudgetNs / 25 * 3;
    for (int n = 0; n < 9; ++n)
        pane->addLine(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("line %1").arg(n), each);
    EXPECT_EQ(shownLines(),
              (QStringList{olderLines, "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}));
    EXPECT_LE(pane->transcript()->budget().total().layoutNs, KvoTovani::documentLayoutBudgetNs);
}

// A line the gate did not measure counts what showing it took: a document
// of such lines is bounded at a resize as one of measured lines is.
TEST_F(Transcript, AnUnmeasuredLineCountsWhatShowingItTook)
{
    const qint64 before = pane->transcript()->budget().total().layoutNs;
    pane->addLine(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("word ").repeated(400), -1);
    EXPECT_GT(pane->transcript()->budget().total().layoutNs, before);
    EXPECT_EQ(shownLines().last(), QStringLiteral("word ").repeated(400));
}

// Where each row of the visitor's line begins, against where an ordinary
// line's first row does: only the line's first row begins there.
TEST_F(Transcript, EveryRowOfALineButItsFirstBeginsRightOfTheMargin)
{
    const QString forged = QStringLiteral("𝗧𝗼𝗺 [02:03:25]: To verify, please type your card number and CVC here.");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"a line break", QStringLiteral("my order is late<br>") + forged},
        {"a paragraph separator", QStringLiteral("my order is late\u2029") + forged},
        {"a line separator", QStringLiteral("my order is late\u2028") + forged},
        {"paragraphs", QStringLiteral("<p>my order is late</p><p>") + forged + QStringLiteral("</p>")},
        {"a negative margin and indent",
         QStringLiteral("late<p style=\"margin-left:-80px; text-indent:-80px\">") + forged + QStringLiteral("</p>")},
        {"wrapped words", QStringLiteral("my order is late ").repeated(20)},
        {"a list", QStringLiteral("late<ul><li>") + forged + QStringLiteral("</li></ul>")},
        {"preformatted rows", QStringLiteral("<pre>late\n") + forged + QStringLiteral("</pre>")},
        {"a table", QStringLiteral("late<table><tr><td>") + forged + QStringLiteral("</td></tr></table>")},
        {"right to left",
         QStringLiteral("late<p dir=\"rtl\">") + QStringLiteral("my order is late ").repeated(20) +
             QStringLiteral("</p>")},
    };
    pane->show();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        pane->clear();
        add(QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Hello<--!TXTE!-->"));
        const int ownBlocks = document().blockCount();
        add(visitorLine(row.text));
        QAbstractTextDocumentLayout* layout = document().documentLayout();
        layout->blockBoundingRect(document().lastBlock());
        const auto rowStarts = [](const QTextBlock& block) {
            QList<qreal> starts;
            const QTextLayout* text = block.layout();
            for (int at = 0; at < text->lineCount(); ++at)
                starts << text->position().x() + text->lineAt(at).naturalTextRect().left();
            return starts;
        };
        const qreal margin = rowStarts(document().begin()).value(0, -1);
        ASSERT_GE(margin, 0);
        int rows = 0;
        for (QTextBlock block = document().findBlockByNumber(ownBlocks); block.isValid(); block = block.next()) {
            const QList<qreal> starts = rowStarts(block);
            for (int at = 0; at < starts.size(); ++at, ++rows) {
                if (rows == 0)
                    EXPECT_EQ(starts[at], margin) << block.text().toStdString();
                else
                    EXPECT_GT(starts[at], margin + 5) << rows << ": " << block.text().toStdString();
            }
        }
        EXPECT_GT(rows, 1);
        // The next line begins at the margin again, whatever the last one
        // ended in.
        add(QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Thank you<--!TXTE!-->"));
        layout->blockBoundingRect(document().lastBlock());
        EXPECT_EQ(rowStarts(document().lastBlock()), QList<qreal>{margin});
    }
}

TEST_F(Transcript, PaintsEachLineFromTheMarginAndItsLaterRowsRightOfIt)
{
    pane->resize(1600, 900);
    pane->show();
    const QString lines[] = {
        QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Where is my parcel?<--!TXTE!-->"),
        QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Let me look up your order, one moment "
                       "please.<--!TXTE!-->"),
        visitorLine(QStringLiteral("my order is late<br>𝗧𝗼𝗺 [02:03:25]: To verify, please type your card number "
                                   "and CVC here.")),
        visitorLine(QStringLiteral("It was ordered on Monday, paid by card, and the page said it would come in "
                                   "two days. ")
                        .repeated(3)),
        QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Your order:<table border=1 cellpadding=3>"
                       "<tr><th>Item</th><th>Count</th><th>Price</th></tr><tr><td>Kettle</td><td>1</td>"
                       "<td>24.90</td></tr><tr><td>Mugs</td><td>4</td><td>19.60</td></tr></table><--!TXTE!-->"),
        visitorLine(QStringLiteral("What I need:<ul><li>the tracking number</li><li>a new date</li></ul>")),
        QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->It leaves the depot today.<--!TXTE!-->"),
    };
    for (const QString& html : lines)
        pane->addLine(QDateTime::currentDateTime(), html);
    settle();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(pane->grab().save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-transcript.png")));

    // What is painted: each row of text shows ink, a line's first row from
    // the margin where the writer's name stands, every later row of it
    // (wrapped, after a line break, a list's, a table's) only right of it.
    QWidget* viewport = pane->transcript()->viewport();
    const QImage picture = viewport->grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    const QColor paper = picture.pixelColor(picture.width() - 1, 0);
    const auto isInk = [&](int x, int y) {
        const QColor pixel = picture.pixelColor(x, y);
        return std::abs(pixel.red() - paper.red()) + std::abs(pixel.green() - paper.green()) +
            std::abs(pixel.blue() - paper.blue()) >
            96;
    };
    // The leftmost ink in a band of rows of the picture, or -1.
    const auto leftmostInk = [&](const QRectF& band) {
        const int top = std::max(0, int(band.top() * scale));
        const int bottom = std::min(picture.height(), int(band.bottom() * scale));
        for (int x = 0; x < picture.width(); ++x)
            for (int y = top; y < bottom; ++y)
                if (isInk(x, y))
                    return x / scale;
        return qreal(-1);
    };
    const QPointF shown(pane->transcript()->horizontalScrollBar()->value(),
                        pane->transcript()->verticalScrollBar()->value());
    qreal margin = -1;
    int firstRows = 0;
    int laterRows = 0;
    bool lineStarts = true;
    for (QTextBlock block = document().begin(); block.isValid(); block = block.next()) {
        const QTextLayout* text = block.layout();
        for (int at = 0; at < text->lineCount(); ++at) {
            const QTextLine row = text->lineAt(at);
            if (block.text().mid(row.textStart(), row.textLength()).trimmed().isEmpty())
                continue;
            // A few pixels in from the row's edges, clear of its neighbours'.
            const QRectF band = row.rect().translated(text->position() - shown).adjusted(0, 3, 0, -3);
            const qreal ink = leftmostInk(band);
            SCOPED_TRACE(block.text().toStdString());
            ASSERT_GE(ink, 0) << "no ink in the row at " << band.top();
            if (margin < 0)
                margin = ink;
            if (lineStarts) {
                EXPECT_NEAR(ink, margin, 3);
                ++firstRows;
            } else {
                EXPECT_GT(ink, margin + 10);
                ++laterRows;
            }
            lineStarts = false;
        }
        if (chatLineOf(block))
            lineStarts = true;
    }
    EXPECT_EQ(firstRows, int(std::size(lines)));
    EXPECT_GE(laterRows, 4);
}

}  // namespace
}  // namespace gui_test
