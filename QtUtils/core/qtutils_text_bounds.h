// Bounds on text from outside (a server, a visitor) before a window lays it
// out. Qt's line layout costs more than linear in the longest run of text
// without a line-break opportunity, and its shaping in the combining marks
// that one grapheme cluster holds; both, and the text's length, are judged
// by Unicode's rules (QTextBoundaryFinder), as the layout breaks and shapes.
//
// Only what is shown is bounded: callers keep the whole value where it is
// stored and searched.
//
// Pure functions over values, any thread. Nothing throws but allocation.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace QtUtils {

struct TextLimits {
    qsizetype maxCharacters = 0;  // UTF-16 code units
    qsizetype maxRun = 0;  // code units between two line-break opportunities
    qsizetype maxClusterMarks = 0;  // code points after the first of a grapheme cluster
    // What each combining mark after the second on one character counts
    // in maxCharacters: shaping a stack of marks costs far more than a
    // letter, and no script stacks more than two on most of its letters.
    qsizetype stackedMarkWeight = 1;
};

// The bounds of a plain field shown in a window: a name, a page address, a
// title, a notice. Above any real one (a page address of 2,000 characters),
// and low enough that laying one out costs about what a short line does.
TextLimits fieldTextLimits();

enum class TextBound { Within, Characters, Run, ClusterMarks };

struct TextCut {
    qsizetype length = 0;  // of the longest start within the limits
    TextBound bound = TextBound::Within;  // the limit that ends it there
};

// The longest start of `text` within the limits, cut at a grapheme
// cluster's boundary, or within a cluster after its base and the marks
// allowed. The end of `text`, and of each of its lines, counts as a break
// opportunity. A stretch of Thai letters longer than a run ends it too,
// whatever breaks Qt's dictionary finds in it: their cost grows with the
// square of the stretch's length. Reads at most the limit's characters and
// one more.
TextCut cutWithinBounds(QStringView text, const TextLimits& limits);
// The same, with the runs measured on `breaks` instead, a text of the same
// length in which the layout breaks where it would in `text` (a caller that
// knows some stretches are kept whole writes them without opportunities).
TextCut cutWithinBounds(QStringView text, QStringView breaks, const TextLimits& limits);

// `text` as a window shows it: whole when within the limits, else its
// longest start within them followed by "…" (which the limits leave room for).
QString shownText(const QString& text, const TextLimits& limits = fieldTextLimits());

}  // namespace QtUtils
