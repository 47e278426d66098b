#include "model/tovani_html_writer.h"

#include "model/tovani_html_markers.h"
#include "model/tovani_layout_numbers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace KvoTovani {

namespace {

// A control character other than a blank, which a parser reads as U+FFFD
// when it stands as itself but keeps when a reference gives it.
bool isControl(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x20)
        return code != u'\t' && code != u'\n' && code != u'\f' && code != u'\r';
    return code >= 0x7f && code <= 0x9f;
}

void appendHtmlEscaped(QString& out, QStringView text, bool inAttribute)
{
    for (const QChar c : text) {
        if (isControl(c))
            out += QChar::ReplacementCharacter;
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (inAttribute && c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else
            out += c;
    }
}

qsizetype escapedLength(QStringView text)
{
    qsizetype length = text.size();
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            length += 4;
        else if (c == QLatin1Char('<') || c == QLatin1Char('>'))
            length += 3;
    }
    return length;
}

// Where Qt begins a line of its own in text, in "pre" or out of it: the
// line and paragraph separators, and the characters Qt's text document
// keeps for a frame's start and end.
bool startsLine(QChar c)
{
    const char16_t code = c.unicode();
    return code == 0x2028 || code == 0x2029 || code == 0xfdd0 || code == 0xfdd1;
}

}  // namespace

HtmlWriter::HtmlWriter(const HtmlLimits& limits, qsizetype timeLength, qsizetype inputSize)
    : m_limits(limits),
      m_timeLength(timeLength)
{
    out.reserve(std::min(inputSize, m_limits.maxInput));
    lineText.reserve(std::min(inputSize, m_limits.text.maxCharacters + 1));
    breakText.reserve(lineText.capacity());
}

void HtmlWriter::write(HtmlNode first)
{
    // The line's first row, in the view's font.
    m_row = m_baseRow = m_rowPaid = m_height = textRow();
    nodes(first, 1, false);
    countMayBeEdges();
}

qsizetype HtmlWriter::outAt(qsizetype at) const
{
    auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), at,
                                  [](qsizetype value, const TextAnchor& anchor) { return value < anchor.text; });
    if (after == m_anchors.begin())
        return 0;
    const TextAnchor& anchor = *(after - 1);
    if (anchor.raw.size() == 1 && anchor.raw[0] == QChar(timePlaceholder))
        return anchor.out + (at >= anchor.text + m_timeLength ? 1 : 0);
    return anchor.out + escapedLength(QStringView(anchor.raw).left(at - anchor.text));
}

HtmlWriter::Closing HtmlWriter::closingAt(qsizetype at, qsizetype text) const
{
    Closing closing;
    for (auto element = m_written.rbegin(); element != m_written.rend(); ++element) {
        if (element->opened > at || (element->closed >= 0 && element->closed < at))
            continue;
        closing.tags += QLatin1String("</") + QLatin1String(element->name) + QLatin1Char('>');
        if (element->block && element->textBefore < text)
            ++closing.edges;
        if (element->tag == Tag::Table &&
            std::none_of(element.base(), m_written.end(), [&](const WrittenElement& inside) {
                return (inside.tag == Tag::Td || inside.tag == Tag::Th) && inside.opened <= at;
            }))
            closing.leavesTableWithoutCells = true;
    }
    return closing;
}

void HtmlWriter::stopWith(BoundStop how, QString why)
{
    stop = how;
    reason = std::move(why);
}

void HtmlWriter::blockEdge()
{
    lineText += QChar(QChar::ParagraphSeparator);
    breakText += QChar(QChar::ParagraphSeparator);
    countMayBeEdges();
    m_afterBlock = AfterBlock::None;
    m_blockWhole = false;
    m_blanksLeftOut = false;
}

void HtmlWriter::lineBreak()
{
    lineText += QChar(QChar::ParagraphSeparator);
    breakText += QChar(QChar::ParagraphSeparator);
    countMayBeEdges();
    m_afterBlock = AfterBlock::None;
}

void HtmlWriter::countMayBeEdges()
{
    lineText += QString(m_mayBeEdges, QChar(QChar::ParagraphSeparator));
    breakText += QString(m_mayBeEdges, QChar(QChar::ParagraphSeparator));
    m_mayBeEdges = 0;
}

void HtmlWriter::mayRunOn()
{
    m_afterBlock = AfterBlock::None;
    ++m_mayBeEdges;
}

void HtmlWriter::textFollows(bool visible)
{
    if (m_afterBlock != AfterBlock::None) {
        if (visible)
            blockEdge();
        else
            mayRunOn();
    }
}

void HtmlWriter::nodes(HtmlNode first, int nesting, bool pre)
{
    for (HtmlNode at = first; at && stop == BoundStop::None; at = at.next())
        node(at, nesting, pre);
}

void HtmlWriter::node(const HtmlNode& node, int nesting, bool pre)
{
    if (node.isText()) {
        // Qt's import shows no text between a table's rows and cells
        // (blanks, a caption's words). A carriage return that a
        // reference kept through the parse is written as the line feed
        // it reads back as, so it is counted as one.
        if (!m_inTableStructure)
            text(node.text().replace(QLatin1Char('\r'), QLatin1Char('\n')), pre);
    } else if (node.isElement()) {
        element(node, nesting, pre);
    }
}

void HtmlWriter::text(const QString& text, bool pre)
{
    if (lineText.size() > m_limits.text.maxCharacters) {
        stopWith(BoundStop::Shorten, {});
        return;
    }
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size() && stop == BoundStop::None; ++at) {
        if (at < text.size() && !isMarkerPlaceholder(text[at]) && !startsLine(text[at]))
            continue;
        plainText(QStringView(text).mid(start, at - start), pre);
        start = at + 1;
        if (at == text.size() || stop != BoundStop::None)
            continue;
        if (startsLine(text[at])) {
            // Where Qt would begin a line of the text's own, the line
            // breaks within its block, as at a "<br>".
            if (weigh(1, 1, m_row))
                voidElement(Tag::Br, QLatin1String("br"), {}, pre);
            continue;
        }
        if (!weighMarker(text[at].unicode()))
            continue;
        if (text[at] == QChar(timePlaceholder)) {
            if (!inRowOfFont())
                continue;
            textFollows(true);
            m_anchors.push_back({lineText.size(), out.size(), QString(text[at])});
            lineText += QString(m_timeLength, QLatin1Char('0'));
            m_textWritten += m_timeLength;
            m_blanksLeftOut = false;
            breakText += QString(m_timeLength, QLatin1Char('0'));
        } else if (m_afterBlock == AfterBlock::Closed) {
            // Qt reads the other markers as elements it does not know.
            m_afterBlock = AfterBlock::Opened;
        }
        out += text[at];
    }
}

void HtmlWriter::stopWritten()
{
    stopWith(BoundStop::Shorten, QStringLiteral("more than %1 characters written").arg(outLimit()));
}

void HtmlWriter::plainText(QStringView text, bool pre)
{
    if (text.isEmpty())
        return;
    // The text bounds read one character past the characters' bound and
    // no further: the rest is not written only to be cut.
    if (const qsizetype room = m_limits.text.maxCharacters + 1 - lineText.size(); text.size() > room) {
        text = text.left(std::max<qsizetype>(0, room));
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        stopWith(BoundStop::Shorten, {});
    }
    // In "pre" each line feed is a row of the height, at the font in
    // effect, as is the row the text begins in.
    if (pre) {
        if (!inRowOfFont())
            return;
        qsizetype feeds = 0;
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (text[at] != QLatin1Char('\n'))
                continue;
            if (!heightFits(double(feeds + 1) * m_row)) {
                text = text.left(at);
                stopWith(BoundStop::Shorten, tallerReason());
                break;
            }
            ++feeds;
        }
        m_height += double(feeds) * m_row;
        if (feeds > 0)
            m_rowPaid = m_row;
    }
    if (out.size() + escapedLength(text) > outLimit()) {
        qsizetype fits = 0;
        for (qsizetype written = out.size(); fits < text.size(); ++fits) {
            written += escapedLength(text.mid(fits, 1));
            if (written > outLimit())
                break;
        }
        if (fits > 0 && fits < text.size() && text[fits - 1].isHighSurrogate())
            --fits;
        stopWritten();
        text = text.left(fits);
    }
    // After a table left out, Qt leaves out the blanks that follow too,
    // so they are not written.
    if (m_blanksLeftOut && !pre) {
        while (!text.isEmpty() && text.front().isSpace() && text.front() != QChar(QChar::Nbsp) &&
               text.front() != QChar(QChar::ParagraphSeparator))
            text = text.mid(1);
        if (text.isEmpty()) {
            if (m_afterBlock != AfterBlock::None)
                mayRunOn();
            return;
        }
    }
    m_blanksLeftOut = false;
    if (!pre && !inRowOfFont())
        return;
    if (!text.isEmpty())
        textFollows(std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }));
    m_anchors.push_back({lineText.size(), out.size(), text.toString()});
    m_textWritten += text.size();
    appendHtmlEscaped(out, text, false);
    for (const QChar c : text) {
        // Outside "pre" Qt's import reads every blank as a space, the
        // Unicode spaces too but the no-break one, and the layout
        // breaks as at that space: not between the digits around it
        // (Qt keeps "22 22" whole, where a thin space would break); in
        // "pre" only a line feed breaks, and in a block that keeps its
        // lines whole nothing does.
        const bool blank = c.isSpace() && c != QChar(QChar::Nbsp) && !isControl(c);
        const QChar shown = isControl(c) ? QChar(QChar::ReplacementCharacter) : c;
        if (pre) {
            lineText += shown;
            breakText += c == QLatin1Char('\n') ? c : QChar(QLatin1Char('x'));
        } else {
            lineText += blank ? QChar(QLatin1Char(' ')) : shown;
            breakText += m_blockWhole ? QChar(QLatin1Char('x')) : blank ? QChar(QLatin1Char(' ')) : shown;
        }
    }
}

void HtmlWriter::element(const HtmlNode& node, int nesting, bool pre)
{
    if (nesting > m_limits.maxNesting) {
        stopWith(BoundStop::AsText, QStringLiteral("elements nested more than %1 deep").arg(m_limits.maxNesting));
        return;
    }
    QtTagRule rule = qtTagRule(node);
    if (rule.kind == TagKind::Dropped)
        return;
    // An element where Qt's import would not read it as what it is
    // stands as its content alone.
    if (!inItsContext(rule.tag, m_writtenTag))
        rule = {};
    // A link in a link, which misnested HTML can parse to, would read
    // back as two links side by side and more elements: it stands as
    // its content.
    const Tag tag = rule.tag;
    if (tag == Tag::A && m_inLink)
        rule = {};
    // Qt's import reads a paragraph opened in a paragraph, with only inline
    // elements between, as the end of the outer one and of all that is open
    // in it, and the end tags that close them later as nothing: the text
    // after it would run on in blocks other than those counted. It stands
    // as its content.
    if (tag == Tag::P && m_writtenBlock == Tag::P)
        rule = {};
    if (rule.kind != TagKind::Unwrapped && m_writtenName && parserCloses(m_writtenName, m_writtenTag, rule.name))
        rule = {};
    if (rule.kind == TagKind::Unwrapped) {
        nodes(node.firstChild(), nesting + 1, pre);
        return;
    }
    // Between a table's rows and cells Qt's import shows no text, and
    // reads another table as one nested deeper than it stands: only the
    // table's own parts are written there.
    if (m_inTableStructure && !isTablePart(tag))
        return;
    ElementFont font;
    double imageHeight = 0;
    double frame = 0;
    const QString written = attributes(node, tag, font, imageHeight, frame);
    // The element's own font, or the one in effect where it is larger: Qt
    // lays a row out as tall as the largest font in it.
    const double baseRow = setsFixedFont(tag) ? std::max(m_baseRow, fixedRow()) : m_baseRow;
    const double row =
        std::max({m_row, baseRow, LayoutNumbers::fontStepScale(std::max(font.steps, fontSteps(tag))) * baseRow,
                  font.pixels > 0 ? LayoutNumbers::rowOfFontPixels(font.pixels) : 0});
    // Each element pays up front for the rows it may add, in its font: a
    // block its start and the edge after it (a cell's rows are its
    // row's), a table row its cells' frame too and a table its own, a line
    // break or a rule its row, a picture its height, and what follows a
    // closed block the row that may run on after it.
    qsizetype rows = m_afterBlock != AfterBlock::None ? 1 : 0;
    double height = 0;
    if (rule.kind == TagKind::Block)
        rows = tag == Tag::Td || tag == Tag::Th ? 0 : 2;
    else if (rule.kind == TagKind::BlockVoid)
        rows = 1;
    else if (rule.kind == TagKind::Void)
        height = imageHeight;
    if (tag == Tag::Table)
        height = frame;
    else if (tag == Tag::Tr && !m_tables.empty())
        height = m_tables.back().frame;
    if (!weigh(elementWeight(tag) + (font.sets ? fontWeight : 0), rows, row, height))
        return;
    if (tag == Tag::Table && !openTable(frame))
        return;
    if ((tag == Tag::Tr || tag == Tag::Td || tag == Tag::Th) && !m_tables.empty() && !addToTable(node, tag))
        return;
    if (rule.kind == TagKind::Void || rule.kind == TagKind::BlockVoid) {
        voidElement(tag, QLatin1String(rule.name), written, pre);
        return;
    }
    openElement(tag, rule.kind, pre);
    const qsizetype textBefore = m_textWritten;
    const qsizetype before = out.size();
    out += QLatin1Char('<') + QLatin1String(rule.name) + written + QLatin1Char('>');
    if (out.size() > outLimit()) {
        out.truncate(before);
        stopWritten();
        return;
    }
    const std::size_t index = m_written.size();
    m_written.push_back({rule.name, tag, out.size(), -1, textBefore, rule.kind == TagKind::Block});
    const bool inTableStructure = std::exchange(m_inTableStructure, isTableStructure(tag));
    const bool inLink = std::exchange(m_inLink, m_inLink || tag == Tag::A);
    const Tag writtenTag = std::exchange(m_writtenTag, tag);
    const char* writtenName = std::exchange(m_writtenName, rule.name);
    const Tag writtenBlock = std::exchange(m_writtenBlock, rule.kind == TagKind::Block ? tag : m_writtenBlock);
    const double outerRow = std::exchange(m_row, row);
    const double outerBaseRow = std::exchange(m_baseRow, baseRow);
    nodes(node.firstChild(), nesting + 1, pre || tag == Tag::Pre);
    m_row = outerRow;
    m_baseRow = outerBaseRow;
    m_inTableStructure = inTableStructure;
    m_inLink = inLink;
    m_writtenTag = writtenTag;
    m_writtenName = writtenName;
    m_writtenBlock = writtenBlock;
    if (stop != BoundStop::None)
        return;
    m_written[index].closed = out.size();
    out += QLatin1String("</") + QLatin1String(rule.name) + QLatin1Char('>');
    // A table without cells Qt leaves out, and the blanks after it: it is
    // not written, so that text written after it (a cut's marker) keeps
    // the blank before it when read again.
    if (tag == Tag::Table && (m_tables.back().rows == 0 || m_tables.back().columns == 0)) {
        out.truncate(before);
        m_written.resize(index);
    }
    closeElement(tag, rule.kind, m_textWritten > textBefore);
    if (tag == Tag::Table) {
        m_closedCells += m_tables.back().cells();
        m_tables.pop_back();
    }
}

void HtmlWriter::voidElement(Tag tag, QLatin1String name, const QString& written, bool pre)
{
    openElement(tag, tag == Tag::Img ? TagKind::Void : TagKind::BlockVoid, pre);
    const qsizetype before = out.size();
    out += QLatin1Char('<') + name + written + QLatin1Char('>');
    if (out.size() > outLimit()) {
        out.truncate(before);
        stopWritten();
        return;
    }
    // A picture is one character of the text, one the layout may break
    // around. After a closed block it goes on that block's line.
    if (tag == Tag::Img) {
        if (m_afterBlock != AfterBlock::None)
            mayRunOn();
        lineText += QChar(QChar::ObjectReplacementCharacter);
        ++m_textWritten;
        m_blanksLeftOut = false;
        breakText += pre || m_blockWhole ? QChar(QLatin1Char('x')) : QChar(QChar::ObjectReplacementCharacter);
    } else if (tag == Tag::Br) {
        lineBreak();
    } else {
        blockEdge();
    }
}

bool HtmlWriter::weighMarker(char16_t marker)
{
    if (marker == timePlaceholder)
        return true;
    if (marker == textStart || marker == cannedStart) {
        if (!weigh(2 * markerWeight, 0, m_row))
            return false;
        ++m_openMarkers[marker == cannedStart];
        return true;
    }
    qsizetype& open = m_openMarkers[marker == cannedEnd];
    if (open > 0) {
        --open;
        return true;
    }
    return weigh(markerWeight, 0, m_row);
}

bool HtmlWriter::heightFits(double height) const
{
    return m_height + height + textRow() <= m_limits.maxHeight;
}

bool HtmlWriter::weigh(qsizetype weight, qsizetype rows, double row, double height)
{
    if (m_elements + weight > m_limits.maxElements) {
        stopWith(BoundStop::Shorten, QStringLiteral("more than %1 in elements' weight").arg(m_limits.maxElements));
        return false;
    }
    const double added = double(rows) * row + height;
    if (!heightFits(added)) {
        stopWith(BoundStop::Shorten, tallerReason());
        return false;
    }
    m_elements += weight;
    m_height += added;
    if (rows > 0)
        m_rowPaid = row;
    return true;
}

bool HtmlWriter::inRowOfFont()
{
    if (m_row <= m_rowPaid)
        return true;
    if (!heightFits(m_row - m_rowPaid)) {
        stopWith(BoundStop::Shorten, tallerReason());
        return false;
    }
    m_height += m_row - m_rowPaid;
    m_rowPaid = m_row;
    return true;
}

bool HtmlWriter::isTablePart(Tag tag)
{
    return tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead || tag == Tag::Tr || tag == Tag::Td ||
        tag == Tag::Th;
}

bool HtmlWriter::isTableStructure(Tag tag)
{
    return tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead || tag == Tag::Tr;
}

bool HtmlWriter::beginsBlock(Tag tag)
{
    return !isTableStructure(tag) && tag != Tag::Dl && tag != Tag::Ol && tag != Tag::Ul;
}

void HtmlWriter::openElement(Tag tag, TagKind kind, bool pre)
{
    // Qt begins a block here, or gives the empty block it stands in
    // the element's own format: one character at most, counted.
    if (kind == TagKind::Block && beginsBlock(tag)) {
        blockEdge();
        m_blockWhole = pre || tag == Tag::Pre;
    } else if (kind != TagKind::BlockVoid && m_afterBlock == AfterBlock::Closed) {
        m_afterBlock = AfterBlock::Opened;
    }
}

void HtmlWriter::closeElement(Tag tag, TagKind kind, bool heldText)
{
    const bool frame = tag == Tag::Table && m_tables.back().rows > 0 && m_tables.back().columns > 0;
    // A block in every cell of its grid, those not written too.
    if (frame)
        m_mayBeEdges += (m_tables.back().rows + m_tables.back().extraRows) * m_tables.back().columns;
    if (tag == Tag::Table && !frame)
        m_blanksLeftOut = true;
    if (kind != TagKind::Block || !heldText || (tag == Tag::Table && !frame)) {
        if (m_afterBlock == AfterBlock::Opened)
            mayRunOn();
    } else if (tag == Tag::Table) {
        blockEdge();
    } else if (tag == Tag::Div) {
        if (m_afterBlock != AfterBlock::Closed)
            mayRunOn();
    } else {
        m_afterBlock = AfterBlock::Closed;
    }
}

bool HtmlWriter::openTable(double frame)
{
    if (int(m_tables.size()) >= m_limits.maxTableDepth) {
        stopWith(BoundStop::AsText, QStringLiteral("tables nested more than %1 deep").arg(m_limits.maxTableDepth));
        return false;
    }
    if (++m_tableCount > m_limits.maxTables) {
        stopWith(BoundStop::Shorten, QStringLiteral("more than %1 tables").arg(m_limits.maxTables));
        return false;
    }
    m_tables.emplace_back();
    m_tables.back().weight = qsizetype(1) << (m_tables.size() - 1);
    m_tables.back().frame = frame;
    return true;
}

bool HtmlWriter::addToTable(const HtmlNode& node, Tag tag)
{
    TableShape shape = m_tables.back();
    if (tag == Tag::Tr) {
        ++shape.rows;
        shape.rowColumns = 0;
    } else {
        const qsizetype columns = cellSpan(node, "colspan", m_limits.maxCells);
        const qsizetype rows = cellSpan(node, "rowspan", m_limits.maxCells);
        shape.rowColumns += columns;
        if (rows > 1) {
            shape.spanningColumns += columns;
            shape.extraRows = std::max(shape.extraRows, rows - 1);
        }
    }
    shape.columns = std::max(shape.columns, shape.rowColumns + shape.spanningColumns);
    qsizetype cells = m_closedCells + shape.cells();
    for (std::size_t i = 0; i + 1 < m_tables.size(); ++i)
        cells += m_tables[i].cells();
    if (cells > m_limits.maxCells) {
        stopWith(BoundStop::Shorten, QStringLiteral("more than %1 table cells").arg(m_limits.maxCells));
        return false;
    }
    // The rows a cell spanning rows adds at the end, each a row of the font
    // in effect and the table's frame.
    const double rows = double(shape.extraRows - m_tables.back().extraRows) * (m_row + shape.frame);
    if (!heightFits(rows)) {
        stopWith(BoundStop::Shorten, tallerReason());
        return false;
    }
    m_height += rows;
    m_tables.back() = shape;
    return true;
}

QString HtmlWriter::attributes(const HtmlNode& node, Tag tag, ElementFont& font, double& imageHeight,
                               double& frame) const
{
    QString written;
    int pictureHeight = 0;
    // Qt's cells have no border nor padding and 2 px between them unless
    // the table names them; a border adds a pixel's line around each cell.
    int border = 0;
    int padding = 0;
    int spacing = LayoutNumbers::defaultTableSpacing;
    qsizetype count = 0;
    for (HtmlAttribute attribute = node.firstAttribute(); attribute; attribute = attribute.next()) {
        const QLatin1String name(attribute.name());
        std::optional<QString> value;
        if (name == QLatin1String("colspan") || name == QLatin1String("rowspan"))
            value = QString::number(cellSpan(node, attribute.name(), m_limits.maxCells));
        else
            value = keptAttribute(tag, name, attribute.value(), font.sets);
        if (!value)
            continue;
        // A marker in a value is no place to keep it. A carriage return
        // that a reference kept through the parse is written as the line
        // feed it reads back as, as in text.
        QString escaped;
        appendHtmlEscaped(escaped, withMarkers(value->replace(QLatin1Char('\r'), QLatin1Char('\n'))), true);
        // Written within the tag's bounds, escaped, so that it reads
        // back within them; past them it is left out.
        const qsizetype tagLength =
            2 + qsizetype(std::strlen(node.name())) + written.size() + 4 + name.size() + escaped.size();
        if (++count > m_limits.maxAttributes || escaped.size() > m_limits.maxValueLength ||
            tagLength > m_limits.maxTagLength)
            continue;
        // A picture as tall as its height, or as its width where only
        // that is given (it keeps its sides' ratio: the pictures shown
        // are square icons, or one pixel in place of another's).
        if (tag == Tag::Img && !value->endsWith(QLatin1Char('%')) &&
            (name == QLatin1String("height") || name == QLatin1String("width")))
            pictureHeight = std::max(pictureHeight, value->toInt());
        if (name == QLatin1String("border"))
            border = value->toInt();
        else if (name == QLatin1String("cellpadding"))
            padding = value->toInt();
        else if (name == QLatin1String("cellspacing"))
            spacing = value->toInt();
        else if (name == QLatin1String("size"))
            font.steps = std::max(font.steps, fontSizeSteps(*value));
        else if (name == QLatin1String("style"))
            font.pixels = std::max(font.pixels, styleFontPixels(*value, m_limits.rows.pixelsPerPoint));
        written += QLatin1Char(' ') + name + QLatin1String("=\"") + escaped + QLatin1Char('"');
    }
    imageHeight = pictureHeight;
    frame = 2 * (border + padding + (border > 0 ? 1 : 0)) + spacing;
    return written;
}

QString htmlEscapedText(QStringView placeheld, qsizetype maxInput, bool& cut)
{
    QString out;
    qsizetype at = 0;
    for (; at < placeheld.size() && out.size() < maxInput; ++at)
        appendHtmlEscaped(out, placeheld.mid(at, 1), false);
    cut = at < placeheld.size() || out.size() > maxInput;
    if (out.size() > maxInput)
        out.truncate(out.lastIndexOf(QLatin1Char('&')));
    if (cut && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

}  // namespace KvoTovani
