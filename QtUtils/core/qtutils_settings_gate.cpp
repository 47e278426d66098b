/*
 * Keeps the held flag in one function-local static and builds each store anew, so the caller owns
 * what it gets.
 */
#include "core/qtutils_settings_gate.h"

#include "core/qtutils_guarded_settings.h"

#include <QCoreApplication>

namespace QtUtils {

namespace {

bool& heldSettingsFile()
{
    static bool held = false;
    return held;
}

}  // namespace

void setSettingsFileHeld(bool held)
{
    heldSettingsFile() = held;
}

bool settingsFileHeld()
{
    return heldSettingsFile();
}

std::unique_ptr<QSettings> settingsForReading()
{
    return std::make_unique<GuardedSettings>(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

std::unique_ptr<QSettings> settingsForChange()
{
    if (settingsFileHeld())
        return nullptr;
    // The store is built before the lock is looked at, because its fileName() gives the path to
    // test.
    auto settings = settingsForReading();
    if (!settingsLockFree(settings->fileName()))
        return nullptr;
    return settings;
}

}  // namespace QtUtils
