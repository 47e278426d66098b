// A chat line in a text view: the line attaches itself to the last block of
// what it appended and dies with the document.
#include "app/tovani_chat_line.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

namespace {

using KvoTovani::ChatLine;
using KvoTovani::chatLineOf;

// The first line spans two blocks and the second fills one, so asking every block in turn shows
// which of them leads back to a line.
TEST(ChatLineView, FoundOnlyFromTheLastBlockOfItsHtml)
{
    QTextEdit view;
    auto* first = new ChatLine(QDateTime::fromSecsSinceEpoch(0), QStringLiteral("<p>a</p><p>b</p>"), &view);
    // Built from a record: "sent" holds seconds since the epoch, so 60 becomes 00:01:00 where the
    // text has its timestamp marker.
    auto* second = new ChatLine({{QStringLiteral("sent"), QStringLiteral("60")},
                                 {QStringLiteral("text"), QStringLiteral("<--!TIMESTAMP!--> c")}},
                                &view);
    ASSERT_TRUE(first->appendOk());
    ASSERT_TRUE(second->appendOk());
    QStringList blocks;
    QList<ChatLine*> lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        blocks << block.text();
        lines << chatLineOf(block);
    }
    EXPECT_EQ(blocks, (QStringList{"a", "b", "1 Jan 1970 00:01:00 c"}));
    // Block "a" came from the first line too but gives null, because only "b", the last block of
    // that line, carries it.
    EXPECT_EQ(lines, (QList<ChatLine*>{nullptr, first, second}));
    EXPECT_EQ(second->time().toSecsSinceEpoch(), 60);
}

TEST(ChatLineView, AttachedLinesDieWithTheDocumentFreeOnesStayTheCreators)
{
    QTextEdit view;
    // The document's block owns the attached line as its user data, so the case must not delete
    // it. The guarded pointer lets it see the deletion.
    QPointer<ChatLine> attached = new ChatLine(QDateTime::currentDateTime(), QStringLiteral("x"), &view);
    // Without a view there is no block to own the line, so it can live on the stack. The text
    // between its markers can still be read.
    ChatLine free(QDateTime::currentDateTime(), QStringLiteral("<--!TXTS!-->y<--!TXTE!-->"), nullptr);
    EXPECT_FALSE(free.appendOk());
    EXPECT_EQ(free.extractPlain(), QStringLiteral("y"));
    EXPECT_EQ(view.document()->blockCount(), 1);
    // A block of another kind of user data carries no line.
    view.append(QStringLiteral("other"));
    // The block takes ownership of this object. chatLineOf has to tell it from a chat line by its
    // type, as a blind cast would return a wrong pointer.
    view.document()->lastBlock().setUserData(new QTextBlockUserData);
    EXPECT_EQ(chatLineOf(view.document()->lastBlock()), nullptr);
    // Clearing removes every block, and each block deletes its user data, which ends the attached
    // line.
    view.clear();
    EXPECT_TRUE(attached.isNull());
}

// A line is HTML whatever it begins with; a line Qt would take for HTML
// anyway is built as before, but for the margins its blocks hang by.
TEST(ChatLineView, ReadAsHtmlWhateverItBeginsWith)
{
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        {"<--!TXTS!-->Hello, a <b>parcel</b><--!TXTE!-->", "Hello, a parcel"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"<--!TIMESTAMP!--> a&nbsp;b", "1 Jan 1970 00:00:00 a b"},
        {"<b>Vic</b>: x &lt; y", "Vic: x < y"},
        {"<p>a</p><p>b</p>", "a\nb"},
        {"<table><tr><td>c</td></tr></table>", "\nc\n"},
    };
    // Each line goes after an existing one, so the expected text also shows that it starts a block
    // of its own. The no-break space of &nbsp; comes out of toPlainText as an ordinary blank.
    for (const auto& line : cases) {
        SCOPED_TRACE(line.html);
        QTextEdit view;
        view.append(QStringLiteral("before"));
        new ChatLine(QDateTime::fromSecsSinceEpoch(0), QString::fromUtf8(line.html), &view);
        EXPECT_EQ(view.toPlainText(), QStringLiteral("before\n") + QString::fromUtf8(line.shown));
        // Only a text that Qt itself takes for HTML can be compared with QTextEdit::append.
        // "<b>Vic</b>..." qualifies; "Tom &amp; Jerry" holds no tag and would be appended as plain
        // text.
        if (Qt::mightBeRichText(QString::fromUtf8(line.html))) {
            QTextEdit qtAppend;
            qtAppend.append(QStringLiteral("before"));
            qtAppend.append(KvoTovani::chatLineRender(KvoTovani::htmlWithinBounds(QString::fromUtf8(line.html), "test"),
                                                      QDateTime::fromSecsSinceEpoch(0)));
            // The two properties that make a block hang are cut from both documents, so everything
            // else in the HTML must be equal.
            const QRegularExpression hanging(QStringLiteral("margin-left:[-0-9.]+px;|text-indent:[-0-9.]+px;"));
            EXPECT_EQ(view.toHtml().remove(hanging), qtAppend.toHtml().remove(hanging));
        }
    }
}

}  // namespace
