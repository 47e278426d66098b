#include "model/tovani_counted_canned.h"

#include "model/tovani_limits.h"

namespace KvoTovani {
namespace {

// The record and the search's lower-cased copy of its text.
constexpr qint64 cannedCopies = 2;

}  // namespace

qint64 CountedCannedSet::bytesOf(const QString& id, const CannedRecord& record)
{
    return storedBytes(id) + cannedCopies * storedBytes(record);
}

bool CountedCannedSet::admits(const QString& id, const CannedRecord& record)
{
    ByteLedger* ledger = m_share.ledger();
    const CannedRecord* old = find(id);
    return !ledger || ledger->admits(old ? bytesOf(id, *old) : 0, bytesOf(id, record));
}

void CountedCannedSet::insert(const QString& id, const CannedRecord& record)
{
    const CannedRecord* old = find(id);
    const qint64 before = old ? bytesOf(id, *old) : 0;
    CannedSet::insert(id, record);
    count(bytesOf(id, record) - before);
}

void CountedCannedSet::remove(const QString& id)
{
    const CannedRecord* old = find(id);
    const qint64 before = old ? bytesOf(id, *old) : 0;
    CannedSet::remove(id);
    count(-before);
}

void CountedCannedSet::clear()
{
    CannedSet::clear();
    m_recordBytes = 0;
    count(0);
}

void CountedCannedSet::count(qint64 recordsChange)
{
    m_recordBytes += recordsChange;
    m_share.set(m_recordBytes + static_cast<qint64>(wordTableBytes()));
}

}  // namespace KvoTovani
