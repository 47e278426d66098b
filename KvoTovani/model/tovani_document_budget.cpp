/*
 * Adds up what the pieces of a document cost and works out how many of the oldest must go when a
 * bound is passed. The running sum covers the pieces alone and the notice is held beside it, so a
 * new notice can replace the old one without touching the sum. oldestToDrop only counts; the
 * caller passes its result to dropOldest, which changes the state.
 */
#include "model/tovani_document_budget.h"

namespace KvoTovani {

namespace {

// What is kept once the oldest pieces leave: room for many lines before the
// next removal, which moves every block after it.
constexpr qreal keptFraction = 7.0 / 8.0;

}  // namespace

PieceCost& PieceCost::operator+=(const PieceCost& other)
{
    blocks += other.blocks;
    characters += other.characters;
    height += other.height;
    layoutNs += other.layoutNs;
    return *this;
}

PieceCost& PieceCost::operator-=(const PieceCost& other)
{
    blocks -= other.blocks;
    characters -= other.characters;
    height -= other.height;
    layoutNs -= other.layoutNs;
    return *this;
}

bool within(const PieceCost& cost, const DocumentLimits& limits, qreal fraction)
{
    return cost.blocks <= limits.maxBlocks * fraction && cost.characters <= limits.maxCharacters * fraction &&
        cost.height <= limits.maxHeight * fraction && cost.layoutNs <= limits.maxLayoutNs * fraction;
}

qsizetype newestKept(const std::vector<PieceCost>& pieces, const PieceCost& notice, const DocumentLimits& limits)
{
    PieceCost all;
    for (const PieceCost& piece : pieces)
        all += piece;
    // The notice is left out of this test, since nothing is dropped when all pieces fit.
    if (within(all, limits))
        return qsizetype(pieces.size());
    PieceCost kept = notice;
    qsizetype count = 0;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        PieceCost more = kept;
        more += *it;
        // The newest piece is taken even if it breaks the bounds by itself.
        if (count > 0 && !within(more, limits, keptFraction))
            break;
        kept = more;
        ++count;
    }
    return count;
}

DocumentBudget::DocumentBudget(DocumentLimits limits) : m_limits(limits) {}

void DocumentBudget::add(const PieceCost& piece)
{
    m_pieces.push_back(piece);
    m_sum += piece;
}

void DocumentBudget::clear()
{
    m_pieces.clear();
    m_sum = {};
    m_notice = {};
    m_hasNotice = false;
}

PieceCost DocumentBudget::total() const
{
    PieceCost all = m_sum;
    if (m_hasNotice)
        all += m_notice;
    return all;
}

bool DocumentBudget::over() const
{
    return !within(total(), m_limits);
}

// The current notice is not counted, as the given one will replace it. With 1,001 one-block
// pieces, a one-block notice and a limit of 1,000 blocks, 1,002 must come down to 875, so 127
// leave if no other bound is tighter.
qsizetype DocumentBudget::oldestToDrop(const PieceCost& notice) const
{
    PieceCost left = m_sum;
    left += notice;
    qsizetype count = 0;
    for (const PieceCost& piece : m_pieces) {
        if (within(left, m_limits, keptFraction) || count + 1 >= qsizetype(m_pieces.size()))
            break;
        left -= piece;
        ++count;
    }
    return count;
}

void DocumentBudget::dropOldest(qsizetype count, const PieceCost& notice)
{
    for (; count > 0 && !m_pieces.empty(); --count) {
        m_sum -= m_pieces.front();
        m_pieces.pop_front();
    }
    m_notice = notice;
    m_hasNotice = true;
}

}  // namespace KvoTovani
