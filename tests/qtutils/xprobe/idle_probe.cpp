// Runs the idle watcher with a one-second threshold on the real display and
// reports: "active 1" or "active 0" on every check, and "idle MS" (the
// system source's reading) for the command "idle".
#include "core/qtutils_useractivity.h"

#include "probe_io.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QtUtils::UserActivity watcher(1, QtUtils::UserActivity::Advanced());
    QObject::connect(&watcher, &QtUtils::UserActivity::active,
                     [](bool active) { probe::say(QStringLiteral("active %1").arg(active ? 1 : 0)); });
    probe::listen([](const QString& command) {
        if (command == QLatin1String("idle")) {
            const std::optional<int64_t> idle = QtUtils::systemIdleSource()->idleMilliseconds();
            probe::say(idle ? QStringLiteral("idle %1").arg(*idle) : QStringLiteral("idle none"));
        }
    });
    return app.exec();
}
