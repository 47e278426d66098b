// Tables of a transcript's lines shown as objects: checked against the same
// lines in a view that keeps them as the toolkit's own tables (where the
// reader sees the same text at the same place), for drawing, links, copying,
// images that must not load, freeing and resizing; a part of a table
// selected with the mouse, copied and taken as the number to call.
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tables.h"
#include "app/tovani_phone.h"

#include "support/scratch_dir.h"

#include "widgets/qtutils_textwidget.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

using KvoTovani::ChatLine;

// One fixed time goes to all the lines made here, so a picture taken of one view cannot differ
// from the other's because of the clock.
const QDateTime noon(QDate(2026, 1, 1), QTime(12, 0));

// The chat view with its link hook recorded instead of opened.
class ChatView : public KvoTovani::ChatTextWidget {
public:
    ChatView() : ChatTextWidget(nullptr) {}
    // Grows by one address per hook call, in click order, and is not emptied by the tests, so a
    // test can compare the whole list at its end.
    QList<QUrl> links;

protected:
    void handleLink(const QUrl& url) override { links << url; }
};

// The same lines in the chat view and in a view with the toolkit's tables.
struct Views {
    // Both views get the same size before their lines are added. The events are run last, so
    // pending layout and painting are done before a test measures anything.
    explicit Views(const QStringList& lines, QSize size = QSize(420, 320))
    {
        // The casts give the list a single element type. Without them the compiler could not
        // deduce one from two different widget classes.
        for (QTextEdit* view : {static_cast<QTextEdit*>(&chat), static_cast<QTextEdit*>(&frames)}) {
            view->resize(size);
            for (const QString& html : lines)
                new ChatLine(noon, html, view);
            // Tests find a place in one view and click it in the other, so both must start from
            // the same scroll position.
            view->verticalScrollBar()->setValue(0);
            view->show();
        }
        QApplication::processEvents();
    }

    // The view under test. Its document holds a single placeholder character where a table stands,
    // so a search in it does not find the text of a cell.
    ChatView chat;
    QtUtils::TextWidget frames{nullptr};
};

// Where the reader sees `text` (viewport coordinates of its middle), in
// the view that keeps its tables.
QPoint pointOf(const QTextEdit& view, const QString& text)
{
    // The search starts at the top of the document and ignores case, so `text` must be the
    // earliest match for the point to be the one meant. A miss is recorded as a failure without
    // stopping, because gtest's ASSERT macros cannot be used in a function that returns a value.
    const QTextCursor found = view.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor start = found;
    start.setPosition(found.selectionStart());
    QTextCursor end = found;
    end.setPosition(found.selectionEnd());
    const QRect first = view.cursorRect(start);
    const QRect last = view.cursorRect(end);
    // Halfway between the two ends of the match: left edges 100 and 114 give x 107. The height
    // comes from the start alone, so the text must lie on one line.
    return QPoint((first.left() + last.left()) / 2, first.center().y());
}

// Where the reader sees the gap before the character `offset` of `text`
// (viewport coordinates, at mid-height of its line), in the view that keeps
// its tables.
QPoint pointBefore(const QTextEdit& view, const QString& text, int offset)
{
    const QTextCursor found = view.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at = found;
    // Counts gaps, not characters, so the length itself is a valid offset. In "+1 555 0100", 3 is
    // the gap before the first 5 and 11 the one after the last 0.
    at.setPosition(found.selectionStart() + offset);
    const QRect rect = view.cursorRect(at);
    return QPoint(rect.left(), rect.center().y());
}

// Counts exact matches, alpha included. Pixels blended at the edge of a glyph do not count, so the
// result suits filled areas and "none at all" checks better than text.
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
    // The lines cover no table, a table after text, two tables in a row with text behind them, and
    // two paragraphs without a table. That makes 1 + 2 = 3 tables in four lines.
    Views views({QStringLiteral("Where is my parcel?"), orderTable,
                 QStringLiteral("<table border=\"1\" width=\"100%\"><tr><td>wide</td></tr></table>"
                                "<table><tr><td>next</td></tr></table>after"),
                 QStringLiteral("<p>a</p><p>b</p>")});
    const QTextDocument& document = *views.chat.document();
    // A toolkit table is itself a frame below the root frame, so a single table left in the
    // document would show up here.
    EXPECT_TRUE(document.rootFrame()->childFrames().isEmpty());
    EXPECT_EQ(views.chat.tables()->count(), 3U);
    // Each line still hangs on its last block alone, as in the other view.
    QList<int> chatLines;
    // Only the number of entries is compared with the other view. The block numbers themselves
    // differ, because a toolkit table adds blocks of its own for its cells.
    QList<int> frameLines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        chatLines << (KvoTovani::chatLineOf(block) ? block.blockNumber() : -1);
    for (QTextBlock block = views.frames.document()->begin(); block.isValid(); block = block.next()) {
        if (KvoTovani::chatLineOf(block))
            frameLines << block.blockNumber();
    }
    // Blocks without a line were noted as -1 and go now. Four must remain: the line of two
    // paragraphs has two blocks but may count only once.
    chatLines.removeAll(-1);
    EXPECT_EQ(chatLines.size(), 4);
    EXPECT_EQ(frameLines.size(), 4);

    const QImage chat = views.chat.viewport()->grab().toImage();
    const QImage frames = views.frames.viewport()->grab().toImage();
    // The pictures are written before they are compared, so a failing run still leaves both on
    // disk to look at.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    chat.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-objects.png"));
    frames.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-frames.png"));
    // The same text and borders at the same places.
    ASSERT_EQ(chat.size(), frames.size());
    // The sizes were asserted equal, so the bounds of one image serve for both. Counting on after
    // the first difference lets the failure message tell a stray pixel from a shifted table.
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
    // Asks for at least as much highlight, not for equal pictures: an object may be marked over a
    // larger area than the cells of a toolkit table.
    EXPECT_GE(pixelsLike(chatSelected, highlight), pixelsLike(framesSelected, highlight));
}

// A table taller than the view, cut by the view's edges and by the strip a
// scroll repaints, shows the same rows at the same places.
TEST(ChatTables, ATableTallerThanTheViewLooksAsBeforeWhereverItIsCut)
{
    QString rows;
    for (int row = 0; row < 80; ++row)
        rows += QStringLiteral("<tr><td>row %1</td><td>x</td></tr>").arg(row);
    Views views({QStringLiteral("before"), QStringLiteral("<table border=\"1\">") + rows + QStringLiteral("</table>"),
                 QStringLiteral("after")});
    // Equal ranges are needed first, since the loop gives both scroll bars the same value and
    // expects the same rows to appear.
    ASSERT_EQ(views.chat.verticalScrollBar()->maximum(), views.frames.verticalScrollBar()->maximum());
    // With more than three view heights to scroll, the middle position cuts the table at both the
    // top and the bottom edge. The first position cuts it only at the bottom, the last only at the
    // top.
    ASSERT_GT(views.chat.verticalScrollBar()->maximum(), 3 * views.chat.viewport()->height());
    const QRegion strip(0, 90, views.chat.viewport()->width(), 45);
    for (const int scrolled :
         {0, views.chat.verticalScrollBar()->maximum() / 2 + 7, views.chat.verticalScrollBar()->maximum()}) {
        views.chat.verticalScrollBar()->setValue(scrolled);
        views.frames.verticalScrollBar()->setValue(scrolled);
        QApplication::processEvents();
        // Whatever is not painted stays magenta, a colour the views are not expected to use. The
        // second image is copied after the fill, so both start out alike.
        QImage chatStrip(views.chat.viewport()->size(), QImage::Format_ARGB32);
        chatStrip.fill(Qt::magenta);
        QImage framesStrip = chatStrip;
        views.chat.viewport()->render(&chatStrip, QPoint(), strip);
        views.frames.viewport()->render(&framesStrip, QPoint(), strip);
        EXPECT_EQ(views.chat.viewport()->grab().toImage(), views.frames.viewport()->grab().toImage())
            << "scrolled to " << scrolled;
        EXPECT_EQ(chatStrip, framesStrip) << "scrolled to " << scrolled;
        EXPECT_GT(pixelsLike(chatStrip, qRgb(255, 0, 255)), 0) << "only the strip is painted";
    }
}

TEST(ChatTables, LinksInTablesPointAndReachTheLinkHook)
{
    Views views({orderTable, QStringLiteral("plain text below")});
    QWidget* port = views.chat.viewport();
    // The places are read from the toolkit's view and used in the chat view. This works only
    // because the two lay out their lines alike, as the drawing tests check.
    const QPoint link = pointOf(views.frames, QStringLiteral("41"));
    const QPoint plain = pointOf(views.frames, QStringLiteral("State"));

    QTest::mouseMove(port, link);
    EXPECT_EQ(port->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(port, plain);
    EXPECT_NE(port->cursor().shape(), Qt::PointingHandCursor);

    // The plain cell is clicked first, while the list is still empty. After the link's click an
    // empty list could no longer show that plain text reaches no link.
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
        // The anchor stays at `from` while the cursor runs to the end. Starting at 3 leaves out
        // the first characters of the document but still takes in the whole table.
        cursor.setPosition(c.from);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        views.chat.setTextCursor(cursor);
        views.chat.copy();
        // Fetched anew after each copy, since the clipboard owns the data and may replace it when
        // its content changes.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QString text = data->text();
        for (const char* cell : {"Order", "41", "State", "sent", "Tom", "after"})
            EXPECT_TRUE(text.contains(QLatin1String(cell))) << cell << " in " << text.toStdString();
        // The character that stands for a table in the document must not reach the clipboard; the
        // words of its cells take its place.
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
    // Asserted because a file that was never written would make the later count of zero red pixels
    // pass for the wrong reason.
    ASSERT_TRUE(red.save(path));
    const QString cell = QStringLiteral("<table><tr><td><img src=\"%1\"></td></tr></table>");
    // The same file is named as a bare path and as a file URL, because either form can lead a text
    // view to the disk.
    for (const QString& name : {path, QUrl::fromLocalFile(path).toString()}) {
        SCOPED_TRACE(name.toStdString());
        // A view of the toolkit's own would show the image.
        QTextEdit plain;
        plain.resize(200, 120);
        plain.setHtml(cell.arg(name));
        plain.show();
        QApplication::processEvents();
        // Proves that the image can be loaded and seen under this name. It has 40 x 40 = 1600 red
        // pixels, so a limit of 100 leaves ample room.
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
    // Measures the first block that holds nothing but a table's placeholder, looking it up again
    // at each call because resizing and clearing change the layout. Without such a block it gives
    // -1, which fails the checks on the width.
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
    // The first table asks for 100% of the width, so widening the view from 300 to 500 must widen
    // it by the same 200, give or take 2 for rounding.
    EXPECT_NEAR(objectWidth() - narrow, 200, 2);

    EXPECT_EQ(views.chat.tables()->count(), 2U);
    views.chat.clear();
    EXPECT_EQ(views.chat.tables()->count(), 0U);
    // Still laid out after the view emptied.
    new ChatLine(noon, orderTable, &views.chat);
    QApplication::processEvents();
    EXPECT_EQ(views.chat.tables()->count(), 1U);
    // After the clearing, the first table found is the newly added one. The limit rules out both
    // the -1 for "no table" and an object laid out with no width.
    EXPECT_GT(objectWidth(), 20);
}

// The last cell mixes plain text with a link, so a drag can end inside the cell just before the
// link.
const QString formTable =
    QStringLiteral("<b>Ann</b>: <table border=\"1\" cellpadding=\"4\"><tr><td>Phone</td><td>+1 555 0100</td></tr>"
                   "<tr><td>Order</td><td>A-20417 <a href=\"https://b.example/t\">track</a></td></tr></table>");

// Jumps from one point to the other in a single move. The move event is built by hand so that it
// names the left button as held, which is what makes it a drag and not a hover.
void drag(QWidget* port, QPoint from, QPoint to)
{
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
}

TEST(ChatTables, ADragInsideATableSelectsItsCharacters)
{
    struct Case {
        const char* name;
        const char* text;  // where the drag runs, as the reader sees it
        int from;
        int to;
        const char* selected;
    };
    const Case cases[] = {
        {"the middle of a number", "+1 555 0100", 3, 6, "555"},
        {"a whole number, backwards", "+1 555 0100", 11, 0, "+1 555 0100"},
        {"the start of a cell holding a link", "A-20417 track", 0, 7, "A-20417"},
    };
    // The table has a line above and below it, so a selection that leaked out of the table would
    // bring in words that can be recognised.
    Views views({QStringLiteral("before"), formTable, QStringLiteral("after")});
    QWidget* port = views.chat.viewport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        // The view's own selection gives way to one in a table.
        views.chat.selectAll();
        drag(port, pointBefore(views.frames, text, c.from), pointBefore(views.frames, text, c.to));
        // The document's own cursor must hold nothing while selectedText() still gives the
        // characters: a selection in a table is kept apart from the cursor.
        EXPECT_FALSE(views.chat.textCursor().hasSelection());
        EXPECT_EQ(views.chat.selectedText(), QString::fromUtf8(c.selected));
        // The drag alone must hand the text to the phone caller, before anything is copied.
        EXPECT_EQ(KvoTovani::phoneCaller()->m_selection, QString::fromUtf8(c.selected));

        // Emptied in each round, so text copied in the round before cannot pass for this one's.
        QApplication::clipboard()->clear();
        QTest::keySequence(&views.chat, QKeySequence::Copy);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), QString::fromUtf8(c.selected));
        EXPECT_TRUE(data->html().contains(QString::fromUtf8(c.selected))) << data->html().toStdString();
    }
    EXPECT_TRUE(views.chat.links.isEmpty());

    // Dragged out of the table, the selection stays inside it (taking
    // whole cells, as a selection across cells does).
    drag(port, pointBefore(views.frames, QStringLiteral("Phone"), 2),
         QPoint(port->width() - 4, pointBefore(views.frames, QStringLiteral("after"), 3).y()));
    // The drag began at offset 2, inside "Phone", yet the whole word is expected, because the
    // selection has grown to whole cells.
    const QString kept = views.chat.selectedText();
    for (const char* part : {"Phone", "+1 555 0100", "track"})
        EXPECT_TRUE(kept.contains(QLatin1String(part))) << part << " in " << kept.toStdString();
    for (const char* part : {"Ann", "before", "after"})
        EXPECT_FALSE(kept.contains(QLatin1String(part))) << part << " in " << kept.toStdString();
}

TEST(ChatTables, ATableSelectionLooksSelectedAndLastsUntilCleared)
{
    Views views({formTable});
    QWidget* port = views.chat.viewport();
    const QRgb highlight = views.chat.palette().color(QPalette::Inactive, QPalette::Highlight).rgb();
    const QRgb activeHighlight = views.chat.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    // Counts both highlight colours, since the window may or may not be active while the test
    // runs. Where the palette uses one colour for both, it is counted once.
    auto highlighted = [&] {
        const QImage image = port->grab().toImage();
        return pixelsLike(image, highlight) + (highlight == activeHighlight ? 0 : pixelsLike(image, activeHighlight));
    };
    EXPECT_EQ(highlighted(), 0);

    // Offset 8 lies between the first 0 and the 1 of the last group, so the double click takes the
    // word "0100" and stops at the space before it.
    QTest::mouseDClick(port, Qt::LeftButton, {}, pointBefore(views.frames, QStringLiteral("+1 555 0100"), 8));
    EXPECT_EQ(views.chat.selectedText(), "0100");
    EXPECT_EQ(KvoTovani::phoneCaller()->m_selection, "0100");
    const QImage partial = port->grab().toImage();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    partial.save(QStringLiteral(SCREENSHOT_DIR "/gui-chat-tables-partial-selection.png"));
    const int part = highlighted();
    EXPECT_GT(part, 0);
    views.chat.selectAll();
    // With the whole document selected, the answer comes from the view's own cursor again, so the
    // "0100" from the table must be gone.
    EXPECT_EQ(views.chat.selectedText(), views.chat.textCursor().selectedText());
    EXPECT_GT(highlighted(), 2 * part);

    // A new line keeps it; a press outside the tables drops it.
    QTest::mouseDClick(port, Qt::LeftButton, {}, pointBefore(views.frames, QStringLiteral("+1 555 0100"), 8));
    new ChatLine(noon, QStringLiteral("a line after"), &views.chat);
    QApplication::processEvents();
    EXPECT_EQ(views.chat.selectedText(), "0100");
    QTest::mouseClick(port, Qt::LeftButton, {}, pointBefore(views.frames, QStringLiteral("Ann"), 1));
    EXPECT_TRUE(views.chat.selectedText().isEmpty());
    EXPECT_EQ(highlighted(), 0);

    // The context menu's Copy takes it.
    QTest::mouseDClick(port, Qt::LeftButton, {}, pointBefore(views.frames, QStringLiteral("Phone"), 2));
    QApplication::clipboard()->clear();
    const QPoint at = pointBefore(views.frames, QStringLiteral("Phone"), 2);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
    QApplication::sendEvent(port, &menuEvent);
    // The event call returns with the menu still open, so it can be found as the active popup. The
    // cast gives null if there is none or it is no menu, hence the assertion before it is used.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    bool copied = false;
    for (QAction* action : menu->actions()) {
        // Found by object name and not by its label, which may be translated. A disabled Copy
        // counts as missing.
        if (action->objectName() == QLatin1String("edit-copy") && action->isEnabled()) {
            action->trigger();
            copied = true;
        }
    }
    menu->close();
    EXPECT_TRUE(copied);
    EXPECT_EQ(QApplication::clipboard()->text(), "Phone");

    // Emptying the view must drop the selection along with the table it pointed into.
    views.chat.clear();
    EXPECT_TRUE(views.chat.selectedText().isEmpty());
}

TEST(ChatTables, AMouseSelectionOverWholeLinesStillCopiesTheTables)
{
    Views views({QStringLiteral("before"), formTable, QStringLiteral("after")});
    QWidget* port = views.chat.viewport();
    // Pressed outside the table, the drag makes an ordinary selection of the document even though
    // it runs across the table. It goes from the start of "before" to offset 5, the end of
    // "after".
    drag(port, pointBefore(views.frames, QStringLiteral("before"), 0),
         pointBefore(views.frames, QStringLiteral("after"), 5));
    EXPECT_TRUE(views.chat.textCursor().hasSelection());
    QApplication::clipboard()->clear();
    QTest::keySequence(&views.chat, QKeySequence::Copy);
    const QString text = QApplication::clipboard()->text();
    for (const char* part : {"before", "Phone", "+1 555 0100", "A-20417", "after"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
}

}  // namespace
