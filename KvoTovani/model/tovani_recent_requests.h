// The types of the request ids a connection issued most recently, so that a
// reply arriving after its request ended (late, or a second time) is still
// read by its structure and none of its lines is taken for a command.
//
// Bounded: it keeps the last `capacity` ids and forgets the oldest first.
// A plain value owned by its model; GUI thread only; nothing throws but
// allocation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QQueue>
#include <QtCore/QString>

namespace KvoTovani {

class RecentRequests {
public:
    static constexpr int capacity = 1024;

    void remember(const QString& id, const QString& type);
    // The type issued under the id; empty when the id is unknown or forgotten.
    QString typeOf(const QString& id) const;

private:
    QHash<QString, QString> m_types;
    QQueue<QString> m_order;
};

}  // namespace KvoTovani
