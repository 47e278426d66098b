// KvoTovani::HolderList: the entries (numbers chosen by the owner) that
// hold one key of an index, in no order, which an entry leaves in constant
// time however long the list.
//
// Each entry keeps, in records of its own, where it stands in each list it
// is in; the list keeps beside each entry the number of that record. An
// entry that leaves is replaced by the list's last entry, and the list
// says which record of the moved entry to set to its new place, so no list
// and no record is searched. An entry may stand in one list more than once,
// each time with its own record.
//
// A value type owned by its index; not thread-safe. Nothing throws but
// std::bad_alloc.
#pragma once

#include <QtCore/QtGlobal>

#include <cstddef>
#include <vector>

namespace KvoTovani {

class HolderList {
public:
    // The entry that filled a gap: which of its records now says `place`.
    struct Moved {
        int holder = -1;
        size_t record = 0;
        size_t place = 0;
    };

    const std::vector<int>& holders() const { return m_holders; }
    std::vector<int>::const_iterator begin() const { return m_holders.cbegin(); }
    std::vector<int>::const_iterator end() const { return m_holders.cend(); }
    size_t size() const { return m_holders.size(); }
    bool empty() const { return m_holders.empty(); }

    // Appends holder, whose record number `record` keeps its place here;
    // returns that place.
    size_t add(int holder, size_t record)
    {
        m_records.push_back(static_cast<quint32>(record));
        m_holders.push_back(holder);
        return m_holders.size() - 1;
    }

    // Takes out the entry at place (below size()). Returns the entry moved
    // into the gap, whose record `record` the caller sets to `place`;
    // holder -1 when the place was the last.
    Moved removeAt(size_t place)
    {
        Moved moved;
        if (place + 1 < m_holders.size()) {
            moved = {m_holders.back(), m_records.back(), place};
            m_holders[place] = m_holders.back();
            m_records[place] = m_records.back();
        }
        m_holders.pop_back();
        m_records.pop_back();
        return moved;
    }

private:
    std::vector<int> m_holders;
    // Beside each holder, the number of its record of the place.
    std::vector<quint32> m_records;
};

}  // namespace KvoTovani
