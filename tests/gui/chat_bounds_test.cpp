// Hostile chat lines from the chat peer through the real path (the
// connection, the dispatcher, the measured gate, the tabs, the pane): each
// reaches the transcript bounded and marked, never laid out whole and never
// dropped.
#include "gui_fixture.h"
#include "peer_login.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_tables.h"
#include "app/tovani_chats_widget.h"
#include "model/tovani_document_budget.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_layout_gate.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace gui_test {
namespace {

struct HostileLine {
    std::string name;
    QString text;  // the text proper
    const char* marker;
    // Or this one, where the gate's measuring decides: the static bounds
    // shortened the line, and it may still cost more than its budget here.
    const char* orMarker = nullptr;
};

void PrintTo(const HostileLine& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<HostileLine> hostileLines()
{
    QString words;
    while (words.size() < 1024 * 1024)
        words += QStringLiteral("word ");
    QString rows = QStringLiteral("<table>");
    for (int row = 0; row < 50000; ++row)
        rows += QStringLiteral("<tr><td>%1</td><td>item</td></tr>").arg(row);
    QString pictures;
    for (int picture = 0; picture < 510; ++picture)
        pictures += QStringLiteral("word ").repeated(40) + QStringLiteral("<img src=\"x.png\">");
    const QString hundredThousand = words.left(100000);
    QString directions;
    for (int letter = 0; directions.size() < 100'050; ++letter) {
        directions += letter % 2000 == 1999 ? QChar(QLatin1Char(' '))
            : letter % 2                    ? QChar(0x05d0 + letter % 27)
                                            : QChar(QLatin1Char('a' + letter % 26));
    }
    return {
        // Within the line bounds, but costly to lay out together: the
        // measured gate shows them as plain text.
        {"PicturesBetweenWords", pictures, "[line simplified]"},
        {"TablesNested8DeepAroundText",
         QStringLiteral("<table><tr><td>").repeated(8) + hundredThousand +
             QStringLiteral("</td></tr></table>").repeated(8),
         "[line simplified]"},
        {"TablesNested12Deep",
         QStringLiteral("<table><tr><td>").repeated(12) + QStringLiteral("x") +
             QStringLiteral("</td></tr></table>").repeated(12),
         "[line shown as text]"},
        {"AMegabyteOfWords", words, "[line shortened]", "[line simplified]"},
        // Within every bound, and its plain text alone costs seconds to lay
        // out: its start that fits shows, and where the rest is.
        {"LettersOfTwoDirections", directions, "[the rest is in the chat's history]"},
        {"ATableOf50000Rows", rows + QStringLiteral("</table>"), "[line shortened]", "[line simplified]"},
    };
}

class HostileChatLines : public GuiTest, public ::testing::WithParamInterface<HostileLine> {
protected:
    KvoTovani::ChatWidget* paneOf(const QString& chat) const
    {
        for (auto* pane : window->findChildren<KvoTovani::ChatWidget*>()) {
            const auto* data = pane->findChild<KvoTovani::ChatWidgetData*>();
            if (data && data->id == chat)
                return pane;
        }
        return nullptr;
    }

    // The transcript's text as a copy of all of it gives it, its tables
    // put back.
    static QString shownText(KvoTovani::ChatWidget& pane)
    {
        QTextCursor all(pane.transcript()->document());
        all.select(QTextCursor::Document);
        const auto* tables = pane.transcript()->findChild<KvoTovani::ChatTables*>();
        const std::unique_ptr<QMimeData> copy(tables ? tables->createMimeData(all) : nullptr);
        return copy ? copy->text() : all.selectedText();
    }
};

TEST_P(HostileChatLines, ReachTheTranscriptBoundedAndMarked)
{
    const HostileLine& row = GetParam();
    const PeerLogin login({"--demo"});
    makeWindow();
    const QString html =
        QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->") + row.text + QStringLiteral("<--!TXTE!-->");
    login.peer->write_input("chat-wait tom\nlines !start-chat hostile \"\" !chat-line hostile " +
                            QUrl::toPercentEncoding(html).toStdString() + " 1700000000 c1 0\n");
    KvoTovani::ChatWidget* pane = nullptr;
    // The largest lines cost the console many seconds under the sanitizers,
    // and a busy machine stretches that: the wait ends at the state, within a
    // bound that only a console that never shows the line reaches.
    ASSERT_TRUE(waitFor(
        [&] {
            pane = paneOf(QStringLiteral("hostile"));
            return pane &&
                (shownText(*pane).contains(QLatin1String(row.marker)) ||
                 (row.orMarker && shownText(*pane).contains(QLatin1String(row.orMarker))));
        },
        std::chrono::minutes(2)))
        << (pane ? shownText(*pane).right(300).toStdString() : "no pane");

    QTextDocument* document = pane->transcript()->document();
    const KvoTovani::ChatLine* line = KvoTovani::chatLineOf(document->lastBlock());
    ASSERT_NE(line, nullptr);
    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    EXPECT_EQ(KvoTovani::boundHtml(line->html(), limits).bound, KvoTovani::HtmlBound::Within);
    EXPECT_LT(document->characterCount(), limits.text.maxCharacters);
    // The text proper stays for notifications and searches.
    EXPECT_FALSE(line->extractPlain().isEmpty());
    // What it costs to show, and so to lay out again at a resize, is
    // within the document's budget, but for a line shown at its shortest
    // start, which shows whatever that costs: a slow machine (the
    // sanitizers on busy cores) may put it past the budget, and then it is
    // all there is.
    if (pane->transcript()->budget().total().layoutNs > KvoTovani::documentLayoutBudgetNs) {
        // The start, its marks, the name and the time.
        constexpr qsizetype aroundTheStart = 512;
        EXPECT_LE(document->characterCount(), KvoTovani::plainPieceLength + aroundTheStart)
            << pane->transcript()->budget().total().layoutNs << " ns";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileChatLines, ::testing::ValuesIn(hostileLines()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace gui_test
