// Tables of a transcript's lines shown as objects: checked against the same
// lines in a view that keeps them as the toolkit's own tables (where the
// reader sees the same text at the same place), for drawing, links, copying,
// images that must not load, freeing and resizing.
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tables.h"

#include "support/scratch_dir.h"

#include "widgets/qtutils_textwidget.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

using KvoTovani::ChatLine;

const QDateTime noon(QDate(2026, 1, 1), QTime(12, 0));

// The chat view with its link hook recorded instead of opened.
class ChatView : public KvoTovani::ChatTextWidget {
public:
    ChatView() : ChatTextWidget(nullptr) {}
    QList<QUrl> links;

protected:
    void handleLink(const QUrl& url) override { links << url; }
};

// The same lines in the chat view and in a view with the toolkit's tables.
struct Views {
    explicit Views(const QStringList& lines, QSize size = QSize(420, 320))
    {
        for (QTextEdit* view : {static_cast<QTextEdit*>(&chat), static_cast<QTextEdit*>(&frames)}) {
            view->resize(size);
            for (const QString& html : lines)
                new ChatLine(noon, html, view);
            view->verticalScrollBar()->setValue(0);
            view->show();
        }
        QApplication::processEvents();
    }

    ChatView chat;
    QtUtils::TextWidget frames{nullptr};
};

// Where the reader sees `text` (viewport coordinates of its middle), in
// the view that keeps its tables.
QPoint pointOf(const QTextEdit& view, const QString& text)
{
    const QTextCursor found = view.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor start = found;
    start.setPosition(found.selectionStart());
    QTextCursor end = found;
    end.setPosition(found.selectionEnd());
    const QRect first = view.cursorRect(start);
    const QRect last = view.cursorRect(end);
    return QPoint((first.left() + last.left()) / 2, first.center().y());
}

int pixelsLike(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    }
    return count;
}

const QString orderTable = QStringLiteral(
    "<b>Tom</b>: <table border=\"1\" cellpadding=\"4\"><tr><td>Order</td><td><a href=\"https://b.example/x\">41</a>"
    "</td></tr><tr><td>State</td><td>sent</td></tr></table>");

TEST(ChatTables, LinesWithTablesLeaveNoFramesAndLookAsBefore)
{
    Views views({QStringLiteral("Where is my parcel?"), orderTable,
                 QStringLiteral("<table border=\"1\" width=\"100%\"><tr><td>wide</td></tr></table>"
                                "<table><tr><td>next</td></tr></table>after"),
                 QStringLiteral("<p>a</p><p>b</p>")});
    const QTextDocument& document = *views.chat.document();
    EXPECT_TRUE(document.rootFrame()->childFrames().isEmpty());
    EXPECT_EQ(views.chat.tables()->count(), 3U);
    // Each line still hangs on its last block alone, as in the other view.
    QList<int> chatLines;
    QList<int> frameLines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        chatLines << (KvoTovani::chatLineOf(block) ? block.blockNumber() : -1);
    for (QTextBlock block = views.frames.document()->begin(); block.isValid(); block = block.next()) {
        if (KvoTovani::chatLineOf(block))
            frameLines << block.blockNumber();
    }
    chatLines.removeAll(-1);
    EXPECT_EQ(chatLines.size(), 4);
    EXPECT_EQ(frameLines.size(), 4);

    const QImage chat = views.chat.viewport()->grab().toImage();
    const QImage frames = views.frames.viewport()->grab().toImage();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    chat.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-objects.png"));
    frames.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-frames.png"));
    // The same text and borders at the same places.
    ASSERT_EQ(chat.size(), frames.size());
    int differing = 0;
    for (int y = 0; y < chat.height(); ++y) {
        for (int x = 0; x < chat.width(); ++x)
            differing += chat.pixel(x, y) != frames.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);

    // Selected, the tables show as selected too.
    views.chat.selectAll();
    views.frames.selectAll();
    const QImage chatSelected = views.chat.viewport()->grab().toImage();
    const QImage framesSelected = views.frames.viewport()->grab().toImage();
    chatSelected.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-objects-selected.png"));
    framesSelected.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-frames-selected.png"));
    const QRgb highlight = views.chat.palette().color(QPalette::Highlight).rgb();
    EXPECT_GE(pixelsLike(chatSelected, highlight), pixelsLike(framesSelected, highlight));
}

TEST(ChatTables, LinksInTablesPointAndReachTheLinkHook)
{
    Views views({orderTable, QStringLiteral("plain text below")});
    QWidget* port = views.chat.viewport();
    const QPoint link = pointOf(views.frames, QStringLiteral("41"));
    const QPoint plain = pointOf(views.frames, QStringLiteral("State"));

    QTest::mouseMove(port, link);
    EXPECT_EQ(port->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(port, plain);
    EXPECT_NE(port->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(port, Qt::LeftButton, {}, plain);
    EXPECT_TRUE(views.chat.links.isEmpty());
    QTest::mouseClick(port, Qt::LeftButton, {}, link);
    EXPECT_EQ(views.chat.links, QList<QUrl>{QUrl(QStringLiteral("https://b.example/x"))});
}

TEST(ChatTables, CopyHoldsTheTablesText)
{
    struct Case {
        const char* name;
        int from;  // in the plain text of the chat's document; -1 for the end
        int to;
    };
    const Case cases[] = {
        {"everything", 0, -1},
        {"from inside the line before to the end", 3, -1},
    };
    Views views({QStringLiteral("before"), orderTable, QStringLiteral("after")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextCursor cursor(views.chat.document());
        cursor.setPosition(c.from);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        views.chat.setTextCursor(cursor);
        views.chat.copy();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QString text = data->text();
        for (const char* cell : {"Order", "41", "State", "sent", "Tom", "after"})
            EXPECT_TRUE(text.contains(QLatin1String(cell))) << cell << " in " << text.toStdString();
        EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter));
        EXPECT_TRUE(data->html().contains(QLatin1String("<table"), Qt::CaseInsensitive));
        EXPECT_TRUE(data->html().contains(QLatin1String("https://b.example/x")));
    }
}

TEST(ChatTables, ImagesInTablesLoadNothingFromDisk)
{
    test_support::scratch_dir dir;
    const QString path = QString::fromStdString(dir / "red.png");
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    const QString cell = QStringLiteral("<table><tr><td><img src=\"%1\"></td></tr></table>");
    for (const QString& name : {path, QUrl::fromLocalFile(path).toString()}) {
        SCOPED_TRACE(name.toStdString());
        // A view of the toolkit's own would show the image.
        QTextEdit plain;
        plain.resize(200, 120);
        plain.setHtml(cell.arg(name));
        plain.show();
        QApplication::processEvents();
        ASSERT_GT(pixelsLike(plain.viewport()->grab().toImage(), qRgb(255, 0, 0)), 100);

        Views views({cell.arg(name)}, QSize(200, 120));
        EXPECT_EQ(views.chat.tables()->count(), 1U);
        EXPECT_EQ(pixelsLike(views.chat.viewport()->grab().toImage(), qRgb(255, 0, 0)), 0);
    }
}

TEST(ChatTables, ClearFreesTheTablesAndResizeFollowsTheWidth)
{
    Views views({QStringLiteral("<table border=\"1\" width=\"100%\"><tr><td>wide</td></tr></table>"), orderTable},
                QSize(300, 200));
    auto objectWidth = [&] {
        for (QTextBlock block = views.chat.document()->begin(); block.isValid(); block = block.next()) {
            if (block.text() == QString(QChar::ObjectReplacementCharacter))
                return block.layout()->lineAt(0).naturalTextWidth();
        }
        return qreal(-1);
    };
    const qreal narrow = objectWidth();
    views.chat.resize(500, 200);
    QApplication::processEvents();
    EXPECT_NEAR(objectWidth() - narrow, 200, 2);

    EXPECT_EQ(views.chat.tables()->count(), 2U);
    views.chat.clear();
    EXPECT_EQ(views.chat.tables()->count(), 0U);
    // Still laid out after the view emptied.
    new ChatLine(noon, orderTable, &views.chat);
    QApplication::processEvents();
    EXPECT_EQ(views.chat.tables()->count(), 1U);
    EXPECT_GT(objectWidth(), 20);
}

}  // namespace
