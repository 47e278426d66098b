/*
 * Sorts a start into one of its modes and reaches runConsole() only when no earlier mode has ended
 * it. The order of the tests matters: the language query answers before the context map or a
 * running console is touched, and browser mode comes before the hand-over, so its URL is not sent
 * on as a command. What remains goes to a running console, and only a start that finds none goes
 * on to the display test and the event loop.
 */
#include "app/tovani_main.h"

#include "app/tovani_context_map.h"
#include "app/tovani_gui.h"
#include "app/tovani_gui_hooks.h"
#include "app/tovani_main_parts.h"

#include "base/bruk_pcall.h"
#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_instanceipc.h"
#include "core/qtutils_loginitem.h"
#include "model/tovani_connections.h"
#include "model/tovani_plugins.h"
#include "model/tovani_runtime_start.h"
#include "model/tovani_settings_file.h"
#include "model/tovani_ui_hooks.h"
#include "model/tovani_updates.h"
#include "widgets/qtutils_typing_pause.h"
#include "widgets/qtutils_vdb_open.h"

#include <QApplication>

#include <cstdio>
#include <sys/un.h>

namespace KvoTovani {

namespace {

bool isLanguageQuery(const QStringList& arguments)
{
    // Entry 2 is read by writeLanguageQuery(), hence the size test first. "system_language"
    // without a file name is no query and falls through to the commands.
    return arguments.size() > 2 &&
        (arguments.at(1) == QLatin1String("system_language") || arguments.at(1) == QLatin1String("user_language"));
}

bool isBrowserMode(const QStringList& arguments)
{
    return arguments.size() > 2 && arguments.at(1) == QLatin1String("webBrowser");
}

// A hand-over that went nowhere for a reason the user must know; the start
// then ends with status 1 rather than run a second console.
void reportUndelivered(QtUtils::InstanceIPC::Delivery delivery)
{
    using Delivery = QtUtils::InstanceIPC::Delivery;
    if (delivery == Delivery::NotAnswering) {
        std::fputs("Kvo Tovani is running but does not answer: try again later, or end the running console.\n", stderr);
    } else if (delivery == Delivery::PathTooLong) {
        // One byte of sun_path is left for the terminating zero: on Linux it holds 108, so the
        // message says 107.
        std::fprintf(stderr, "Kvo Tovani cannot start: its single-instance socket path is longer than %zu bytes: %s\n",
                     sizeof(sockaddr_un::sun_path) - 1, QtUtils::InstanceIPC::socketPath().constData());
    }
}

[[noreturn]] void runConsole(bool hidden)
{
    // Leaving exec() leads straight to endProcess(), so closing the last window must not end the
    // event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QtUtils::instanceIPC();
    QtUtils::runOnStartup(true, {QStringLiteral("automaticStartup")});
    // A server's box waits for a pause in what the supporter types from the first key on.
    QtUtils::watchTyping();

    static GuiHooks hooks;
    installUiHooks(&hooks);

    // Before anything reads or writes the settings file: what is found there
    // is decided first (the registry says it once the language is known).
    settleSettingsFile();
    loadBestTranslations();
    // Applied before the first start's question, so that dialog already opens in the stored
    // language.
    applyLanguageSetting();
    chooseLanguageOnce();

    loadPlugins();
    Gui* window = gui();
    connections();
    updates();
    applyDebugOptions();
    window->initialSetup();
    bruk::pcall(QtUtils::exe_in_thread(QCoreApplication::instance()->thread()),
                static_cast<void (*)()>(&initializePlugins));
    // A hidden start still makes and sets up the window; only showing it is left out.
    if (!hidden)
        window->showGui();

    QApplication::exec();
    endProcess();
}

}  // namespace

int main(const QStringList& arguments)
{
    startRuntime();
    if (isLanguageQuery(arguments)) {
        writeLanguageQuery(arguments);
        return 0;
    }
    registerContextMap();
    QtUtils::enableVisualDebugger();
    if (isBrowserMode(arguments))
        return browseUrl(arguments.at(2));

    QStringList commands = arguments.mid(1);
    bool hidden = false;
    if (!commands.isEmpty() && commands.first() == QLatin1String("automaticStartup")) {
        // Taken off the list so that it is not sent as a command; alone, it leaves the list empty
        // and the start goes on as a hidden console.
        commands.removeFirst();
        hidden = true;
    }
    using Delivery = QtUtils::InstanceIPC::Delivery;
    if (!commands.isEmpty()) {
        // A start with commands never becomes a console itself: without a running one it ends with
        // status 1 and no message.
        const Delivery delivery = QtUtils::InstanceIPC::sendCommand(commands);
        reportUndelivered(delivery);
        return delivery == Delivery::Delivered ? 0 : 1;
    }

    // A hidden start offers an empty list: it still learns whether a console runs, but does not
    // ask for its window.
    const QStringList offer = hidden ? QStringList() : QStringList{QStringLiteral("showGui")};
    const Delivery delivery = QtUtils::InstanceIPC::sendCommand(offer);
    if (delivery != Delivery::NoInstance) {
        reportUndelivered(delivery);
        return 1;
    }
    // Tested after the hand-over, so a start without a display can still reach a running console.
    if (!hasDisplay()) {
        std::fputs("Kvo Tovani needs a display: set DISPLAY to a running X server.\n", stderr);
        return 1;
    }
    runConsole(hidden);
}

}  // namespace KvoTovani
