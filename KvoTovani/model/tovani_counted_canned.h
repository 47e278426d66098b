// KvoTovani::CountedCannedSet: the canned responses of one connection (a
// CannedSet) whose bytes count against the connection's ByteLedger: each
// response's id and record once (the search keeps no copy of its text), and
// the tables of words as the set counts them (wordTableBytes()).
// insert, remove and clear count what they change; admits() asks the ledger
// first.
//
// A value owned by the connection's model; it reads as the CannedSet it is.
// GUI thread only; nothing throws but allocation.
#pragma once

#include "model/tovani_byte_ledger.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QString>

#include <memory>

namespace KvoTovani {

class CountedCannedSet : public CannedSet {
public:
    explicit CountedCannedSet(std::shared_ptr<ByteLedger> ledger) : m_share(std::move(ledger)) {}

    // What a response costs apart from the tables of words.
    static qint64 bytesOf(const QString& id, const CannedRecord& record);

    // True when `record` may take the place of the response of `id` (if any)
    // within the budget; its words are bounded on their own.
    bool admits(const QString& id, const CannedRecord& record);

    void insert(const QString& id, const CannedRecord& record);
    void remove(const QString& id);
    void clear();

private:
    void count(qint64 recordsChange);

    // The responses' bytes apart from the tables of words.
    qint64 m_recordBytes = 0;
    LedgerShare m_share;
};

}  // namespace KvoTovani
