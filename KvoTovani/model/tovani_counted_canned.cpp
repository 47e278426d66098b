#include "model/tovani_counted_canned.h"

#include "model/tovani_limits.h"

namespace KvoTovani {
namespace {

// The record; what the search keeps of it is wordTableBytes().
constexpr qint64 cannedCopies = 1;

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
    // An empty set's tables are the console's own room, not what a server sent.
    const qint64 words = records().isEmpty() ? 0 : static_cast<qint64>(wordTableBytes());
    m_share.set(m_recordBytes + words);
}

}  // namespace KvoTovani
