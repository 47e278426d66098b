// What the targets of the console's readers share: one Qt application for
// the whole run, the runtime in a private home where a target needs stored
// settings, and the event-loop work a step left queued, run without waiting.
//
// start_console() is idempotent and runs on the fuzzer's one thread before
// the first input; it makes a QGuiApplication on the offscreen platform in
// UTC and the C locale and drops Qt's messages (the model's debug lines
// would otherwise cost more than the readers). Nothing here throws but
// allocation.
#pragma once

#include <memory>

class QString;

namespace KvoTovani {
class Connections;
class SecretStore;
}  // namespace KvoTovani

namespace fuzz {

// The Qt application alone.
void start_console();
// The whole runtime in a private home (start_in_private_home), then the Qt
// application, for targets that read or write the settings store.
void start_console_in_private_home(const char* name);

// Runs the queued events and deferred deletions posted so far; never waits.
void settle_console();

// A secret store for a target's registry that never answers, so a stray
// question reaches no keyring and costs nothing; the caller owns it.
std::unique_ptr<KvoTovani::SecretStore> silent_secret_store();

// Adds a connection to `server` as `user`, without a network, and marks it
// logged in and available with the own id "me", as a login would; returns
// its id. The registry owns the connection.
int add_logged_in_connection(KvoTovani::Connections& registry, const QString& server, const QString& user);

}  // namespace fuzz
