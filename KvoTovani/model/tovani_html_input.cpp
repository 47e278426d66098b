/*
 * Cuts and measures a line of HTML by plain scans over its characters, before a parser reads it.
 * Tags are read in two ways: afterMarkup follows what is shown, passing over comments and script
 * text, and serves the estimate in surelyPastText; boundedTags follows the parser's name and
 * attribute rules and serves the refusal. The results of readHtmlInput and boundedTags carry a
 * reason, empty when no bound was passed. The functions share no state. The markers must already
 * be placeholders, since the "<" of a raw "<--!" would count as a tag or as text here.
 */
#include "model/tovani_html_input.h"

#include "model/tovani_html_markers.h"

#include <algorithm>
#include <array>

namespace KvoTovani {

namespace {

// Compares ranges by hand, because QChar::isLetter also accepts letters outside ASCII, which start
// no tag.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Where the markup that starts with the "<" at `at` ends: after a tag (its
// quoted values may hold a ">"), a comment, or the text of an element whose
// text is not read as HTML or not shown; the "<" alone when it starts none.
qsizetype afterMarkup(QStringView html, qsizetype at)
{
    const QStringView rest = html.mid(at);
    // Searches from the second character, so the dashes of "<!--" may belong to the end too:
    // "<!-->" ends after its fifth character. Without an end the rest of the input is taken as
    // markup, which keeps the count of shown text low.
    const auto after = [&](QStringView end) {
        const qsizetype found = rest.indexOf(end, 1, Qt::CaseInsensitive);
        return found < 0 ? html.size() : at + found + end.size();
    };
    if (rest.startsWith(QLatin1String("<!--")))
        return after(u"-->");
    if (rest.size() < 2)
        return at + 1;
    const QChar next = rest[1];
    const bool endTag = next == QLatin1Char('/');
    // A "<" before anything else, as in "1 < 2", is text. The result at + 1 is the sign by which
    // surelyPastText counts it as shown.
    if (!isAsciiLetter(next) && !endTag && next != QLatin1Char('!') && next != QLatin1Char('?'))
        return at + 1;
    qsizetype end = 1 + (endTag ? 1 : 0);
    const qsizetype nameStart = end;
    while (end < rest.size() && isAsciiLetterOrDigit(rest[end]))
        ++end;
    // Empty after "<!" and "<?", and so equal to none of the names below.
    const QString name = rest.mid(nameStart, end - nameStart).toString().toLower();
    for (; end < rest.size() && rest[end] != QLatin1Char('>'); ++end) {
        if (rest[end] == QLatin1Char('"') || rest[end] == QLatin1Char('\'')) {
            const qsizetype close = rest.indexOf(rest[end], end + 1);
            if (close < 0)
                return html.size();
            end = close;
        }
    }
    if (end == rest.size())
        return html.size();
    static const std::array<QLatin1String, 13> unread{
        QLatin1String("iframe"),   QLatin1String("math"),      QLatin1String("noembed"),  QLatin1String("noframes"),
        QLatin1String("noscript"), QLatin1String("plaintext"), QLatin1String("script"),   QLatin1String("style"),
        QLatin1String("svg"),      QLatin1String("template"),  QLatin1String("textarea"), QLatin1String("title"),
        QLatin1String("xmp")};
    // End tags are kept out, or "</script>" would search on for the next one. The result is where
    // the closing tag starts, so that the caller's next step reads it as a tag: "<style>b</style>"
    // at 0 gives 8.
    if (!endTag && std::find(unread.begin(), unread.end(), name) != unread.end()) {
        const qsizetype closing = rest.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
        return closing < 0 ? html.size() : at + closing;
    }
    return at + end + 1;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
        c == QLatin1Char('\f');
}

// Wider than the name read in afterMarkup: "o:p" is one name here, but "o" there.
bool isTagNameCharacter(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
        c == QLatin1Char('.');
}

}  // namespace

// Tags are counted only in what the first cut kept, so when both bounds are passed the reason
// names the tags.
HtmlInput readHtmlInput(QString placeheld, const HtmlLimits& limits)
{
    QString reason;
    qsizetype keep = placeheld.size();
    if (keep > limits.maxInput) {
        keep = limits.maxInput;
        // A cut between the halves of a surrogate pair would leave half a character, so the whole
        // pair goes.
        if (keep > 0 && placeheld[keep - 1].isHighSurrogate())
            --keep;
        reason = QStringLiteral("more than %1 characters").arg(limits.maxInput);
    }
    qsizetype tags = 0;
    for (qsizetype at = 0; at < keep; ++at) {
        // Counts each "<", end tags and stray ones included, and cuts before the one too many:
        // with maxTags 2, "<b><i><u>" keeps 6 characters.
        if (placeheld[at] == QLatin1Char('<') && ++tags > limits.maxTags) {
            keep = at;
            reason = QStringLiteral("more than %1 tags").arg(limits.maxTags);
            break;
        }
    }
    placeheld.truncate(keep);
    return {std::move(placeheld), std::move(reason)};
}

qsizetype surelyPastText(QStringView html, qsizetype most)
{
    qsizetype shown = 0;
    for (qsizetype at = 0; at < html.size();) {
        // With `most` 2, "abcd" gives 3: the third character takes `shown` past the bound and the
        // next turn returns. At a low surrogate the return waits a turn, so that the cut splits no
        // pair.
        if (shown > most && !html[at].isLowSurrogate())
            return at;
        const QChar c = html[at];
        if (c == QLatin1Char('<')) {
            const qsizetype end = afterMarkup(html, at);
            if (end == at + 1)
                ++shown;
            at = end;
            continue;
        }
        ++at;
        if (c == QLatin1Char('&')) {
            while (at < html.size() && (isAsciiLetterOrDigit(html[at]) || html[at] == QLatin1Char('#')))
                ++at;
            if (at < html.size() && html[at] == QLatin1Char(';'))
                ++at;
        }
        // `at` is already one past `c`, so at - 2 is the character before it. After a reference it
        // points elsewhere, but the value matters only where `c` is a line feed.
        const bool afterTag = at >= 2 && html[at - 2] == QLatin1Char('>');
        if (c != QLatin1Char('\r') && !(c == QLatin1Char('\n') && afterTag) && !isMarkerPlaceholder(c) &&
            !c.isLowSurrogate())
            ++shown;
    }
    return html.size();
}

// Returns at the first tag over a bound, with html holding only what was copied until then: look
// at the reason before using html.
ParseInput boundedTags(QStringView html, const HtmlLimits& limits)
{
    ParseInput input;
    input.html.reserve(html.size());
    const qsizetype size = html.size();
    // Where the part not yet copied starts. Tags that stay are copied along with the text around
    // them; only a left-out tag ends a stretch, so "a<body>b" is copied as "a" and "b".
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at)) {
        const qsizetype nameStart = at + (at + 1 < size && html[at + 1] == QLatin1Char('/') ? 2 : 1);
        if (nameStart >= size ||
            !(isAsciiLetter(html[nameStart]) || html[nameStart] == QLatin1Char('_') ||
              html[nameStart] == QLatin1Char(':') || html[nameStart] == QLatin1Char('.'))) {
            ++at;
            continue;
        }
        qsizetype end = nameStart;
        while (end < size && isTagNameCharacter(html[end]))
            ++end;
        const QString name = html.mid(nameStart, end - nameStart).toString().toLower();
        const auto closes = [&](qsizetype i) {
            return html[i] == QLatin1Char('>') ||
                (html[i] == QLatin1Char('/') && i + 1 < size && html[i + 1] == QLatin1Char('>'));
        };
        qsizetype attributes = 0;
        qsizetype longestValue = 0;
        // Each turn moves `end` on, so the loop ends: an attribute starts at a character that is
        // neither blank nor closing, and if that is "=", its name is empty and the "=" itself is
        // stepped over.
        while (end < size) {
            while (end < size && (isBlank(html[end]) || (html[end] == QLatin1Char('/') && !closes(end))))
                ++end;
            if (end == size || closes(end))
                break;
            ++attributes;
            while (end < size && !isBlank(html[end]) && html[end] != QLatin1Char('>') && html[end] != QLatin1Char('='))
                ++end;
            while (end < size && isBlank(html[end]))
                ++end;
            if (end == size || html[end] != QLatin1Char('='))
                continue;
            ++end;
            while (end < size && isBlank(html[end]))
                ++end;
            qsizetype value = 0;
            if (end < size && (html[end] == QLatin1Char('"') || html[end] == QLatin1Char('\''))) {
                qsizetype close = html.indexOf(html[end], end + 1);
                // An unclosed quote takes the rest of the input as its value. `end` then becomes
                // size + 1, which stops the loop and which the std::min after it brings back to
                // size.
                if (close < 0)
                    close = size;
                value = close - end - 1;
                end = close + 1;
            } else {
                const qsizetype start = end;
                while (end < size && !isBlank(html[end]) && html[end] != QLatin1Char('>'))
                    ++end;
                value = end - start;
            }
            longestValue = std::max(longestValue, value);
        }
        // Steps over "/>" or ">", so the length compared next includes the tag's brackets.
        end = std::min(size, end + (end < size && html[end] == QLatin1Char('/') ? 2 : 1));
        if (end - at > limits.maxTagLength)
            input.reason = QStringLiteral("a tag of more than %1 characters").arg(limits.maxTagLength);
        else if (attributes > limits.maxAttributes)
            input.reason = QStringLiteral("a tag of more than %1 attributes").arg(limits.maxAttributes);
        else if (longestValue > limits.maxValueLength)
            input.reason = QStringLiteral("a value of more than %1 characters").arg(limits.maxValueLength);
        if (!input.reason.isEmpty())
            return input;
        if (name == QLatin1String("html") || name == QLatin1String("head") || name == QLatin1String("body")) {
            input.html += html.mid(copied, at - copied);
            copied = end;
        }
        at = end;
    }
    input.html += html.mid(copied);
    return input;
}

QString withBareReferencesAsText(const QString& html)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto isHexDigit = [&](QChar c) {
        return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(QLatin1String("&#")); at >= 0; at = html.indexOf(QLatin1String("&#"), at + 2)) {
        const QStringView after = QStringView(html).mid(at + 2);
        const bool hex = !after.isEmpty() && (after[0] == QLatin1Char('x') || after[0] == QLatin1Char('X'));
        if (hex ? after.size() > 1 && isHexDigit(after[1]) : !after.isEmpty() && isDigit(after[0]))
            continue;
        if (out.isEmpty())
            out.reserve(html.size() + 64);
        out += QStringView(html).mid(copied, at - copied);
        out += QLatin1String("&amp;");
        // Only the "&" is replaced; the "#" goes with the next stretch: "a&#b" becomes "a&amp;#b".
        copied = at + 1;
    }
    // A replacement sets `copied` to at least 1, so 0 means there was none, and the string is
    // returned as it came.
    if (copied == 0)
        return html;
    out += QStringView(html).mid(copied);
    return out;
}

}  // namespace KvoTovani
