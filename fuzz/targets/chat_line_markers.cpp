// A chat line's server HTML and stored time from hostile bytes: the first
// field is the record's "sent" value, the rest the HTML. Rendering replaces
// every time marker once (an empty time may join the text around it into a
// new one) and leaves everything else, the other markers included;
// an extraction is either empty or text that stands in the HTML between its
// two markers, and is empty whenever no start marker comes before an end
// marker; the plain text is empty when the HTML form is. The plain text
// read only as far as a few characters finds the markers the whole reading
// finds, in the same order, each at most one past that length.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_html_plain_text.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace {

const QString timeMarker = QStringLiteral("<--!TIMESTAMP!-->");

// Whether `start` occurs somewhere before a later `end`.
bool pairInOrder(const QString& html, const QString& start, const QString& end)
{
    const qsizetype first = html.indexOf(start);
    return first >= 0 && html.indexOf(end, first + start.size()) >= 0;
}

void checkExtraction(const QString& html, const QString& start, const QString& end, const QString& found)
{
    if (!pairInOrder(html, start, end)) {
        fuzz::expect(found.isEmpty(), "text extracted without its marker pair");
        return;
    }
    if (!found.isEmpty())
        fuzz::expect(html.contains(start + found + end), "extracted text does not stand between its markers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    const QMap<QString, QString> record{{QStringLiteral("sent"), QString::fromStdString(in.field())}};
    const QString html = QString::fromStdString(in.rest());

    const QDateTime time = KvoTovani::chatLineRecordTime(record);
    const QString rendered = KvoTovani::chatLineRender(html, time);
    if (!html.contains(timeMarker)) {
        fuzz::expect(rendered == html, "HTML without a time marker changed on rendering");
    } else {
        QString expected = html;
        expected.replace(timeMarker, KvoTovani::smartTodayTimestamp(time));
        fuzz::expect(rendered == expected, "rendering changed more than the time markers");
    }

    const QString textStart = QStringLiteral("<--!TXTS!-->");
    const QString textEnd = QStringLiteral("<--!TXTE!-->");
    const QString extracted = KvoTovani::chatLineExtractHtml(html);
    checkExtraction(html, textStart, textEnd, extracted);
    const QString plain = KvoTovani::chatLineExtractPlain(html);
    if (extracted.isEmpty())
        fuzz::expect(plain.isEmpty(), "plain text without its HTML");

    const QString canned = KvoTovani::chatLineExtractCanned(html);
    if (!pairInOrder(html, QStringLiteral("<--!CNS!-->"), QStringLiteral("<--!CNE!-->")))
        fuzz::expect(canned.isEmpty(), "a canned text extracted without its marker pair");

    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(html, limits);
    const KvoTovani::BoundedHtml again = KvoTovani::boundHtml(bounded.html, limits);
    fuzz::expect(again.bound == KvoTovani::HtmlBound::Within && again.html == bounded.html,
                 "bounded HTML is not within the bounds");

    constexpr qsizetype shortRead = 16;
    const KvoTovani::HtmlPlainText whole = KvoTovani::readHtmlPlainText(html);
    const KvoTovani::HtmlPlainText start = KvoTovani::readHtmlPlainText(html, shortRead);
    fuzz::expect(start.markers.size() == whole.markers.size(), "a short reading found other markers");
    for (size_t i = 0; i < start.markers.size() && i < whole.markers.size(); ++i) {
        fuzz::expect(start.markers[i].second == whole.markers[i].second, "a short reading found other markers");
        fuzz::expect(start.markers[i].first <= shortRead + 1, "a short reading put a marker past its text");
    }
    return 0;
}
