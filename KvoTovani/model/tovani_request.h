// KvoTovani::Request: one pending server request, from the moment its id is
// issued (ConnectionState::makeRequest) to its one outcome.
//
// Exactly one outcome reaches the caller, through exactly one emission of
// data(QVariant) or error(QString): the reply, the server's "!reply-error"
// text, "Request timeout", "Connection broken" (the model was cleared) or
// "Request cancelled" (the request was destroyed first). Every later outcome
// is ignored. After its outcome the request deletes itself through the event
// loop; on destruction it emits clean(id), by which its model forgets it.
//
// Ownership: no Qt parent; the request owns itself and ends with its model at
// the latest. Callers connect to its signals and never delete it. GUI thread
// only (the thread of its model); throws nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Request : public QObject {
    Q_OBJECT

public:
    Request(const QString& type, const QString& id);
    ~Request() override;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool m_emit = false;  // an outcome has been delivered
    const QString m_type;  // the request word, such as "?chat-text"
    const QString m_id;  // the request id as decimal text

signals:
    void error(QString text);
    void data(QVariant value);
    void clean(QString id);

public slots:
    void emitData(QVariant value);
    void emitError(QString text);
    void timeout();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

}  // namespace KvoTovani
