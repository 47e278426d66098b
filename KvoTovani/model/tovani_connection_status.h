// KvoTovani::ConnectionStatus: tells a connection's login which status word
// to announce - the registry's effective status of that connection, with
// invisible in place of offline.
//
// Made by whoever creates a Connection and handed to its constructor, which
// makes it a child of the Connection. The id is -1 until setId. GUI thread
// only; nothing throws.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace KvoTovani {

class ConnectionStatus : public QObject {
    Q_OBJECT

public:
    explicit ConnectionStatus(QObject* parent = nullptr);

    void setId(int id) { m_id = id; }
    int id() const { return m_id; }
    QString get() const;

private:
    int m_id = -1;
};

}  // namespace KvoTovani
