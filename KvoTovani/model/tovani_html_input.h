// The input scan of the bounds on outside HTML (tovani_html_bounds.h): what
// is read of a line before any parser sees it. The input is cut at its
// characters' and tags' bounds; each tag is read as libxml2's HTML parser
// reads it and bounded (its length, attributes and longest value) before
// the parser, which is slow on a tag of many attributes, reads it; and a
// line far past the text's bound is found without a parse. The HTML is
// placeheld (tovani_html_markers.h).
//
// Pure functions over values, any thread. Nothing throws but allocation.
#pragma once

#include "model/tovani_html_bounds.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace KvoTovani {

// The input as read: at most the characters and tags allowed, with the
// reason when it was cut.
struct HtmlInput {
    QString text;
    QString reason;
};

HtmlInput readHtmlInput(QString placeheld, const HtmlLimits& limits);

// Where the HTML surely shows more than `most` characters: at the "<" after
// them, or in text without one, after them. The size when it may not.
// Counted low, so that the input cut there keeps every character the
// bounds read: a character reference counts one, a marker none, nor does a
// carriage return (read with its line feed as one), a line feed after a tag
// (dropped after some), or what markup holds. What is counted too high (a
// script read otherwise) only costs a second parse (boundHtml).
qsizetype surelyPastText(QStringView html, qsizetype most);

// What the parser reads: the HTML with its "html", "head" and "body" tags
// left out (a line is no page; a parser merges the attributes of every
// such tag into one element), each tag read as the parser reads it and
// bounded first. The reason is empty when every tag is within.
struct ParseInput {
    QString html;
    QString reason;
};

ParseInput boundedTags(QStringView html, const HtmlLimits& limits);

// The HTML with the "&" of each "&#" that starts no character reference
// (no digit after it, nor "x" and a hexadecimal digit) escaped: a browser
// shows such a "&#" as it stands, where the parser would drop it.
QString withBareReferencesAsText(const QString& html);

}  // namespace KvoTovani
