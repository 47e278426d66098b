// TovaniProbe::Commands: carries out the probe's commands, one JSON array per
// line, against the connection registry, and prints their answers (see the
// probe's documentation for every form). A line that is not a JSON array, an
// unknown command and an argument of the wrong kind each print one
// {"error":TEXT} and change nothing.
//
// "edit" sets fields of a connection's form (server, user, password,
// description) and saves the settings, as the settings' OK does.
//
// "quit" (and the end of the input, through quit()) shuts the registry down,
// polls every 100 ms until the shut-down is complete or 10 s have passed,
// prints {"quit":true} and ends the process with status 0 as a normal quit
// does.
//
// Borrows the registry, which outlives it. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace KvoTovani {
class Connections;
}

namespace TovaniProbe {

class Commands : public QObject {
    Q_OBJECT

public:
    explicit Commands(KvoTovani::Connections& registry);

    void run(const QByteArray& line);
    // Starts the shut-down once; later calls do nothing.
    void quit();

private:
    void call(const QJsonArray& command);
    void status(const QJsonArray& command);
    void add(const QJsonArray& command);
    void edit(const QJsonArray& command);
    void remove(const QJsonArray& command);
    void request(const QJsonArray& command);
    void dump(const QJsonArray& command);
    void pollShutDown();

    KvoTovani::Connections& m_registry;
    QTimer m_shutDownPoll;
    int m_polls = 0;
    bool m_quitting = false;
};

}  // namespace TovaniProbe
