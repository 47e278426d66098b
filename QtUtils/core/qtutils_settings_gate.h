// The one gate every writer of the program's settings file passes (the file
// QSettings() opens under the application's names, which the console's own
// settings store opens too).
//
// A settings file found damaged that could not be copied aside, or that could
// not be opened, or no file at all (core/qtutils_guarded_settings.h), is held
// for the rest of the run: any write would rewrite the whole file from what Qt
// could read of it, and what it still holds would be lost with no copy left.
// Whoever owns the file's reading at start-up (the console's registry) holds
// or frees it; every writer asks settingsFileHeld() before it changes a key,
// or takes its store from settingsForChange(), and keeps its change to itself
// while the file is held, or while its lock is in the way of a save
// (QtUtils::settingsLockFree, which tells it). Reading is never held.
//
// GUI thread only; nothing throws but allocation.
#pragma once

#include <QSettings>

#include <memory>

namespace QtUtils {

void setSettingsFileHeld(bool held);
bool settingsFileHeld();

// The application's store (QSettings() under its names, looked at and checked
// as GuardedSettings does).
std::unique_ptr<QSettings> settingsForReading();
// settingsForReading() for a change, or null while the file is held or its
// lock is in the way.
std::unique_ptr<QSettings> settingsForChange();

}  // namespace QtUtils
