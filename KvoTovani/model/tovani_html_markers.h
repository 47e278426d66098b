// The chat line's markers ("<--!TIMESTAMP!-->", "<--!TXTS!-->",
// "<--!TXTE!-->", "<--!CNS!-->", "<--!CNE!-->") while the bounds on outside
// HTML (tovani_html_bounds.h) read a line: a parser would read "<--!" as
// the start of a tag, so each stands as a placeholder, a character of the
// private use area, from the input until the line is written back. Also
// the visible markers a bounded line ends with.
//
// Pure functions over values, any thread; the marker texts go through the
// translator. Nothing throws but allocation.
#pragma once

#include <QtCore/QChar>
#include <QtCore/QLatin1String>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>

namespace KvoTovani {

// The markers in the order of their placeholders.
inline const std::array<QLatin1String, 5> lineMarkers{QLatin1String("<--!TIMESTAMP!-->"), QLatin1String("<--!TXTS!-->"),
                                                      QLatin1String("<--!TXTE!-->"), QLatin1String("<--!CNS!-->"),
                                                      QLatin1String("<--!CNE!-->")};
constexpr char16_t firstPlaceholder = 0xe000;
constexpr char16_t timePlaceholder = firstPlaceholder;
constexpr char16_t textStart = firstPlaceholder + 1;
constexpr char16_t textEnd = firstPlaceholder + 2;
constexpr char16_t cannedStart = firstPlaceholder + 3;
constexpr char16_t cannedEnd = firstPlaceholder + 4;

bool isMarkerPlaceholder(QChar c);

// Which of lineMarkers begins at `at`, or -1: the one place a marker is
// recognised in HTML.
int lineMarkerAt(QStringView html, qsizetype at);

// The HTML with its markers as placeholders; a placeholder character it
// held itself (or a NUL) becomes U+FFFD and a reference to one shows as
// written, so none passes for a marker.
QString withPlaceholders(QStringView html);

QString withMarkers(QStringView placeheld);

// "[line shortened]" and "[line shown as text]", translated, as HTML.
QString shortenedMarker();
QString asTextMarker();

// The longest text that rendering puts in place of a time marker.
qsizetype timeTextLength();

// The end markers whose start the kept part holds open and the whole line
// closes, in the order a server closes them: the canned part inside the
// text.
QString endPlaceholders(QStringView kept, QStringView whole);

}  // namespace KvoTovani
