/*
 * Keeps a bounded log of changes under positions that keep counting up, with m_first as the
 * position of the oldest kept record. A reader calls since() with the position it has reached;
 * hold() registers that position, and trim() drops the records that the slowest holder has passed.
 */
#include "model/tovani_view_changes.h"

#include <algorithm>

namespace KvoTovani {

void ViewChanges::noteChat(const QString& chat)
{
    if (!chat.isEmpty())
        note(Kind::Chat, chat);
}

void ViewChanges::noteAll()
{
    // Every earlier position now lies before the first kept record.
    m_first = end() + 1;
    m_records.clear();
}

void ViewChanges::note(Kind kind, const QString& id)
{
    // A full log is dropped whole, the new record included: since() then refuses the earlier
    // positions, so its id need not be kept.
    if (m_records.size() >= maxRecords) {
        noteAll();
        return;
    }
    m_records.push_back({kind, id});
}

bool ViewChanges::since(unsigned long long position, std::vector<Record>& out) const
{
    // A position equal to end() is valid and adds nothing. On false, `out` is unchanged.
    if (position < m_first || position > end())
        return false;
    out.insert(out.end(), m_records.begin() + static_cast<std::ptrdiff_t>(position - m_first), m_records.end());
    return true;
}

void ViewChanges::hold(const void* reader, unsigned long long position)
{
    const auto held =
        std::find_if(m_holds.begin(), m_holds.end(), [reader](const auto& each) { return each.first == reader; });
    if (held == m_holds.end())
        m_holds.emplace_back(reader, position);
    else
        held->second = position;
    trim();
}

void ViewChanges::release(const void* reader)
{
    const auto held =
        std::find_if(m_holds.begin(), m_holds.end(), [reader](const auto& each) { return each.first == reader; });
    if (held == m_holds.end())
        return;
    m_holds.erase(held);
    trim();
}

void ViewChanges::trim()
{
    // Without holders the records stay, up to maxRecords.
    if (m_holds.empty())
        return;
    unsigned long long earliest = end();
    for (const auto& [reader, position] : m_holds)
        earliest = std::min(earliest, position);
    // This also covers a hold that noteAll() has left behind.
    if (earliest <= m_first)
        return;
    // With m_first at 10 and holds at 12 and 15, two records go and m_first becomes 12.
    m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(earliest - m_first));
    m_first = earliest;
}

}  // namespace KvoTovani
