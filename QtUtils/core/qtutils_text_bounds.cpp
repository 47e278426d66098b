#include "core/qtutils_text_bounds.h"

#include <QtCore/QChar>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace QtUtils {

namespace {

// The last grapheme cluster boundary at or before `at`.
qsizetype clusterStartAtOrBefore(QStringView text, qsizetype at)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    clusters.setPosition(at);
    if (clusters.isAtBoundary())
        return at;
    return std::max<qsizetype>(0, clusters.toPreviousBoundary());
}

// Where a line ends whatever follows it (Unicode's mandatory breaks): after
// a line feed, a carriage return not before one, the other line ends and
// the line and paragraph separators.
bool endsLine(QStringView text, qsizetype at)
{
    switch (text[at].unicode()) {
    case u'\r':
        return at + 1 == text.size() || text[at + 1] != u'\n';
    case u'\n':
    case 0x0b:
    case 0x0c:
    case 0x85:
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
        return true;
    default:
        return false;
    }
}

// Where the line that goes on at `from` ends; past the text's end if none
// does.
qsizetype lineEndFrom(QStringView text, qsizetype from)
{
    for (qsizetype at = from; at < text.size(); ++at)
        if (endsLine(text, at))
            return at + 1;
    return text.size() + 1;
}

// Where the first run longer than the limit passes it, else the length.
// Qt's finder misses the break at some lines' ends after a number ("a1\nb"
// and "90 \nb" are one run to it), where the layout breaks all the same: a
// line's end ends a run too, or text within the bounds would be cut, and
// cut again when its cut is bounded anew.
qsizetype runsCut(QStringView text, qsizetype maxRun)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text.data(), text.size());
    qsizetype start = 0;
    qsizetype lineEnd = lineEndFrom(text, 0);
    for (qsizetype at = lines.toNextBoundary(); at >= 0; at = lines.toNextBoundary()) {
        for (; lineEnd <= at; lineEnd = lineEndFrom(text, lineEnd)) {
            if (lineEnd - start > maxRun)
                return clusterStartAtOrBefore(text, start + maxRun);
            start = lineEnd;
        }
        if (at - start > maxRun)
            return clusterStartAtOrBefore(text, start + maxRun);
        start = at;
    }
    return text.size() - start > maxRun ? clusterStartAtOrBefore(text, start + maxRun) : text.size();
}

// Where the first cluster with more marks than allowed passes the limit,
// else the length.
qsizetype clustersCut(QStringView text, qsizetype maxMarks)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end >= 0; end = clusters.toNextBoundary()) {
        if (end - start > maxMarks + 1) {
            qsizetype points = 0;
            for (qsizetype at = start; at < end; ++at) {
                if (text[at].isLowSurrogate())
                    continue;
                if (points++ == maxMarks + 1)
                    return at;
            }
        }
        start = end;
    }
    return text.size();
}

// The longest start of `text` whose characters, stacked marks weighed,
// stay within `most`.
qsizetype weighedLength(QStringView text, qsizetype most, qsizetype stackedMarkWeight)
{
    if (stackedMarkWeight <= 1)
        return std::min(text.size(), most);
    qsizetype weight = 0;
    qsizetype marks = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // No mark comes before U+0300.
        if (text[at].unicode() < 0x300) {
            if (weight == most)
                break;
            ++weight;
            ++at;
            marks = 0;
            continue;
        }
        const qsizetype width =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
        const char32_t code = width == 2 ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
        const QChar::Category category = QChar::category(code);
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing;
        marks = mark ? marks + 1 : 0;
        const qsizetype next = weight + (marks > 2 ? stackedMarkWeight : 1) * width;
        if (next > most)
            break;
        weight = next;
        at += width;
    }
    return at;
}

// Below U+0300 no character is a mark or joins a cluster but CR LF, and the
// paragraph separator and the object character (an image) stand alone too:
// in text of these, the clusters need no QTextBoundaryFinder, whose
// analysis of a long text costs about as much as the layout's own.
bool isPlainUnit(QChar c)
{
    return c.unicode() < 0x300 || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter;
}

// clusterStartAtOrBefore in plain text.
qsizetype plainClusterStart(QStringView text, qsizetype at)
{
    const bool inPair =
        at > 0 && at < text.size() && text[at - 1] == QLatin1Char('\r') && text[at] == QLatin1Char('\n');
    return inPair ? at - 1 : at;
}

// Qt finds the line-break opportunities between Thai letters with a
// dictionary, stretch by stretch of them, at a cost that grows with the
// square of a stretch's length: in each boundary finder here and again in
// the layout. Where the first stretch longer than `maxRun` passes it, else
// the length.
qsizetype thaiStretchesCut(QStringView text, qsizetype maxRun)
{
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < 0x0e01 || unit > 0x0e5b)
            start = at + 1;
        else if (at - start == maxRun)
            return at;
    }
    return text.size();
}

}  // namespace

TextLimits fieldTextLimits()
{
    TextLimits limits;
    limits.maxCharacters = 4096;
    limits.maxRun = 4096;
    limits.maxClusterMarks = 16;
    return limits;
}

TextCut cutWithinBounds(QStringView text, const TextLimits& limits)
{
    return cutWithinBounds(text, text, limits);
}

TextCut cutWithinBounds(QStringView text, QStringView breaks, const TextLimits& limits)
{
    // Nothing past the character limit is read, so the cost stays bounded too.
    QStringView read = text.left(weighedLength(text, limits.maxCharacters, limits.stackedMarkWeight));
    // Nor past a long stretch of Thai, which the finders read more than once.
    const qsizetype stretches =
        std::min(thaiStretchesCut(read, limits.maxRun), thaiStretchesCut(breaks.left(read.size()), limits.maxRun));
    const bool pastStretch = stretches < read.size();
    read = read.left(stretches);
    // Whether the cut there splits a cluster shows with the character after it.
    const QStringView seen = text.left(read.size() + 1);
    // No cluster of plain text holds more than one mark (CR LF).
    const bool plain = limits.maxClusterMarks >= 1 && std::all_of(seen.begin(), seen.end(), isPlainUnit);
    TextCut cut{read.size(), TextBound::Within};
    if (read.size() < text.size())
        cut = {plain ? plainClusterStart(seen, read.size()) : clusterStartAtOrBefore(seen, read.size()),
               pastStretch ? TextBound::Run : TextBound::Characters};
    if (const qsizetype runs = runsCut(breaks.left(read.size()), limits.maxRun);
        runs < read.size() && runs <= cut.length)
        cut = {runs, TextBound::Run};
    if (plain)
        return cut;
    if (const qsizetype marks = clustersCut(read, limits.maxClusterMarks); marks < read.size() && marks <= cut.length)
        cut = {marks, TextBound::ClusterMarks};
    return cut;
}

QString shownText(const QString& text, const TextLimits& limits)
{
    if (cutWithinBounds(text, limits).bound == TextBound::Within)
        return text;
    // The ellipsis continues the run it follows and takes a character.
    TextLimits room = limits;
    room.maxCharacters = std::max<qsizetype>(0, limits.maxCharacters - 1);
    room.maxRun = std::max<qsizetype>(0, limits.maxRun - 1);
    return text.left(cutWithinBounds(text, room).length) + QChar(0x2026);
}

}  // namespace QtUtils
