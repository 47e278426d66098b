#include "model/tovani_byte_ledger.h"

#include "model/tovani_freed_memory.h"
#include "model/tovani_limits.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <utility>

namespace KvoTovani {
namespace {

// Giving way goes this far below the budget, so that a connection at its
// budget does not take one line out of a transcript for each new one: every
// removal moves the rest of that transcript's document.
qint64 slack(qint64 budget)
{
    return budget / 16;
}

}  // namespace

bool ByteLedger::admits(qint64 before, qint64 after)
{
    const qint64 budget = protocolLimits().storedBytes;
    if (after <= before || m_held - before + after <= budget)
        return true;
    // What the item replaces is all it can count on leaving: past the
    // budget on its own, giving way would take lines for nothing.
    if (after <= budget) {
        giveWay(m_held - before + after - budget + slack(budget));
        if (m_held - before + after <= budget)
            return true;
    }
    limitExceeded(m_connection, "bytes kept for one server",
                  QCoreApplication::translate("limits", "bytes kept for one server"), budget);
    return false;
}

void ByteLedger::settle()
{
    const qint64 budget = protocolLimits().storedBytes;
    if (m_held > budget)
        giveWay(m_held - budget + slack(budget));
}

void ByteLedger::giveWay(qint64 wanted)
{
    if (m_givingWay)
        return;
    m_givingWay = true;
    const qint64 start = m_held;
    // A yielder that gave nothing has nothing left to give this time.
    m_asked = m_yielders;
    std::vector<Yielder*>& asked = m_asked;
    while (start - m_held < wanted) {
        auto oldest = asked.end();
        QDateTime oldestTime;
        for (auto it = asked.begin(); it != asked.end(); ++it) {
            const QDateTime time = (*it)->oldest();
            if (time.isValid() && (oldest == asked.end() || time < oldestTime)) {
                oldest = it;
                oldestTime = time;
            }
        }
        if (oldest == asked.end())
            break;
        Yielder* yielder = *oldest;
        const qint64 before = m_held;
        yielder->giveWay(wanted - (start - m_held));
        if (m_held >= before)
            asked.erase(std::remove(asked.begin(), asked.end(), yielder), asked.end());
    }
    asked.clear();
    m_givingWay = false;
}

void ByteLedger::addYielder(Yielder* yielder)
{
    m_yielders.push_back(yielder);
}

void ByteLedger::removeYielder(Yielder* yielder)
{
    m_yielders.erase(std::remove(m_yielders.begin(), m_yielders.end(), yielder), m_yielders.end());
    m_asked.erase(std::remove(m_asked.begin(), m_asked.end(), yielder), m_asked.end());
}

LedgerShare::LedgerShare(LedgerShare&& other) noexcept
    : m_ledger(std::move(other.m_ledger)),
      m_bytes(std::exchange(other.m_bytes, 0))
{
}

LedgerShare& LedgerShare::operator=(LedgerShare&& other) noexcept
{
    if (this != &other) {
        set(0);
        m_ledger = std::move(other.m_ledger);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void LedgerShare::set(qint64 bytes)
{
    if (m_ledger) {
        m_ledger->m_held += bytes - m_bytes;
        if (bytes < m_bytes)
            memoryFreed(m_bytes - bytes);
    }
    m_bytes = bytes;
}

}  // namespace KvoTovani
