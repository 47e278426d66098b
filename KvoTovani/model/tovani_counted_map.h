// KvoTovani::CountedMap: a map from ids to what a server sent about them (a
// record, a list of names, a text), whose entries count against their
// connection's ByteLedger as storedBytes() counts them (key and value).
//
// It reads as the QMap it holds; every change (insert, remove, clear, an
// assignment, a change through operator[]) counts the entries it touches,
// so the ledger's figure is always the sum of what the entries hold. The
// entries are never changed in place otherwise. admits() asks the ledger
// before a change that would hold more; insert() counts whatever the
// caller decided to keep.
//
// A value owned by the connection's model; made without a ledger it counts
// nowhere. GUI thread only; nothing throws but allocation.
#pragma once

#include "model/tovani_byte_ledger.h"
#include "model/tovani_limits.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>
#include <utility>

namespace KvoTovani {

template <class Value>
class CountedMap {
public:
    using Map = QMap<QString, Value>;
    using const_iterator = typename Map::const_iterator;

    // A change through operator[]: the entry is counted again when the
    // change is done (at the end of the statement that made it).
    class Slot {
    public:
        Slot(CountedMap& map, const QString& key) : m_map(map), m_key(key), m_before(map.bytesOf(key))
        {
            m_value = &map.m_map[key];
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { m_map.m_share.add(m_map.bytesOf(m_key) - m_before); }
        Slot& operator=(const Value& value)
        {
            *m_value = value;
            return *this;
        }
        template <class Key>
        auto& operator[](const Key& key)
        {
            return (*m_value)[key];
        }

    private:
        CountedMap& m_map;
        QString m_key;
        qint64 m_before;
        Value* m_value;
    };

    CountedMap() = default;
    explicit CountedMap(std::shared_ptr<ByteLedger> ledger) : m_share(std::move(ledger)) {}
    CountedMap(const CountedMap&) = delete;
    CountedMap& operator=(const CountedMap&) = delete;

    // Replaces every entry.
    CountedMap& operator=(const Map& entries)
    {
        m_map = entries;
        m_share.set(bytesOf(m_map));
        return *this;
    }

    // What the entry would hold, and what the held one holds (0 for none).
    static qint64 bytesOf(const QString& key, const Value& value) { return storedBytes(key) + storedBytes(value); }
    qint64 bytesOf(const QString& key) const
    {
        const const_iterator found = m_map.constFind(key);
        return found == m_map.cend() ? 0 : bytesOf(key, *found);
    }
    // The bytes all entries hold.
    qint64 bytes() const { return m_share.bytes(); }

    // True when `value` may take the held entry's place within the budget
    // (see ByteLedger::admits).
    bool admits(const QString& key, const Value& value)
    {
        ByteLedger* ledger = m_share.ledger();
        return !ledger || ledger->admits(bytesOf(key), bytesOf(key, value));
    }

    void insert(const QString& key, const Value& value)
    {
        const qint64 before = bytesOf(key);
        m_map.insert(key, value);
        m_share.add(bytesOf(key, value) - before);
    }
    bool remove(const QString& key)
    {
        const qint64 before = bytesOf(key);
        m_share.add(-before);
        return m_map.remove(key) > 0;
    }
    void clear()
    {
        m_map.clear();
        m_share.set(0);
    }
    Slot operator[](const QString& key) { return Slot(*this, key); }

    const Map& map() const { return m_map; }
    operator const Map&() const { return m_map; }
    Value value(const QString& key) const { return m_map.value(key); }
    Value value(const QString& key, const Value& fallback) const { return m_map.value(key, fallback); }
    bool contains(const QString& key) const { return m_map.contains(key); }
    const_iterator constFind(const QString& key) const { return m_map.constFind(key); }
    QList<QString> keys() const { return m_map.keys(); }
    QList<Value> values() const { return m_map.values(); }
    bool isEmpty() const { return m_map.isEmpty(); }
    qsizetype size() const { return m_map.size(); }
    qsizetype count() const { return m_map.size(); }
    const_iterator begin() const { return m_map.cbegin(); }
    const_iterator end() const { return m_map.cend(); }
    const_iterator cbegin() const { return m_map.cbegin(); }
    const_iterator cend() const { return m_map.cend(); }
    const_iterator constBegin() const { return m_map.cbegin(); }
    const_iterator constEnd() const { return m_map.cend(); }
    const_iterator lowerBound(const QString& key) const { return m_map.lowerBound(key); }
    const Value operator[](const QString& key) const { return m_map.value(key); }
    bool operator==(const Map& other) const { return m_map == other; }

private:
    static qint64 bytesOf(const Map& entries)
    {
        qint64 bytes = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            bytes += bytesOf(it.key(), it.value());
        return bytes;
    }

    Map m_map;
    LedgerShare m_share;
};

}  // namespace KvoTovani
