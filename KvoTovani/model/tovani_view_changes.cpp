#include "model/tovani_view_changes.h"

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
    if (m_records.size() >= maxRecords) {
        noteAll();
        return;
    }
    m_records.push_back({kind, id});
}

bool ViewChanges::since(unsigned long long position, std::vector<Record>& out) const
{
    if (position < m_first || position > end())
        return false;
    out.insert(out.end(), m_records.begin() + static_cast<std::ptrdiff_t>(position - m_first), m_records.end());
    return true;
}

}  // namespace KvoTovani
