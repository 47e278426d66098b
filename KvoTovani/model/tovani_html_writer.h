// The writer of the bounds on outside HTML (tovani_html_bounds.h): a
// parsed line (tovani_html_parse.h) written back as HTML of the closed set
// (tovani_html_rules.h), counted as Qt's import and layout will read it,
// stopped before the first element past a bound.
//
// One writer for one line, which reads the limits it is given (they outlive
// it) and owns what it writes; any thread, each writer on one at a time.
// Nothing throws but allocation.
#pragma once

#include "model/tovani_html_bounds.h"
#include "model/tovani_html_parse.h"
#include "model/tovani_html_rules.h"
#include "model/tovani_layout_numbers.h"

#include <QtCore/QLatin1String>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <vector>

namespace KvoTovani {

enum class BoundStop { None, Shorten, AsText };

// A table as Qt lays it out: rows times its widest row; a cell spanning rows
// may widen every row after it, and may add rows at the end.
struct TableShape {
    qsizetype weight = 1;  // what one of its cells counts: laying out a table in a table doubles its work
    qsizetype rows = 0;
    qsizetype extraRows = 0;
    qsizetype columns = 0;
    qsizetype rowColumns = 0;
    qsizetype spanningColumns = 0;
    // What its cells' borders, padding and spacing add to each of its rows,
    // in pixels.
    double frame = 0;

    qsizetype cells() const { return (rows + extraRows) * columns * weight; }
};

// Where a stretch of the written text stands in the output.
struct TextAnchor {
    qsizetype text = 0;  // in lineText
    qsizetype out = 0;
    QString raw;  // as given, before escaping; a time placeholder alone
};

// The font an element's attributes set: a font of its own (counted as
// fontWeight), a size relative to the text's in steps above it, or a size
// in pixels.
struct ElementFont {
    bool sets = false;
    int steps = 0;
    double pixels = 0;
};

// Writes a parsed fragment back as HTML of the tags Qt knows, counting the
// structure as it goes and stopping before the first element past a
// bound. lineText is the text as the layout reads it: markers filled in, a
// paragraph separator where Qt's import surely begins a new block and at
// each line break, blanks outside "pre" as spaces. Where a block that holds
// text closes, Qt begins a new one only if text with a visible character
// comes next; otherwise the text after runs on in that block's line, as
// counted.
class HtmlWriter {
public:
    // `inputSize`: the length of the HTML read, to size the buffers once.
    HtmlWriter(const HtmlLimits& limits, qsizetype timeLength, qsizetype inputSize);

    void write(HtmlNode first);

    QString out;
    QString lineText;
    // lineText as the layout breaks it: what "pre" keeps whole written
    // without break opportunities.
    QString breakText;
    BoundStop stop = BoundStop::None;
    QString reason;

    // The length of out up to the text's position `at` of lineText.
    qsizetype outAt(qsizetype at) const;

    // The end tags of the elements open at `at` of out (between tags, as
    // outAt gives it), innermost first, and how many of them are blocks that
    // hold text before `text` of lineText: each ends a paragraph there.
    struct Closing {
        QString tags;
        qsizetype edges = 0;
        // A table closed there holds no cell: Qt leaves it out, and the
        // blanks after it.
        bool leavesTableWithoutCells = false;
    };

    Closing closingAt(qsizetype at, qsizetype text) const;

    // What is written is read again as it stands, within the input's bound,
    // with room for the end tags and markers a cut adds.
    qsizetype outLimit() const { return m_limits.maxInput - 16 * m_limits.maxNesting - 64; }

private:
    void stopWith(BoundStop how, QString why);

    // Where Qt's import surely begins a new block.
    void blockEdge();

    // A line break within the block: the block keeps its lines whole or not.
    void lineBreak();

    // The block edges Qt may have made in the line since the last break,
    // counted as characters where the line breaks anyway.
    void countMayBeEdges();

    // Where Qt's import may go on in the block of the text before: counted
    // as that line run on (kept whole if that block keeps its lines whole),
    // and the block edge it may make as a character at the next break.
    void mayRunOn();

    // After a closed block, the text that follows (`visible`: with a
    // character other than a blank) begins a new block; blanks run on.
    void textFollows(bool visible);

    void nodes(HtmlNode first, int nesting, bool pre);

    void node(const HtmlNode& node, int nesting, bool pre);

    void text(const QString& text, bool pre);

    void stopWritten();

    void plainText(QStringView text, bool pre);

    void element(const HtmlNode& node, int nesting, bool pre);

    // A picture, a line break or a rule, weighed already.
    void voidElement(Tag tag, QLatin1String name, const QString& written, bool pre);

    // A marker other than the time's weighs as an element; a start marker
    // pays for its end too, which a cut puts back after what it keeps.
    bool weighMarker(char16_t marker);

    QString tallerReason() const { return QStringLiteral("taller than %1 pixels").arg(m_limits.maxHeight); }

    // Whether `height` more pixels keep the line within the height's bound,
    // with room for what a cut adds (the marker's row after a closed block).
    bool heightFits(double height) const;

    // Counts an element's (or a marker's) weight and the rows it may add
    // in the font of `row` (and `height` more pixels: a picture's, a
    // table's frame); false, and stopped, past the elements' or the
    // height's bound.
    bool weigh(qsizetype weight, qsizetype rows, double row, double height = 0);

    // What is written now lays out in the font in effect: the row it
    // stands in is counted at least that tall. False, and stopped, past the
    // height's bound.
    bool inRowOfFont();

    // A row of the view's font and of the fixed font, as Qt lays them out.
    double textRow() const { return LayoutNumbers::row(m_limits.rows.text); }
    double fixedRow() const { return LayoutNumbers::row(m_limits.rows.fixed); }

    static bool isTablePart(Tag tag);

    static bool isTableStructure(Tag tag);

    // Whether an element opens the block its text lays out in: tables,
    // their rows and lists do not (their cells and items do).
    static bool beginsBlock(Tag tag);

    void openElement(Tag tag, TagKind kind, bool pre);

    // An element closed: only a table with cells that holds text (a frame
    // of its own; one without cells Qt leaves out) surely ends the line at
    // once; most other blocks that hold text end it when text follows
    // (textFollows), a "div" only sometimes, and an element opened and
    // closed after a block leaves the line running on.
    void closeElement(Tag tag, TagKind kind, bool heldText);

    bool openTable(double frame);

    bool addToTable(const HtmlNode& node, Tag tag);

    // The attributes kept, as written, and what they set: a font, a
    // picture's height, a table's frame.
    QString attributes(const HtmlNode& node, Tag tag, ElementFont& font, double& imageHeight, double& frame) const;

    // An element with its end tag, as written.
    struct WrittenElement {
        const char* name = nullptr;
        Tag tag = Tag::Other;
        qsizetype opened = 0;  // where in out its start tag ends
        qsizetype closed = -1;  // where its end tag starts; -1 while it is open
        qsizetype textBefore = 0;  // of lineText
        bool block = false;
    };

    const HtmlLimits& m_limits;
    const qsizetype m_timeLength;
    std::vector<TextAnchor> m_anchors;
    std::vector<WrittenElement> m_written;
    std::vector<TableShape> m_tables;
    qsizetype m_closedCells = 0;
    qsizetype m_tableCount = 0;
    qsizetype m_elements = 0;
    // What Qt's import does after a block that holds text closes, as far
    // as the writing has gone: nothing read yet but end tags (Closed), or
    // elements opened since (Opened), before the text that decides.
    enum class AfterBlock { None, Closed, Opened };
    AfterBlock m_afterBlock = AfterBlock::None;
    // Characters of text and images written, the block edges aside.
    qsizetype m_textWritten = 0;
    // The block Qt's import writes in now keeps its lines whole: one a
    // "pre" began, and the text that runs on in it.
    bool m_blockWhole = false;
    // Qt leaves out the blanks that come next.
    bool m_blanksLeftOut = false;
    // Block edges Qt may have made since the last break.
    qsizetype m_mayBeEdges = 0;
    // What is written stands between a table's rows and cells.
    bool m_inTableStructure = false;
    // What is written stands in a link.
    bool m_inLink = false;
    // The innermost element written around what is written now.
    Tag m_writtenTag = Tag::Other;
    const char* m_writtenName = nullptr;
    // The innermost block (or table part) written around what is written
    // now.
    Tag m_writtenBlock = Tag::Other;
    // The height paid for so far, in pixels (HtmlWriter::element): every
    // row at the font in effect where it was paid, raised to the largest
    // font written in it (inRowOfFont).
    double m_height = 0;
    // The row of the font in effect, and the one of the text's size that
    // relative sizes scale ("pre" and code: the fixed font's).
    double m_row = 0;
    double m_baseRow = 0;
    // What the last row paid counts.
    double m_rowPaid = 0;
    // Start markers of the text and of the canned part whose end is paid.
    std::array<qsizetype, 2> m_openMarkers{};
};

// The input's own text as HTML, no longer than the input's bound (so
// escaping cannot make the parse longer); `cut` tells whether all of it fit.
QString htmlEscapedText(QStringView placeheld, qsizetype maxInput, bool& cut);

}  // namespace KvoTovani
