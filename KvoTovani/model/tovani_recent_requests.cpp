/*
 * Looks types up in a hash and evicts by a queue of ids.
 */
#include "model/tovani_recent_requests.h"

namespace KvoTovani {

void RecentRequests::remember(const QString& id, const QString& type)
{
    // Queued twice, a repeated id would lose its newer type when its first entry left.
    if (!m_types.contains(id))
        m_order.enqueue(id);
    m_types.insert(id, type);
    while (m_order.size() > capacity)
        m_types.remove(m_order.dequeue());
}

QString RecentRequests::typeOf(const QString& id) const
{
    return m_types.value(id);
}

}  // namespace KvoTovani
