// KvoTovani::ByteLedger: the bytes one connection keeps because of what its
// server sent (records, per-chat texts, events, the transcripts of its
// chats, its lines and typing notices waiting in the layout gate, the
// canned responses and their word tables, and what the transport holds:
// batches not yet taken and frames not yet whole), held to one budget,
// ProtocolLimits::storedBytes.
//
// Nothing adds to the ledger by hand: what is kept holds a LedgerShare, a
// handle that counts its bytes while it lives and gives them back when it is
// set anew or destroyed, so a missed release cannot happen (CountedMap keeps
// one for each container of the model). The ledger thus reads zero once
// everything a connection kept is gone.
//
// Before something new is kept, admits() asks the ledger. Past the budget
// the yielders (the transcripts of the connection's chats) give way first,
// their oldest lines first, unless the item alone is past it; what is still
// past it is refused: a log line and
// one notice per connection (limitExceeded), and the caller keeps nothing of
// it. What is kept already and grows (a transcript's new line) is counted
// at once and the yielders give way behind it (settle()). What leaves a
// share, by giving way or otherwise, is counted as freed (memoryFreed), so
// that the allocator hands it back to the system.
//
// Ownership: the connection's model holds the ledger through a shared
// pointer, and so does every share, so a share may outlive the model (a
// chat pane closed after its connection went). A yielder registers itself
// and must unregister before it dies. GUI thread only; nothing throws but
// allocation.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QtGlobal>

#include <memory>
#include <vector>

namespace KvoTovani {

class ByteLedger {
public:
    // Something that keeps bytes of the ledger and can let them go: a chat's
    // transcript, whose oldest lines the chat's history still keeps.
    class Yielder {
    public:
        // When its oldest line came; invalid when it has nothing to give.
        virtual QDateTime oldest() const = 0;
        // Lets go of its oldest lines until about `bytes` have left its
        // share, or of all it can; its share says what it keeps after.
        virtual void giveWay(qint64 bytes) = 0;

    protected:
        ~Yielder() = default;
    };

    explicit ByteLedger(int connection) : m_connection(connection) {}
    ByteLedger(const ByteLedger&) = delete;
    ByteLedger& operator=(const ByteLedger&) = delete;

    int connection() const { return m_connection; }
    qint64 held() const { return m_held; }

    // True when `after` bytes may take the place of `before` bytes held
    // now: within the budget, or within it once the yielders gave way.
    // Otherwise logs, shows the notice once and says false.
    bool admits(qint64 before, qint64 after);
    // Past the budget, the yielders give way until it is kept again or they
    // have nothing left to give.
    void settle();

    void addYielder(Yielder* yielder);
    void removeYielder(Yielder* yielder);

private:
    friend class LedgerShare;

    // Gives way, oldest lines first, until `wanted` bytes have left.
    void giveWay(qint64 wanted);

    const int m_connection;
    qint64 m_held = 0;
    std::vector<Yielder*> m_yielders;
    // Those not yet found empty while giving way.
    std::vector<Yielder*> m_asked;
    // Giving way changes shares, which may ask to settle again.
    bool m_givingWay = false;
};

// A count of bytes held against a ledger: set() replaces it, destruction
// gives it back. Move-only. A share made without a ledger counts nowhere.
class LedgerShare {
public:
    LedgerShare() = default;
    explicit LedgerShare(std::shared_ptr<ByteLedger> ledger) : m_ledger(std::move(ledger)) {}
    LedgerShare(LedgerShare&& other) noexcept;
    LedgerShare& operator=(LedgerShare&& other) noexcept;
    LedgerShare(const LedgerShare&) = delete;
    LedgerShare& operator=(const LedgerShare&) = delete;
    ~LedgerShare() { set(0); }

    qint64 bytes() const { return m_bytes; }
    void set(qint64 bytes);
    void add(qint64 bytes) { set(m_bytes + bytes); }
    ByteLedger* ledger() const { return m_ledger.get(); }
    const std::shared_ptr<ByteLedger>& sharedLedger() const { return m_ledger; }

private:
    std::shared_ptr<ByteLedger> m_ledger;
    qint64 m_bytes = 0;
};

}  // namespace KvoTovani
