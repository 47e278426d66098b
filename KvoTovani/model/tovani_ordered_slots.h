// KvoTovani::OrderedSlots: entries (slot numbers chosen by the owner) kept in
// the order of the owner's comparison, read by place: a view that shows the
// 5,000th to the 5,040th of them reads those forty, and a change moves a
// short run, not the whole order.
//
// The entries stand in runs of at most maxRun, each sorted, the runs in
// order: an insertion or a removal searches the runs' ends and then its run
// and moves at most maxRun entries; reading the entry at a place skips
// whole runs. The comparison is handed to each call rather than kept, so
// that the owner stays a plain value (its copies compare their own data):
// it is a strict total order of the slots (no two compare equal) and gives
// for a slot, while it stands here, what it gave when the slot came in.
//
// A value type owned by its index; not thread-safe. Nothing throws but
// std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace KvoTovani {

class OrderedSlots {
public:
    static constexpr size_t maxRun = 512;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Adds slot, which is not here yet.
    template <class Less>
    void insert(int slot, const Less& less)
    {
        ++m_size;
        if (m_runs.empty()) {
            m_runs.push_back({slot});
            return;
        }
        auto run = runFor(slot, less);
        if (run == m_runs.end())
            --run;
        run->insert(std::lower_bound(run->begin(), run->end(), slot, less), slot);
        if (run->size() > maxRun) {
            const auto half = run->begin() + static_cast<std::ptrdiff_t>(run->size() / 2);
            std::vector<int> upper(half, run->end());
            run->erase(half, run->end());
            m_runs.insert(run + 1, std::move(upper));
        }
    }

    // Takes out slot; a slot that is not here is ignored.
    template <class Less>
    void remove(int slot, const Less& less)
    {
        const auto run = runFor(slot, less);
        if (run == m_runs.end())
            return;
        const auto found = std::lower_bound(run->begin(), run->end(), slot, less);
        if (found == run->end() || *found != slot)
            return;
        --m_size;
        run->erase(found);
        if (run->empty())
            m_runs.erase(run);
    }

    void clear()
    {
        m_runs.clear();
        m_size = 0;
    }

    // The slot at place in the order; -1 from size() on.
    int at(size_t place) const
    {
        for (const std::vector<int>& run : m_runs) {
            if (place < run.size())
                return run[place];
            place -= run.size();
        }
        return -1;
    }

private:
    // The first run whose last slot does not go before slot.
    template <class Less>
    std::vector<std::vector<int>>::iterator runFor(int slot, const Less& less)
    {
        return std::lower_bound(m_runs.begin(), m_runs.end(), slot,
                                [&less](const std::vector<int>& run, int wanted) { return less(run.back(), wanted); });
    }

    std::vector<std::vector<int>> m_runs;
    size_t m_size = 0;
};

}  // namespace KvoTovani
