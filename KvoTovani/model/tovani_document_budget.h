// KvoTovani::DocumentBudget: what one document that shows outside text (a
// chat's transcript, the details pane's past chat) may hold, counted per
// piece (a line) in the order the pieces stand: blocks, characters, the
// height the pieces may take at the fonts in effect, and the sum of what
// showing each took, its import and layout (measured by tovani_layout_gate.h
// or timed where shown: LayoutCost::shownNs), so that laying the whole
// document out again, as a resize does, is bounded too. Past any bound
// the oldest pieces leave, down to seven eighths of every bound, and one
// notice stands in their place; the newest piece always stays.
//
// Qt's layout never finishes a document taller than 2^23 px (8,388,608):
// the height bound keeps a document well below it.
//
// A value; any thread; nothing throws but allocation.
#pragma once

#include <QtCore/QtGlobal>

#include <deque>
#include <vector>

namespace KvoTovani {

// What a whole document may take to lay out again (a resize): the sum of
// what showing its pieces took.
inline constexpr qint64 documentLayoutBudgetNs = 250'000'000;

struct DocumentLimits {
    int maxBlocks = 0;
    qsizetype maxCharacters = 0;
    qreal maxHeight = 0;
    qint64 maxLayoutNs = 0;
};

// The bounds of every document of chat lines: 1,000 blocks of ordinary
// lines count some 1,500,000 px and keep the layout to some 40 MB; the
// height bound keeps half of 2^23 px free (one line within the chat line
// bounds counts at most some 2,100,000 px in the default font, however
// narrow the view); a resize lays out for at most a quarter of a second.
constexpr DocumentLimits chatDocumentLimits()
{
    return {1000, 200'000, 4'000'000, documentLayoutBudgetNs};
}

struct PieceCost {
    int blocks = 0;
    qsizetype characters = 0;
    qreal height = 0;
    // What showing the piece took (LayoutCost::shownNs).
    qint64 layoutNs = 0;

    PieceCost& operator+=(const PieceCost& other);
    PieceCost& operator-=(const PieceCost& other);
};

// Whether the cost is within the limits, each scaled by the fraction.
bool within(const PieceCost& cost, const DocumentLimits& limits, qreal fraction = 1);

// How many of the newest pieces (newest last) a document shows: all when
// they are within the limits, else as many as fit, with the notice, in
// seven eighths of them; at least the newest.
qsizetype newestKept(const std::vector<PieceCost>& pieces, const PieceCost& notice, const DocumentLimits& limits);

class DocumentBudget {
public:
    explicit DocumentBudget(DocumentLimits limits);

    const DocumentLimits& limits() const { return m_limits; }
    void add(const PieceCost& piece);
    void clear();
    // Past any bound.
    bool over() const;
    // How many of the oldest pieces leave so that the rest and the notice
    // fit in seven eighths of every bound; never the newest.
    qsizetype oldestToDrop(const PieceCost& notice) const;
    // The oldest pieces left and the notice (replacing any earlier one)
    // stands first.
    void dropOldest(qsizetype count, const PieceCost& notice);
    PieceCost total() const;
    qsizetype pieces() const { return qsizetype(m_pieces.size()); }
    bool hasNotice() const { return m_hasNotice; }

private:
    DocumentLimits m_limits;
    std::deque<PieceCost> m_pieces;
    PieceCost m_sum;
    PieceCost m_notice;
    bool m_hasNotice = false;
};

}  // namespace KvoTovani
