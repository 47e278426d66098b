// Sounds and the PC speaker.
//
// playSound() writes the debug line "playSound FILE" and plays the file
// (a WAV) once, asynchronously, on the default output; with no output device
// it plays nothing and reports nothing, and a file that cannot be played is
// a warning. The device argument is not used on this platform:
// playSoundDevices() offers exactly the default device (empty id, label
// "Default sound device" translated in the caller's context). There is no PC
// speaker here: pcSpeakerSupported() is false and pcSpeaker() does nothing.
// GUI thread only; nothing throws.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace QtUtils {

bool playSoundSupported();
void playSound(const QString& file, const QString& device);
QList<QPair<QString, QString>> playSoundDevices(const char* context);

bool pcSpeakerSupported();
void pcSpeaker(int frequencyHz, int durationMs);

}  // namespace QtUtils
