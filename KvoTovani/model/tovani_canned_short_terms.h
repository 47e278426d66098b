// KvoTovani::CannedShortTerms: for each text term of one or two letters,
// digits or "_" (ASCII, any case), how many responses of a canned set it
// scores in and the best of them in the completion's order, kept as the
// responses come and go.
//
// A term that short stands in nearly every response of a large set, so a
// search must score them all to find its first rows and its count; the
// chat input searches the word at the cursor at every key, and its first
// keys are such terms. The set hands each listed response's points for
// every short term it scores in (Score) as it adds and takes the response
// out; the lists keep the `kept` best by points, then by text order (the
// set's ranking), both without and with the boost for a text that begins
// with the term. A list that loses a response it showed while it did not
// hold every holder is stale until the caller fills it again from a full
// search (refill()). At most 1,406 terms: the room is bounded whatever
// the responses hold.
//
// Owned by its canned set as a value; GUI thread only, like the set.
// Nothing throws but std::bad_alloc.
#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace KvoTovani {

class CannedShortTerms {
public:
    // The rows a list keeps: more than a shown completion list reads at once.
    static constexpr size_t kept = 16;
    // The points the boost "beginning" adds to a text that begins with the term.
    static constexpr qint32 boostPoints = 160;

    // The number of a term the lists keep (folded: "K" is "k"), or -1.
    static int termOf(QStringView term);
    // The number of a case-folded unit in a term, or -1 for a unit no kept
    // term holds; and the number of the term of one or two such numbers.
    static int unitOf(char16_t folded);
    static int termOfUnits(int first) { return first; }
    static int termOfUnits(int first, int second) { return units + first * units + second; }

    // A response's points for one term, and whether its text begins with it.
    struct Score {
        int term = 0;
        qint64 points = 0;
        bool begins = false;
    };
    // A row of a list: the points (with the boost in the boosted list) and
    // the slot. Points past the range of qint32 are kept as its top
    // (saturated), which a reader takes as unknown.
    static constexpr qint32 saturated = 0x7FFFFFFF;
    struct Held {
        qint32 points = 0;
        int slot = 0;
    };
    // True when the slot a goes before the slot b among rows of equal points.
    using TextOrder = std::function<bool(int a, int b)>;

    void add(int slot, std::span<const Score> scores, const TextOrder& before);
    // scores: what add() was given for the slot.
    void remove(int slot, std::span<const Score> scores);
    void clear()
    {
        m_terms = std::vector<Term>();
        m_rowHeap = 0;
    }

    // What the lists know of a term: the responses it scores in and the best
    // rows, in order; best is nullptr while the list is stale.
    struct Answer {
        size_t count = 0;
        const std::vector<Held>* best = nullptr;
    };
    Answer answer(int term, bool boosted) const;
    // The list of a stale term again: the first rows of a full search.
    void refill(int term, bool boosted, std::vector<Held> best);

    // The heap the lists take, from the capacities of their containers.
    std::size_t heapBytes() const;

    // Terms are numbered below termCount.
    static constexpr int units = 37;
    static constexpr int termCount = units + units * units;

private:
    struct List {
        std::vector<Held> rows;
        bool stale = false;
    };
    struct Term {
        size_t count = 0;
        List plain;
        List boosted;
    };
    void offer(List& list, Held held, const TextOrder& before);
    void drop(List& list, size_t countBefore, int slot);

    static std::size_t rowHeap(size_t capacity);

    std::vector<Term> m_terms;
    // The heap of the lists' rows.
    std::size_t m_rowHeap = 0;
};

}  // namespace KvoTovani
