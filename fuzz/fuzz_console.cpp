/*
 * Gives the fuzz targets one Qt application per process and a connection registry that can be
 * filled without a login. A target starts the console before it touches the model, and calls
 * settle_console when queued events and deletions have to be carried out. The secret store made
 * here can stand in for a real one.
 */
#include "fuzz_console.h"

#include "fuzz_support.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_secret_store.h"
#include "support/fixed_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The Done callbacks are dropped without being called, so whatever waits for an answer simply does
// not go on.
class SilentStore : public KvoTovani::SecretStore {
public:
    void read(const QString&, QObject*, Done) override {}
    void write(const QString&, const QString&, QObject*, Done) override {}
    void remove(const QString&, QObject*, Done) override {}
};

}  // namespace

void start_console()
{
    static const bool started = [] {
        test_support::fix_environment();
        // No keyring is reached: a store question fails at once.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Installed before the application is created, so that messages from its start are dropped
        // too.
        qInstallMessageHandler(dropMessage);
        // QGuiApplication keeps referring to argc and argv as long as it lives, so they must
        // outlast this function.
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends: libFuzzer leaves by exit().
        new QGuiApplication(argc, argv);
        QLocale::setDefault(QLocale::c());
        return true;
    }();
    static_cast<void>(started);
}

void start_console_in_private_home(const char* name)
{
    // Goes first so that the home directory is already switched when Qt starts.
    start_in_private_home(name);
    start_console();
}

void settle_console()
{
    // A deletion may post further deletions (a model takes its requests with
    // it), so a few turns run them all.
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents();
        // processEvents does not carry out deferred deletions when called outside a running event
        // loop, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::unique_ptr<KvoTovani::SecretStore> silent_secret_store()
{
    return std::make_unique<SilentStore>();
}

int add_logged_in_connection(KvoTovani::Connections& registry, const QString& server, const QString& user)
{
    auto* status = new KvoTovani::ConnectionStatus();
    auto* connection = new KvoTovani::Connection(status, [](const QString&) {});
    connection->server = server;
    connection->user = user;
    const int id = registry.addConnection(connection, 1);
    // The registry hands out the id, so the status can learn it only after the connection was
    // added.
    status->setId(id);
    KvoTovani::ConnectionState* state = registry.connection_state(id);
    state->status = KvoTovani::ConnectionState::Status::Available;
    state->logged_in = true;
    state->my_id = QStringLiteral("me");
    return id;
}

}  // namespace fuzz
