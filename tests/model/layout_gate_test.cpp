// The measured gate on outside HTML: what Qt pays to import and lay a piece
// out, measured off the window's thread; a piece over the budget shown as
// its plain text with the mark, the chat line's markers kept; every piece
// handed back with its cost, in its key's order; the workers shared between
// keys and connections; and the budget of a document of pieces.
#include "model/tovani_document_budget.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_html_markers.h"
#include "model/tovani_html_plain_text.h"
#include "model/tovani_layout_gate.h"
#include "support/run_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using KvoTovani::DocumentBudget;
using KvoTovani::GatedHtml;
using KvoTovani::LayoutWidths;
using KvoTovani::PieceCost;

std::string str(const QString& text)
{
    return text.toStdString();
}

QString words(int count)
{
    QString out;
    for (int word = 0; word < count; ++word)
        out += QStringLiteral("word%1 ").arg(word % 100);
    return out;
}

struct GateCase {
    std::string name;
    QString html;
    // The budget the piece is held to: none of these pieces costs as
    // little as a nanosecond, nor as much as ten seconds, on any machine.
    qint64 budgetNs;
    bool simplified;
    QString kept;  // text the shown piece holds
    // Shown as the start of its plain text, the rest left out.
    bool cut = false;
};

constexpr qint64 noTime = 1;
constexpr qint64 allTheTime = 10'000'000'000;

void PrintTo(const GateCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<GateCase> gateCases()
{
    QString pictures;
    for (int picture = 0; picture < 510; ++picture)
        pictures += words(40) + QStringLiteral("<img src=\"x.png\">");
    const QString text = words(14000).left(100000);
    return {
        {"AnOrdinaryLine", QStringLiteral("<b>Ann</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Where is my order?<--!TXTE!-->"),
         allTheTime, false, QStringLiteral("Where is my order?")},
        {"PicturesBetweenWords", pictures, noTime, true, QStringLiteral("word39 word0"), true},
        {"TablesNestedEightDeepAroundText",
         QStringLiteral("<table><tr><td>").repeated(8) + text + QStringLiteral("</td></tr></table>").repeated(8),
         noTime, true, QStringLiteral("word17 word18"), true},
        // Nearly as many characters as a line may hold, and 4,000 cells: the
        // blanks their plain text puts between cells pass the bound, and the
        // view shows what comes back as it comes.
        {"CellsAndTextToTheCharacterBound",
         QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(4000) + QStringLiteral("</tr></table>") +
             words(20000).left(KvoTovani::chatLineLimits().text.maxCharacters - 4100),
         noTime, true, QStringLiteral("x x x"), true},
        // Short enough to be measured whole, its import alone past the
        // budget: never shown with its layout unmeasured.
        {"WordsWhoseImportIsPastTheBudget", QStringLiteral("<b>") + words(1000) + QStringLiteral("</b>"), noTime, true,
         QStringLiteral("word17 word18"), true},
        {"ShortWordsPastTheBudget", QStringLiteral("<b>") + words(100) + QStringLiteral("</b>"), noTime, true,
         QStringLiteral("word17 word18"), false},
    };
}

class GatedPiece : public ::testing::TestWithParam<GateCase> {};

TEST_P(GatedPiece, ShowsWhatItsLayoutCostAllows)
{
    const GateCase& row = GetParam();
    // The static bounds stay the first gate.
    const QString bounded = KvoTovani::boundHtml(row.html, KvoTovani::chatLineLimits()).html;
    LayoutWidths widths;
    widths.budgetNs = row.budgetNs;
    const GatedHtml gated = KvoTovani::gateHtml(bounded, widths);
    EXPECT_EQ(gated.simplified, row.simplified);
    EXPECT_EQ(gated.html.contains(KvoTovani::simplifiedMark()), row.simplified);
    // What is shown was measured whole, whatever form it takes.
    EXPECT_TRUE(gated.cost.laidOut);
    EXPECT_EQ(gated.cut, row.cut);
    EXPECT_EQ(gated.html.contains(KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory)), row.cut);
    if (row.cut) {
        EXPECT_LE(KvoTovani::htmlPlainText(gated.html).size(),
                  KvoTovani::plainPieceLength + KvoTovani::simplifiedMark().size() +
                      KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory).size() + 3);
    }
    EXPECT_TRUE(gated.html.contains(row.kept)) << str(gated.html.left(300));
    if (row.simplified) {
        EXPECT_FALSE(gated.html.contains(QLatin1String("<img")));
        EXPECT_FALSE(gated.html.contains(QLatin1String("<table")));
        const KvoTovani::BoundedHtml again = KvoTovani::boundHtml(gated.html, KvoTovani::chatLineLimits());
        EXPECT_EQ(again.bound, KvoTovani::HtmlBound::Within) << str(again.reason);
        EXPECT_EQ(again.html, gated.html);
    } else {
        EXPECT_EQ(gated.html, bounded);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, GatedPiece, ::testing::ValuesIn(gateCases()),
                         [](const auto& param) { return param.param.name; });

// A piece as a server sent it, bounded by the worker first: what comes back
// is what the static bounds write, measured, whether shown as it is or
// simplified.
TEST(GatedPiece, BoundedFirstComesBackWithinTheBounds)
{
    const QString run = QString(5000, QLatin1Char('x'));
    const QString tables = QStringLiteral("<table><tr><td>").repeated(9) + run;
    for (const QString& html : {run, tables}) {
        for (const qint64 budget : {allTheTime, noTime}) {
            LayoutWidths widths;
            widths.budgetNs = budget;
            widths.boundFirst = true;
            const GatedHtml gated = KvoTovani::gateHtml(html, widths);
            EXPECT_TRUE(gated.withinBounds);
            const KvoTovani::BoundedHtml again = KvoTovani::boundHtml(gated.html, widths.bounds);
            EXPECT_EQ(again.bound, KvoTovani::HtmlBound::Within) << str(again.reason);
            EXPECT_EQ(again.html, gated.html);
            if (!gated.simplified) {
                EXPECT_EQ(gated.html, KvoTovani::boundHtml(html, widths.bounds).html);
            }
        }
    }
}

// Plain text whose layout alone is past the budget (letters of two
// directions in turn, a blank every 2,000): its start that fits is shown,
// measured, and the mark says where the whole line is; never the whole
// text with a cost no budget allowed.
TEST(GatedPiece, PlainTextPastTheBudgetShowsTheStartThatFits)
{
    QString bidi;
    for (int letter = 0; bidi.size() < 100'050; ++letter) {
        bidi += letter % 2000 == 1999 ? QChar(QLatin1Char(' '))
            : letter % 2              ? QChar(0x05d0 + letter % 27)
                                      : QChar(QLatin1Char('a' + letter % 26));
    }
    const QString bounded = KvoTovani::boundHtml(bidi, KvoTovani::chatLineLimits()).html;
    ASSERT_EQ(KvoTovani::htmlPlainText(bounded), bidi);
    const QString mark = KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory);
    for (const qint64 budget : {KvoTovani::pieceBudgetNs, KvoTovani::pieceBudgetNs / 4, noTime}) {
        SCOPED_TRACE(budget);
        LayoutWidths widths;
        widths.narrowest = 300;
        widths.budgetNs = budget;
        const GatedHtml gated = KvoTovani::gateHtml(bounded, widths);
        EXPECT_TRUE(gated.simplified);
        EXPECT_TRUE(gated.cut);
        EXPECT_TRUE(gated.cost.laidOut);
        EXPECT_TRUE(gated.html.endsWith(mark)) << str(gated.html.right(80));
        const QString shown = KvoTovani::htmlPlainText(gated.html);
        EXPECT_TRUE(bidi.startsWith(shown.left(shown.indexOf(QChar(0x2026))))) << str(shown.left(80));
        // Within the budget, or no longer than a plainly cheap piece.
        EXPECT_TRUE(gated.cost.shownNs() <= budget ||
                    shown.size() <= KvoTovani::plainPieceLength + KvoTovani::simplifiedMark().size() + mark.size() + 3)
            << gated.cost.shownNs() << " ns for " << shown.size() << " characters";
    }
}

// A chat line's markers, one after the other, as a server writes them.
QString markersInTurn(int count)
{
    QString out;
    for (int index = 0; index < count; ++index)
        out += KvoTovani::lineMarkers[size_t(index) % KvoTovani::lineMarkers.size()];
    return out;
}

// The plainest form is made without measuring, and is plainly cheap
// whatever the piece: long, escaped, in many rows, with the chat line's
// markers after every few letters or nothing but them.
TEST(GatedPiece, PlainestFormIsPlainlyCheap)
{
    const LayoutWidths widths;
    QString markedLetters;
    for (int index = 0; markedLetters.size() < 100'000; ++index)
        markedLetters +=
            QStringLiteral("ab cd ") + KvoTovani::lineMarkers[size_t(index) % KvoTovani::lineMarkers.size()];
    for (const QString& html :
         {words(20000), QStringLiteral("&lt;&amp;").repeated(8000), QStringLiteral("a<br>").repeated(5000),
          QStringLiteral("<b>hi</b> there"), markedLetters, markersInTurn(40000)}) {
        const QString plainest = KvoTovani::plainestHtml(html, widths);
        EXPECT_TRUE(KvoTovani::isPlainlyCheap(plainest)) << str(plainest.left(120));
        EXPECT_LE(plainest.size(), KvoTovani::plainPieceLength) << str(plainest.left(120));
        EXPECT_EQ(plainest.contains(KvoTovani::cutMark(widths.wholeText)), KvoTovani::htmlPlainText(html).size() > 2048)
            << str(plainest.right(120));
    }
}

// Read no further than it shows, the markers after it still stand where
// a chat line's text proper ends, with the marks before the last.
TEST(GatedPiece, PlainestFormReadsOnlyItsStartAndKeepsTheMarkers)
{
    const QString line = QStringLiteral("<b>Ann</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->") + words(20000) +
        QStringLiteral("<--!TXTE!--><--!CNS!-->x<--!CNE!-->");
    const KvoTovani::HtmlPlainText start = KvoTovani::readHtmlPlainText(line, 10);
    EXPECT_EQ(str(start.text), "Ann []: wor");
    ASSERT_EQ(start.markers.size(), 5u);
    EXPECT_EQ(start.markers.back().first, start.text.size());

    const QString plainest = KvoTovani::plainestHtml(line, LayoutWidths());
    EXPECT_TRUE(KvoTovani::isPlainlyCheap(plainest));
    EXPECT_TRUE(plainest.startsWith(QStringLiteral("Ann [<--!TIMESTAMP!-->]: <--!TXTS!-->word0 word1 ")))
        << str(plainest.left(80));
    EXPECT_TRUE(plainest.endsWith(KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory) +
                                  QStringLiteral("<--!TXTE!--><--!CNS!--><--!CNE!-->")))
        << str(plainest.right(120));
}

struct CheapCase {
    const char* name;
    QString html;
    bool cheap;
};

class PlainPiece : public ::testing::TestWithParam<CheapCase> {};

TEST_P(PlainPiece, IsMeasuredFirstOnlyWhenItCannotCostMuch)
{
    EXPECT_EQ(KvoTovani::isPlainlyCheap(GetParam().html), GetParam().cheap);
}

const CheapCase cheapCases[] = {
    {"AnOrdinaryLine", QStringLiteral("<b>Ann</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->Hi<br/>there<--!TXTE!-->"), true},
    {"ALink", QStringLiteral("<p><a href=\"https://shop.example/\">the shop</a></p>"), true},
    {"APicture", QStringLiteral("a<img src=\"x.png\">b"), false},
    {"ATable", QStringLiteral("<table><tr><td>x</td></tr></table>"), false},
    {"AFontFace", QStringLiteral("<font face=\"F\">x</font>"), false},
    {"AStyledBold", QStringLiteral("<b style=\"font-size:48pt\">x</b>"), false},
    {"ALongLine", QString(2049, QLatin1Char('x')), false},
    {"ALinkWithAStyle", QStringLiteral("<a href=\"h\" style=\"font-family:F\">x</a>"), false},
    {"ALinkWithAName", QStringLiteral("<a href=\"h\" name=\"n\">x</a>"), false},
    {"ALinkWithAnAddressInQuotes", QStringLiteral("<a href=\"h\" \"x\">x</a>"), false},
    {"FourLinks", QStringLiteral("<a href=\"h\">x</a> ").repeated(4), true},
    {"FiveLinks", QStringLiteral("<a href=\"h\">x</a> ").repeated(5), false},
    {"AnUnclosedTag", QStringLiteral("x<b"), false},
};

INSTANTIATE_TEST_SUITE_P(Pieces, PlainPiece, ::testing::ValuesIn(cheapCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct SimplifiedCase {
    const char* name;
    const char* html;
    const char* shown;
};

class SimplifiedLine : public ::testing::TestWithParam<SimplifiedCase> {};

TEST_P(SimplifiedLine, KeepsTextRowsAndMarkers)
{
    EXPECT_EQ(str(KvoTovani::simplifiedHtml(QString::fromUtf8(GetParam().html))), GetParam().shown);
}

const SimplifiedCase simplifiedCases[] = {
    {"MarkersStayAndTheMarkEndsTheText", "<b>Ann</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><i>hi</i> there<--!TXTE!-->",
     "Ann [<--!TIMESTAMP!-->]: <--!TXTS!-->hi there [line simplified]<--!TXTE!-->"},
    {"RowsStayRows", "a<br>b<p>c</p><ul><li>d</li></ul>", "a<br>b<br>c<br>d [line simplified]"},
    {"CellsAndPicturesLeaveABlank", "<table><tr><td>a</td><td>b</td></tr></table>x<img src=\"y\">z",
     "a b<br>x z [line simplified]"},
    {"TextStaysEscaped", "&lt;b&gt; &amp; &#960; &quot;", "&lt;b&gt; &amp; \xcf\x80 \" [line simplified]"},
    {"PreKeepsItsLineFeeds", "<pre>a\nb</pre>c\nd", "a<br>b<br>c d [line simplified]"},
};

INSTANTIATE_TEST_SUITE_P(Lines, SimplifiedLine, ::testing::ValuesIn(simplifiedCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SimplifiedLine, IsCutWithinItsLimits)
{
    QtUtils::TextLimits limits = QtUtils::fieldTextLimits();
    const QString shown =
        KvoTovani::simplifiedHtml(QString(524'286, QLatin1Char('x')) + QStringLiteral("&lt;"), limits);
    EXPECT_LE(shown.size(), limits.maxCharacters + KvoTovani::simplifiedMark().size() + 2);
    EXPECT_TRUE(shown.endsWith(QString(QChar(0x2026)) + QLatin1Char(' ') + KvoTovani::simplifiedMark()));
}

// Runs the event loop until the condition holds, at most about 20 s.
bool waitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
    }
    return done();
}

TEST(LayoutGate, HandsPiecesAndStepsBackInTheirKeysOrder)
{
    KvoTovani::LayoutGate gate;
    QObject context;
    QStringList first;
    QStringList second;
    const QString slow =
        QStringLiteral("<table><tr><td>").repeated(8) + words(1000) + QStringLiteral("</td></tr></table>").repeated(8);
    const auto note = [](QStringList& into, const QString& what) {
        return [&into, what](const GatedHtml&) { into << what; };
    };
    gate.submit(QStringLiteral("a"), slow, LayoutWidths(), &context, note(first, QStringLiteral("slow")));
    for (int line = 0; line < 5; ++line)
        gate.submit(QStringLiteral("a"), QStringLiteral("line %1").arg(line), LayoutWidths(), &context,
                    note(first, QString::number(line)));
    gate.after(QStringLiteral("a"), &context, [&first] { first << QStringLiteral("step"); });
    gate.submit(QStringLiteral("b"), QStringLiteral("other"), LayoutWidths(), &context,
                note(second, QStringLiteral("other")));
    // Nothing is handed back from within a call.
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    EXPECT_EQ(first, QStringList({"slow", "0", "1", "2", "3", "4", "step"}));
    EXPECT_EQ(second, QStringList({"other"}));
}

// A view that times what it pays takes a plainly cheap line back unmeasured
// (its pane counts what showing it took), still behind the key's earlier
// pieces; a line that is not plainly cheap is measured all the same.
TEST(LayoutGate, PlainlyCheapLinesOfATimingViewComeBackUnmeasuredInTheirPlace)
{
    KvoTovani::LayoutGate gate;
    QObject context;
    QStringList order;
    QList<bool> measured;
    LayoutWidths timed;
    timed.timedWhereShown = true;
    timed.budgetNs = allTheTime;
    const auto note = [&order, &measured](const QString& what) {
        return [&order, &measured, what](const GatedHtml& gated) {
            order << what;
            measured << gated.measured;
        };
    };
    const QString slow =
        QStringLiteral("<table><tr><td>").repeated(8) + words(1000) + QStringLiteral("</td></tr></table>").repeated(8);
    gate.submit(QStringLiteral("a"), slow, timed, &context, note(QStringLiteral("slow")));
    gate.submit(QStringLiteral("a"), QStringLiteral("<b>Ann</b>: hi"), timed, &context, note(QStringLiteral("cheap")));
    gate.submit(QStringLiteral("a"), QStringLiteral("<b style=\"font-size:20pt\">x</b>"), timed, &context,
                note(QStringLiteral("styled")));
    EXPECT_TRUE(order.isEmpty());
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    EXPECT_EQ(order, QStringList({"slow", "cheap", "styled"}));
    EXPECT_EQ(measured, QList<bool>({true, false, true}));
}

// Handing back is the window's work: a turn of the event loop hands back
// pieces until the slice's time has passed, one key's piece after the
// other's. Each callback here costs 10 ms of the gate's clock.
TEST(LayoutGate, HandsReadyPiecesBackASliceAtATimeOneKeyAfterTheOther)
{
    qint64 now = 0;
    KvoTovani::LayoutGate gate(nullptr, 1, [&now] { return now; });
    QObject context;
    LayoutWidths timed;
    timed.timedWhereShown = true;
    timed.budgetNs = allTheTime;
    QStringList order;
    int sinceTurn = 0;
    int mostInATurn = 0;
    const auto note = [&](const QString& what) {
        return [&, what](const GatedHtml&) {
            order << what;
            now += 10;
            mostInATurn = std::max(mostInATurn, ++sinceTurn);
        };
    };
    // Fires once in each turn of the event loop.
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&sinceTurn] { sinceTurn = 0; });
    turns.start();
    const QString slow =
        QStringLiteral("<table><tr><td>").repeated(8) + words(1000) + QStringLiteral("</td></tr></table>").repeated(8);
    gate.submit(QStringLiteral("a"), slow, timed, &context, note(QStringLiteral("slow")));
    for (int line = 0; line < 300; ++line)
        gate.submit(QStringLiteral("a"), QStringLiteral("<b>Ann</b>: line %1").arg(line), timed, &context,
                    note(QStringLiteral("a")));
    for (int line = 0; line < 100; ++line)
        gate.submit(QStringLiteral("b"), QStringLiteral("<b>Bob</b>: line %1").arg(line), timed, &context,
                    note(QStringLiteral("b")));
    gate.submit(QStringLiteral("c"), QStringLiteral("<b>Cid</b>: hi"), timed, &context, note(QStringLiteral("c")));
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    EXPECT_EQ(order.size(), 402);
    EXPECT_EQ(mostInATurn, int((KvoTovani::LayoutGate::handBackSliceMs + 9) / 10));
    // b's and c's lines take their turns while a's wait behind its slow
    // piece, then one of a's after each of b's.
    EXPECT_LE(order.indexOf(QStringLiteral("c")), 2);
    EXPECT_EQ(order.lastIndexOf(QStringLiteral("a")), 401);
    const qsizetype firstOfA = order.indexOf(QStringLiteral("slow"));
    EXPECT_LE(order.lastIndexOf(QStringLiteral("b")), firstOfA + 2 * 100)
        << str(order.join(QLatin1Char(' ')).left(600));
}

// A typing notice stands for a state: one waiting behind a slow line is
// replaced by the next of the same person, which goes to the end.
TEST(LayoutGate, AReplacedStepLeavesItsPlace)
{
    KvoTovani::LayoutGate gate;
    QObject context;
    QStringList order;
    const QString slow =
        QStringLiteral("<table><tr><td>").repeated(8) + words(1000) + QStringLiteral("</td></tr></table>").repeated(8);
    gate.submit(QStringLiteral("a"), slow, LayoutWidths(), &context,
                [&order](const GatedHtml&) { order << QStringLiteral("slow"); });
    for (int notice = 0; notice < 800; ++notice) {
        gate.replaceStep(QStringLiteral("a"), QStringLiteral("client v1"), &context,
                         [&order, notice] { order << QStringLiteral("v1 %1").arg(notice); });
        if (notice == 400)
            gate.submit(QStringLiteral("a"), QStringLiteral("<b>Ann</b>: hi"), LayoutWidths(), &context,
                        [&order](const GatedHtml&) { order << QStringLiteral("line"); });
        gate.replaceStep(QStringLiteral("a"), QStringLiteral("client v2"), &context,
                         [&order, notice] { order << QStringLiteral("v2 %1").arg(notice); });
    }
    EXPECT_EQ(gate.waiting(), 4);
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    EXPECT_EQ(order, QStringList({"slow", "line", "v1 799", "v2 799"}));
}

// Lines as the chat peer sends them that held the window while their cost
// counted as nothing.
struct MeasuredCase {
    const char* name;
    QString html;
    qreal height;  // at least, at the narrowest width
};

void PrintTo(const MeasuredCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<MeasuredCase> measuredCases()
{
    QString bidi;
    for (int letter = 0; bidi.size() < 2038; ++letter)
        bidi += letter % 2 ? QChar(0x05d0 + letter % 27) : QChar(QLatin1Char('a' + letter % 26));
    QString families;
    for (int link = 0; link < 57; ++link)
        families += QStringLiteral("<a href=\"h\" style=\"font-family:F%1\">w</a> ").arg(link);
    return {
        {"AnOrdinaryLine", QStringLiteral("<b>Ann</b>: <--!TXTS!-->Where is my order?<--!TXTE!-->"), 1},
        {"LatinAndHebrewAlternating", bidi, 1},
        {"LinksNamingFamilies", families, 1},
        {"ALinkAroundLineBreaks",
         QStringLiteral("<a href=\"h\" style=\"font-size:48px\">") + QStringLiteral("<br>").repeated(392) +
             QStringLiteral("</a>"),
         392 * 12},
    };
}

class MeasuredPiece : public ::testing::TestWithParam<MeasuredCase> {};

// Every piece comes back with what it costs, which the document it joins
// counts; none skips the measuring as cheap.
TEST_P(MeasuredPiece, ComesBackWithItsCost)
{
    const MeasuredCase& row = GetParam();
    const QString bounded = KvoTovani::boundHtml(row.html, KvoTovani::chatLineLimits()).html;
    KvoTovani::LayoutGate gate;
    QObject context;
    std::optional<GatedHtml> shown;
    LayoutWidths widths;
    widths.budgetNs = allTheTime;
    gate.submit(QStringLiteral("a"), bounded, widths, &context, [&shown](const GatedHtml& gated) { shown = gated; });
    ASSERT_TRUE(waitFor([&] { return shown.has_value(); }));
    EXPECT_FALSE(shown->simplified);
    EXPECT_TRUE(shown->cost.laidOut);
    EXPECT_GT(shown->cost.layoutNs, 0);
    EXPECT_GE(shown->cost.blocks, 1);
    EXPECT_GE(shown->cost.characters, 1);
    EXPECT_GE(shown->cost.height, row.height);
}

INSTANTIATE_TEST_SUITE_P(Lines, MeasuredPiece, ::testing::ValuesIn(measuredCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Others' lines that each take a worker a while, then one ordinary line of
// the focused chat: with one worker, the order in which the gate hands
// pieces back is the order it gave them the worker.
struct SharingCase {
    const char* name;
    int keys;  // of the others
    const char* keyPattern;  // a connection, a line feed, a chat
    int linesEach;
    qsizetype shownBefore;  // at most, of the others' lines
};

void PrintTo(const SharingCase& row, std::ostream* out)
{
    *out << row.name;
}

const SharingCase sharingCases[] = {
    {"ADearLineInEachOf40Chats", 40, "1\nchat %1", 1, 1},
    {"ManyLinesOfOneChat", 1, "1\nchat %1", 60, 1},
    {"AnotherConnectionsChats", 30, "2\nchat %1", 2, 1},
};

class SharedWorkers : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharedWorkers, GiveAnOrdinaryLineTheNextTurn)
{
    const SharingCase& row = GetParam();
    KvoTovani::LayoutGate gate(nullptr, 1);
    QObject context;
    QStringList order;
    const QString dear =
        QStringLiteral("<table><tr><td>").repeated(8) + words(600) + QStringLiteral("</td></tr></table>").repeated(8);
    for (int key = 0; key < row.keys; ++key) {
        for (int line = 0; line < row.linesEach; ++line)
            gate.submit(QString::fromLatin1(row.keyPattern).arg(key), dear, LayoutWidths(), &context,
                        [&order](const GatedHtml&) { order << QStringLiteral("dear"); });
    }
    gate.submit(QStringLiteral("1\nfocused"), QStringLiteral("<span style=\"color:#c00000\">word</span>"),
                LayoutWidths(), &context, [&order](const GatedHtml&) { order << QStringLiteral("ordinary"); });
    ASSERT_TRUE(waitFor([&] { return order.contains(QStringLiteral("ordinary")); }));
    EXPECT_LE(order.indexOf(QStringLiteral("ordinary")), row.shownBefore) << str(order.join(QLatin1Char(' ')));
}

INSTANTIATE_TEST_SUITE_P(Keys, SharedWorkers, ::testing::ValuesIn(sharingCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Short pieces that keep coming never keep a long one from its turn.
TEST(SharedWorkers, StartALongPieceWhileShortOnesKeepComing)
{
    KvoTovani::LayoutGate gate(nullptr, 1);
    QObject context;
    QStringList order;
    gate.submit(QStringLiteral("1\nlong"), words(800), LayoutWidths(), &context,
                [&order](const GatedHtml&) { order << QStringLiteral("long"); });
    for (int key = 0; key < 200; ++key)
        gate.submit(QStringLiteral("2\nchat %1").arg(key), QStringLiteral("<span style=\"color:red\">w</span>"),
                    LayoutWidths(), &context, [&order](const GatedHtml&) { order << QStringLiteral("short"); });
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    EXPECT_LE(order.indexOf(QStringLiteral("long")), qsizetype(KvoTovani::LayoutGate::agedStarts) + 1);
}

// Every chat of a desk sent a long line; the chat in view, whose line came
// last, has it measured next, not after all the others.
TEST(SharedWorkers, StartTheLongPieceOfTheKeyInFrontFirst)
{
    KvoTovani::LayoutGate gate(nullptr, 2);
    QObject context;
    QStringList order;
    constexpr int chats = 40;
    for (int key = 0; key < chats; ++key)
        gate.submit(QStringLiteral("1\nchat %1").arg(key), words(800), LayoutWidths(), &context,
                    [&order, key](const GatedHtml&) { order << QString::number(key); });
    gate.setInFront(QStringLiteral("1\nchat %1").arg(chats - 1));
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    ASSERT_EQ(order.size(), chats);
    // The first chat's piece started as it came.
    EXPECT_LE(order.indexOf(QString::number(chats - 1)), 1) << order.join(QLatin1Char(' ')).toStdString();
}

TEST(LayoutGate, NeverCallsBackOnceItsContextIsGone)
{
    KvoTovani::LayoutGate gate;
    bool called = false;
    bool later = false;
    QObject stays;
    {
        QObject gone;
        gate.submit(QStringLiteral("a"), QStringLiteral("x"), LayoutWidths(), &gone,
                    [&called](const GatedHtml&) { called = true; });
    }
    gate.after(QStringLiteral("a"), &stays, [&later] { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_FALSE(called);
}

TEST(LayoutGate, EndsWhileItMeasures)
{
    bool called = false;
    {
        KvoTovani::LayoutGate gate;
        QObject context;
        gate.submit(QStringLiteral("a"), words(20000), LayoutWidths(), &context,
                    [&called](const GatedHtml&) { called = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// The application's destructor clears the palette and fonts that a piece's
// import reads on a worker; the program's gate must have ended before.
TEST(LayoutGate, TheProgramsGateEndsBeforeTheApplicationDoes)
{
    const test_support::process_result ended = test_support::run_process({GATE_END_PROBE});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out, "ended within the application\n");
}

struct BudgetCase {
    const char* name;
    std::vector<PieceCost> pieces;
    qsizetype kept;
};

void PrintTo(const BudgetCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr KvoTovani::DocumentLimits limits{10, 1000, 1000, 100};
const PieceCost notice{1, 10, 10, 0};

const BudgetCase budgetCases[] = {
    {"AllWithin", {{2, 100, 100, 10}, {2, 100, 100, 10}}, 2},
    {"TooManyBlocks", std::vector<PieceCost>(12, PieceCost{1, 1, 1, 1}), 7},
    {"TooTall", std::vector<PieceCost>(5, PieceCost{1, 10, 300, 1}), 2},
    {"TooLongToLayOut", std::vector<PieceCost>(5, PieceCost{1, 10, 10, 40}), 2},
    {"TheNewestStaysWhateverItCosts", {{1, 10, 10, 10}, {1, 10, 5000, 500}}, 1},
};

class DocumentOfPieces : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DocumentOfPieces, KeepsTheNewestWithinSevenEighths)
{
    const BudgetCase& row = GetParam();
    EXPECT_EQ(KvoTovani::newestKept(row.pieces, notice, limits), row.kept);
    DocumentBudget budget(limits);
    for (const PieceCost& piece : row.pieces)
        budget.add(piece);
    const qsizetype leaving = budget.oldestToDrop(notice);
    EXPECT_EQ(budget.over(), leaving > 0 || row.kept < qsizetype(row.pieces.size()));
    EXPECT_EQ(qsizetype(row.pieces.size()) - leaving, row.kept);
    budget.dropOldest(leaving, notice);
    EXPECT_EQ(budget.pieces(), row.kept);
    EXPECT_TRUE(budget.hasNotice());
}

INSTANTIATE_TEST_SUITE_P(Budgets, DocumentOfPieces, ::testing::ValuesIn(budgetCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
