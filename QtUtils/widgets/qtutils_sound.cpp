/*
 * Plays each sound through an effect object of its own that deletes itself when done, so sounds
 * can overlap.
 */
#include "widgets/qtutils_sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace QtUtils {

bool playSoundSupported()
{
    return true;
}

void playSound(const QString& file, const QString&)
{
    qDebug().noquote() << "playSound" << file;
    // Checked before an effect is created, so nothing is left waiting for a missing device.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;
    // One effect per sound, kept until it has played or failed.
    auto* effect = new QSoundEffect(QCoreApplication::instance());
    // Connected before setSource(), so that no status change is missed.
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, file] {
        if (effect->status() == QSoundEffect::Error) {
            qWarning().noquote() << "playSound: cannot play" << file;
            effect->deleteLater();
        }
    });
    // This signal comes at the start as well as the end; only the end deletes the effect.
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    effect->setSource(QUrl::fromLocalFile(file));
    effect->play();
}

QList<QPair<QString, QString>> playSoundDevices(const char* context)
{
    return {{QString(), QCoreApplication::translate(context, "Default sound device")}};
}

bool pcSpeakerSupported()
{
    return false;
}

void pcSpeaker(int, int) {}

}  // namespace QtUtils
