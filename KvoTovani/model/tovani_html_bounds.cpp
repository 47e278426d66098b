#include "model/tovani_html_bounds.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QStringView>

#include <algorithm>
#include <array>
#include <utility>

namespace KvoTovani {

namespace {

const char* const boundsContext = "chat line";

const std::array<QLatin1String, 5> lineMarkers{QLatin1String("<--!TIMESTAMP!-->"), QLatin1String("<--!TXTS!-->"),
                                               QLatin1String("<--!TXTE!-->"), QLatin1String("<--!CNS!-->"),
                                               QLatin1String("<--!CNE!-->")};
// The order in which a server closes them: the canned part inside the text.
const std::array<QLatin1String, 2> endMarkers{QLatin1String("<--!CNE!-->"), QLatin1String("<--!TXTE!-->")};

// What laying out a tag and a table cell costs, in units of a character of
// plain text. Each table level doubles the cost of what it holds, and a run
// without a blank costs more the longer it gets: the line breaking searches
// it anew for every line it wraps to.
constexpr qsizetype tagWork = 8;
constexpr qsizetype cellWork = 64;
constexpr int runWorkShift = 12;

// The length of the line marker at `at`, 0 where none starts.
qsizetype markerLength(QStringView html, qsizetype at)
{
    if (html[at] != QLatin1Char('<') || at + 1 >= html.size() || html[at + 1] != QLatin1Char('-'))
        return 0;
    const QStringView rest = html.mid(at);
    for (const QLatin1String& marker : lineMarkers)
        if (rest.startsWith(marker))
            return marker.size();
    return 0;
}

qsizetype skipBlanks(QStringView html, qsizetype at)
{
    while (at < html.size() && html[at].isSpace())
        ++at;
    return at;
}

// The work of one character of text; `run` counts the characters since the
// last blank.
qsizetype textWork(QChar c, qsizetype& run)
{
    if (c.isSpace()) {
        run = 0;
        return 1;
    }
    return 1 + (++run >> runWorkShift);
}

// A line scanned up to where its layout work would pass a budget.
struct WorkScan {
    qsizetype end = 0;  // where the budget ran out, else the length
    int deepest = 0;  // the deepest table level before `end`
};

WorkScan scanWork(QStringView html, qsizetype budget)
{
    WorkScan scan;
    qsizetype work = 0;
    qsizetype run = 0;
    int depth = 0;
    qsizetype at = 0;
    for (; at < html.size(); ++at) {
        qsizetype cost = 0;
        qsizetype last = at;
        if (html[at] != QLatin1Char('<')) {
            cost = textWork(html[at], run);
        } else if (const qsizetype marker = markerLength(html, at)) {
            last = at + marker - 1;
        } else {
            cost = tagWork;
            qsizetype name = skipBlanks(html, at + 1);
            const bool closing = name < html.size() && html[name] == QLatin1Char('/');
            if (closing)
                name = skipBlanks(html, name + 1);
            const QStringView rest = html.mid(name);
            if (rest.startsWith(QLatin1String("table"), Qt::CaseInsensitive)) {
                depth = closing ? std::max(0, depth - 1) : depth + 1;
                scan.deepest = std::max(scan.deepest, depth);
            } else if (!closing &&
                       (rest.startsWith(QLatin1String("td"), Qt::CaseInsensitive) ||
                        rest.startsWith(QLatin1String("th"), Qt::CaseInsensitive))) {
                cost += cellWork;
            }
        }
        // Past 40 levels any cost passes any budget.
        work += cost << std::clamp(depth - 1, 0, 40);
        if (work > budget)
            break;
        at = last;
    }
    scan.end = at;
    return scan;
}

// A length of at most `at` that ends outside a tag, a marker, an entity and
// a surrogate pair.
qsizetype safeCut(QStringView html, qsizetype at)
{
    qsizetype cut = std::min(at, html.size());
    if (cut > 0 && html[cut - 1].isHighSurrogate())
        --cut;
    if (cut <= 0)
        return 0;
    const qsizetype open = html.lastIndexOf(QLatin1Char('<'), cut - 1);
    if (open > html.lastIndexOf(QLatin1Char('>'), cut - 1))
        cut = open;
    if (cut <= 0)
        return 0;
    // An entity is a few characters between "&" and ";".
    const qsizetype amp = html.lastIndexOf(QLatin1Char('&'), cut - 1);
    if (amp >= 0 && amp > html.lastIndexOf(QLatin1Char(';'), cut - 1) && cut - amp <= 32)
        cut = amp;
    return cut;
}

// The end markers that the dropped part held, in the order they last stand in it.
QString droppedEndMarkers(QStringView dropped)
{
    std::array<std::pair<qsizetype, QLatin1String>, endMarkers.size()> found;
    for (std::size_t i = 0; i < endMarkers.size(); ++i)
        found[i] = {dropped.lastIndexOf(endMarkers[i]), endMarkers[i]};
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString markers;
    for (const auto& [position, marker] : found)
        if (position >= 0)
            markers += marker;
    return markers;
}

// The brackets stay outside the translated words: the translator reads a
// text that begins with "[" as its own markup.
QString visibleMarker(const char* words)
{
    return QLatin1Char('[') + QCoreApplication::translate(boundsContext, words).toHtmlEscaped() + QLatin1Char(']');
}

QString shortenedMarker()
{
    return visibleMarker("line shortened");
}

QString asTextMarker()
{
    return visibleMarker("line shown as text");
}

// The most work that what follows a cut may take: a blank, both markers
// with a blank each, at the deepest table level allowed (the end markers
// put back take none).
qsizetype suffixWork(const HtmlLimits& limits)
{
    const qsizetype length = 3 + shortenedMarker().size() + asTextMarker().size();
    return length << std::clamp(limits.maxTableDepth - 1, 0, 40);
}

BoundedHtml shownAsText(QStringView html, const HtmlLimits& limits, QString reason)
{
    const qsizetype budget = limits.maxWork - suffixWork(limits);
    QString out;
    out.reserve(std::min(budget, html.size() * 2));
    qsizetype work = 0;
    qsizetype run = 0;
    qsizetype at = 0;
    while (at < html.size()) {
        if (const qsizetype marker = markerLength(html, at)) {
            out += html.mid(at, marker);
            at += marker;
            continue;
        }
        const QChar c = html[at];
        qsizetype length = 1;
        if (c.isHighSurrogate() && at + 1 < html.size() && html[at + 1].isLowSurrogate())
            length = 2;
        QStringView piece = html.mid(at, length);
        if (c == QLatin1Char('<'))
            piece = u"&lt;";
        else if (c == QLatin1Char('>'))
            piece = u"&gt;";
        else if (c == QLatin1Char('&'))
            piece = u"&amp;";
        else if (c == QLatin1Char('"'))
            piece = u"&quot;";
        qsizetype pieceRun = run;
        qsizetype pieceWork = 0;
        for (const QChar part : piece)
            pieceWork += textWork(part, pieceRun);
        if (work + pieceWork > budget)
            break;
        work += pieceWork;
        run = pieceRun;
        out += piece;
        at += length;
    }
    const bool cut = at < html.size();
    out += QLatin1Char(' ');
    if (cut) {
        out += shortenedMarker() + QLatin1Char(' ');
        reason += QStringLiteral(", cut after %1 of %2 characters").arg(at).arg(html.size());
    }
    out += asTextMarker();
    out += droppedEndMarkers(html.mid(at));
    return {out, HtmlBound::ShownAsText, reason};
}

}  // namespace

HtmlLimits chatLineLimits()
{
    HtmlLimits limits;
    limits.maxWork = 256 * 1024;
    limits.maxTableDepth = 8;
    return limits;
}

BoundedHtml boundHtml(const QString& html, const HtmlLimits& limits)
{
    const WorkScan whole = scanWork(html, limits.maxWork);
    if (whole.deepest > limits.maxTableDepth)
        return shownAsText(html, limits, QStringLiteral("tables nested more than %1 deep").arg(limits.maxTableDepth));
    if (whole.end == html.size())
        return {html, HtmlBound::Within, {}};
    const QStringView view(html);
    const qsizetype keep = safeCut(view, scanWork(view, limits.maxWork - suffixWork(limits)).end);
    QString out = view.left(keep).toString() + QLatin1Char(' ') + shortenedMarker() + droppedEndMarkers(view.mid(keep));
    return {std::move(out), HtmlBound::Shortened,
            QStringLiteral("more than its layout bound, cut after %1 of %2 characters").arg(keep).arg(html.size())};
}

QString htmlWithinBounds(const QString& html, const char* what)
{
    BoundedHtml bounded = boundHtml(html, chatLineLimits());
    if (bounded.bound == HtmlBound::Shortened)
        qDebug().noquote() << what << "shortened:" << bounded.reason;
    else if (bounded.bound == HtmlBound::ShownAsText)
        qDebug().noquote() << what << "shown as text:" << bounded.reason;
    return std::move(bounded.html);
}

}  // namespace KvoTovani
