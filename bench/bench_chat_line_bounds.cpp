// The worst chat line within the bounds against a hundred ordinary ones, in
// one run: a shown pane of 100 ordinary lines gets either 100 more, each
// followed by the event loop's turn (its layout and paint), or one hostile
// line of a shape that the bounds cut or show as text, then the same turn.
// Each hostile line is far past the bounds, so what the pane lays out is the
// most of that shape the bounds let through. The counter "growth" is the
// hostile line's time over the hundred lines' (goal: at most 1); "small_ms"
// and "large_ms" are the two times. The lines added are taken out again,
// untimed.
#include "bench_growth.h"
#include "bench_qt_app.h"

#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "core/qtutils_text_bounds.h"
#include "model/tovani_html_bounds.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

QString line(const QString& text)
{
    return QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->") + text +
        QStringLiteral("<--!CNE!--><--!TXTE!-->");
}

QString ordinary(int number)
{
    return line(QStringLiteral("Where is my parcel number %1? I ordered it last week.").arg(number));
}

QString repeatedTo(const QString& piece, qsizetype size)
{
    return piece.repeated(size / piece.size() + 1);
}

QString numbered(const QString& pattern, int count)
{
    QString out;
    for (int number = 0; number < count; ++number)
        out += pattern.arg(number);
    return out;
}

class Pane {
public:
    explicit Pane(std::vector<QString> added) : m_added(std::move(added))
    {
        auto* data = new KvoTovani::ChatWidgetData(-1, QStringLiteral("bench"));
        m_pane = std::make_unique<KvoTovani::ChatWidget>(data);
        data->setParent(m_pane.get());
        m_pane->resize(600, 500);
        m_pane->show();
        for (int number = 0; number < 100; ++number)
            m_pane->addLine(QDateTime::currentDateTime(), ordinary(number));
        QApplication::processEvents();
    }

    int add()
    {
        QTextDocument* document = m_pane->transcript()->document();
        m_end = document->lastBlock().position() + document->lastBlock().length() - 1;
        for (const QString& html : m_added) {
            m_pane->addLine(QDateTime::currentDateTime(), html);
            QApplication::processEvents();
        }
        return document->blockCount();
    }

    void takeOut()
    {
        QTextCursor cursor(m_pane->transcript()->document());
        cursor.setPosition(m_end);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QApplication::processEvents();
    }

private:
    std::unique_ptr<KvoTovani::ChatWidget> m_pane;
    std::vector<QString> m_added;
    int m_end = 0;
};

void againstOrdinaryLines(benchmark::State& state, const QString& hostile)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_line_bounds");
    std::vector<QString> hundred;
    for (int number = 100; number < 200; ++number)
        hundred.push_back(ordinary(number));
    Pane ordinaryLines(std::move(hundred));
    Pane hostileLine({hostile});
    bench::report_growth(
        state, ordinaryLines, hostileLine, [](Pane& pane) { return pane.add(); }, [](Pane& pane) { pane.takeOut(); });
}

// Plain words, 10 MB: cut at the work bound.
void bm_worst_words(benchmark::State& state)
{
    againstOrdinaryLines(state, line(repeatedTo(QStringLiteral("word "), 10 * 1024 * 1024)));
}

// One word without a blank, whose line breaking costs more the longer it is.
void bm_worst_word(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QString(1024 * 1024, QLatin1Char('x'))));
}

// A pasted text of short lines, a tag on each.
void bm_worst_pasted_lines(benchmark::State& state)
{
    againstOrdinaryLines(state, line(repeatedTo(QStringLiteral("A line of a pasted log<br>"), 4 * 1024 * 1024)));
}

// 5.4 MB of "<b>x</b>".
void bm_worst_tags(benchmark::State& state)
{
    againstOrdinaryLines(state, line(repeatedTo(QStringLiteral("<b>x</b>"), 5400 * 1024)));
}

// One table of 150,000 rows.
void bm_worst_cells(benchmark::State& state)
{
    QString rows = QStringLiteral("<table border=\"1\">");
    for (int row = 0; row < 150000; ++row)
        rows += QStringLiteral("<tr><td>%1</td><td>x</td></tr>").arg(row);
    againstOrdinaryLines(state, line(rows + QStringLiteral("</table>")));
}

// Tables nested as deep as allowed, the innermost full of cells (as many
// as allowed).
void bm_worst_nesting(benchmark::State& state)
{
    againstOrdinaryLines(
        state,
        line(QStringLiteral("<table><tr><td>").repeated(8) + repeatedTo(QStringLiteral("<td>x</td>"), 1024 * 1024)));
}

// The line of 751 bytes: tables nested 22 deep, shown as text.
void bm_nested_22_deep(benchmark::State& state)
{
    againstOrdinaryLines(state,
                         line(QStringLiteral("<table><tr><td>").repeated(22) + QStringLiteral("x") +
                              QStringLiteral("</td></tr></table>").repeated(22)));
}

// Tables left open, 21 of them (444 bytes): a browser, and so the bounds,
// read each as closed by the next.
void bm_unclosed_tables(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<table><td>x</table>").repeated(21)));
}

// Time markers with a word after each (times alone join into one run: the
// layout does not break between numbers), as many as the characters allow
// once each is filled in.
void bm_worst_time_markers(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<--!TIMESTAMP!--> at ").repeated(100000)));
}

// Runs of the longest length allowed, joined by no-break spaces (which do
// not break a line) and ended by a blank, as many as the characters allow.
void bm_worst_no_break_runs(benchmark::State& state)
{
    const QString run = QString::fromUtf8("x\u00a0").repeated(2047) + QStringLiteral("x ");
    againstOrdinaryLines(state, line(repeatedTo(run, 1024 * 1024)));
}

// Letters with the most combining marks allowed, in words, as many as the
// characters allow.
void bm_worst_marks(benchmark::State& state)
{
    const QString letter = QStringLiteral("e") + QString(16, QChar(0x0301));
    againstOrdinaryLines(state, line(repeatedTo(letter.repeated(8) + QLatin1Char(' '), 1024 * 1024)));
}

// Small tables, one cell each, 1,490 of them: as many as allowed are kept.
void bm_worst_small_tables(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<table><tr><td>x</table>").repeated(1490)));
}

// Lines kept whole ("pre") of the longest run allowed, as many as the
// characters allow.
void bm_worst_pre(benchmark::State& state)
{
    const QString row = QStringLiteral("ab ").repeated(1300) + QLatin1Char('\n');
    againstOrdinaryLines(state,
                         line(QStringLiteral("<pre>") + repeatedTo(row, 1024 * 1024) + QStringLiteral("</pre>")));
}

// Items of one list, 8,190 of them: Qt's layout of a list grows with the
// square of its items, so each weighs as several elements.
void bm_worst_list_items(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<ul>") + QStringLiteral("<li>x</li>").repeated(8190)));
}

// Pictures, 8,190 of them, each naming a file that does not load.
void bm_worst_pictures(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<img src=\"a\">").repeated(8190)));
}

// Pictures as tall as allowed, which the height's bound counts.
void bm_worst_tall_pictures(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<img src=\"a\" height=\"9000000\"><br>x").repeated(8190)));
}

// A font face of its own on each word, 8,000 of them.
void bm_worst_font_faces(benchmark::State& state)
{
    againstOrdinaryLines(state, line(numbered(QStringLiteral("<font face=\"F%1\">x</font>"), 8000)));
}

// A style's font family of its own on each word, 8,000 of them.
void bm_worst_font_families(benchmark::State& state)
{
    againstOrdinaryLines(state, line(numbered(QStringLiteral("<span style=\"font-family:F%1\">x</span>"), 8000)));
}

// Canned-response start markers, 47,660 of them: Qt reads each as an
// element it does not know.
void bm_worst_canned_markers(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<--!CNS!-->").repeated(47660)));
}

// Text start markers, 43,688 of them.
void bm_worst_text_markers(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<--!TXTS!-->").repeated(43688)));
}

// Line breaks, 8,000 of them with nothing between: the height's bound.
void bm_worst_line_breaks(benchmark::State& state)
{
    againstOrdinaryLines(state, line(QStringLiteral("<br>").repeated(8000)));
}

// Links, each to an address of its own, 10,000 of them.
void bm_worst_links(benchmark::State& state)
{
    againstOrdinaryLines(state, line(numbered(QStringLiteral("<a href=\"https://a.example/%1\">x</a> "), 10000)));
}

// Thai words, a blank after each 4,000 characters or none: Qt breaks Thai
// with a dictionary, at a cost more than linear in a stretch's length, so
// the cut reads no stretch longer than a run. In a Release build, growth
// near 2 per doubling of the text, none without blanks (cut at the first
// run). Under the address sanitizer the dictionary's buffers are copied
// each time they grow, and Qt's analysis of the whole text grows far
// faster, blanks or not: time these in a Release build.
void bm_thai_text_cut(benchmark::State& state)
{
    const QString words = QString::fromUtf8("สวัสดีครับภาษาไทยง่ายนิดเดียว");
    const QString stretch = state.range(1) ? words.repeated(4000 / words.size()) + QLatin1Char(' ') : words;
    const QString text = repeatedTo(stretch, state.range(0)).left(state.range(0));
    const QtUtils::TextLimits limits = KvoTovani::chatLineLimits().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(QtUtils::cutWithinBounds(text, limits));
}

// The whole bounds on one line: 27,000 characters of words, then 380
// pictures each followed by 203 characters of Thai.
void bm_bound_pictures_then_thai(benchmark::State& state)
{
    const QString thai = QString::fromUtf8("สวัสดีครับภาษาไทยง่ายนิดเดียว");
    const QString html = line(repeatedTo(QStringLiteral("where is my parcel "), 27000).left(27000) +
                              (QStringLiteral("<img src=\"x.png\">") + thai.repeated(7)).repeated(380));
    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    for (auto _ : state)
        benchmark::DoNotOptimize(KvoTovani::boundHtml(html, limits));
}

BENCHMARK(bm_thai_text_cut)->ArgsProduct({{10000, 20000, 40000}, {0, 1}})->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_bound_pictures_then_thai)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_words)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_word)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_pasted_lines)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_tags)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_cells)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_nesting)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_nested_22_deep)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_unclosed_tables)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_time_markers)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_no_break_runs)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_marks)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_small_tables)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_pre)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_list_items)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_pictures)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_tall_pictures)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_font_faces)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_font_families)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_canned_markers)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_text_markers)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_line_breaks)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_worst_links)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
