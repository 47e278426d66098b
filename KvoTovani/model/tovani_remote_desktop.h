// KvoTovani::RemoteDesktop: one remote-desktop start for a chat. It
// downloads the sibling program (signed form only, checked with the grid's
// key), starts it through QtUtils::KvoRivet with the supporter's account,
// the chat's title and its notification text, and hands the code the
// program reports to the visitor's side with "!start-program-link". While
// the object lives after that, the supporter counts as busy.
//
// Ownership: made with new by the registry; a child of its connection's
// Connection (so it goes with it), it deletes itself when the program has
// ended (done) or could not start. A failure shows the failure box through
// the UiHooks.
//
// GUI thread only; nothing throws.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Connections;

class RemoteDesktop : public QObject {
    Q_OBJECT

public:
    RemoteDesktop(Connections& registry, int connection, QString chat, QString custom);
    RemoteDesktop(const RemoteDesktop&) = delete;
    RemoteDesktop& operator=(const RemoteDesktop&) = delete;

    const int m_connection_id;
    const QString m_chat_id;

public slots:
    void code(QString code);
    void done(bool ok);
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    void start(const QByteArray& program);

    Connections& m_registry;
    const QString m_custom;
    bool m_busy = false;
};

}  // namespace KvoTovani
