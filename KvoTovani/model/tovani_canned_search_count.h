// How a canned search counts its points through the set's tables of words
// rather than reading every response: the per-slot scratch the counting
// fills (CannedSearch::Scratch), kept from one search to the next on its
// thread. For the canned search's own sources; not shared between threads.
// Nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_search.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace KvoTovani {

// The scratch of a search, kept for the next one: per slot, the points of
// the term being counted and the running total, told apart from older
// searches' by stamps, so nothing is cleared per slot.
struct CannedSearch::Scratch {
    // What a search knows of one slot, in one place: the term's points
    // (valid while seen is the term's stamp), whether the full-text rule
    // counted (flagged), the running total (valid while totalSeen is the
    // search's stamp) and whether a term left it out. Marks, apart, tell
    // which list a slot is on while a rule is counted.
    struct Slot {
        quint32 seen = 0;
        quint32 flagged = 0;
        quint32 totalSeen = 0;
        quint32 excluded = 0;
        qint64 points = 0;
        qint64 total = 0;
    };

    void beginSearch(size_t count)
    {
        if (slots_.size() < count) {
            slots_.resize(count);
            marks.resize(count, 0);
            touchedSlots.resize(count);
        }
        // Stamps are small to keep a slot small; long before one could wrap
        // around, every stamp starts again.
        constexpr quint32 renew = 0xF0000000;
        if (stamp > renew || markStamp > renew || searchStamp > renew) {
            std::fill(slots_.begin(), slots_.end(), Slot());
            std::fill(marks.begin(), marks.end(), 0);
            stamp = markStamp = searchStamp = 0;
        }
        ++searchStamp;
    }

    void beginTerm()
    {
        ++stamp;
        touchedCount = 0;
        base = 0;
    }

    Slot& at(int slot) { return slots_[static_cast<size_t>(slot)]; }
    const Slot& at(int slot) const { return slots_[static_cast<size_t>(slot)]; }

    // The term's points of a slot are base plus what add() gave it.
    void add(int slot, qint64 value)
    {
        Slot& s = at(slot);
        if (s.seen != stamp) {
            s.seen = stamp;
            s.points = 0;
            touchedSlots[touchedCount++] = slot;
        }
        s.points += value;
    }

    // Adds value, and once per term also once.
    void addWithOnce(int slot, qint64 value, qint64 once)
    {
        Slot& s = at(slot);
        if (s.seen != stamp) {
            s.seen = stamp;
            s.points = value + once;
            s.flagged = stamp;
            touchedSlots[touchedCount++] = slot;
        } else if (s.flagged != stamp) {
            s.flagged = stamp;
            s.points += value + once;
        } else {
            s.points += value;
        }
    }

    qint64 added(int slot) const
    {
        const Slot& s = at(slot);
        return s.seen == stamp ? s.points : 0;
    }

    quint32 newMark() { return ++markStamp; }
    void setMark(int slot, quint32 value) { marks[static_cast<size_t>(slot)] = value; }
    bool isMarked(int slot, quint32 value) const { return marks[static_cast<size_t>(slot)] == value; }

    qint64 total(int slot) const
    {
        const Slot& s = at(slot);
        return s.totalSeen == searchStamp ? s.total : 0;
    }

    // Sets the slot's total; true the first time in this search.
    bool setTotal(int slot, qint64 value)
    {
        Slot& s = at(slot);
        const bool first = s.totalSeen != searchStamp;
        s.totalSeen = searchStamp;
        s.total = value;
        return first;
    }

    bool isExcluded(int slot) const { return at(slot).excluded == searchStamp; }
    void exclude(int slot) { at(slot).excluded = searchStamp; }

    // Not "slots": Qt's keyword.
    std::vector<Slot> slots_;
    std::vector<quint32> marks;
    // The slots add() reached in this term: each once, so there is room.
    std::vector<int> touchedSlots;
    size_t touchedCount = 0;

    std::span<const int> touched() const { return {touchedSlots.data(), touchedCount}; }
    qint64 base = 0;
    quint32 stamp = 0;
    quint32 markStamp = 0;
    quint32 searchStamp = 0;
};

}  // namespace KvoTovani
