// Sounds without an output device: the debug line comes first and nothing
// fails; the device list and the PC speaker pair.
#include "widgets/qtutils_sound.h"

#include "qt_wait.h"
#include "support/qt_message_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// 0.1 s of a 440 Hz square wave, 8 kHz mono 16-bit PCM.
QByteArray small_wav()
{
    QByteArray samples;
    for (int i = 0; i < 800; ++i) {
        // The sign changes every 9 samples, so a period is 18 samples: 8000 / 18 is about 444 Hz.
        const qint16 value = (i / 9) % 2 ? 8000 : -8000;
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    auto le32 = [](quint32 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 4);
    };
    auto le16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 2);
    };
    // The 800 samples take 1600 bytes. The RIFF size counts what follows it, the 44-byte header
    // less its first 8 bytes plus the samples: 36 + 1600 = 1636. The byte rate is 8000 * 2 =
    // 16000.
    return "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
        le32(16000) + le16(2) + le16(16) + "data" + le32(quint32(samples.size())) + samples;
}

TEST(Sound, PlayLogsFirstAndReturnsCleanly)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP()
        << "Qt Multimedia's device query starts a D-Bus thread that races inside Qt's uninstrumented event queue";
#endif
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("notify.wav"));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(small_wav());
    // Closing flushes the data, so the player finds a complete file.
    file.close();
    for (const QString& sound : {wav, dir.filePath(QStringLiteral("missing.wav"))}) {
        SCOPED_TRACE(sound.toStdString());
        // A new capture for each sound, so first() below can't be a line from the sound before.
        test_support::QtMessageCapture messages;
        QtUtils::playSound(sound, QString());
        ASSERT_FALSE(messages.lines().isEmpty());
        EXPECT_EQ(messages.lines().first(), QStringLiteral("playSound ") + sound);
        // Keeps the event loop turning while the capture lives, so that playback work queued by
        // the call gets to run.
        qt_test::runFor(200);
    }
}

TEST(Sound, OneDefaultDeviceAndNoPcSpeaker)
{
    EXPECT_TRUE(QtUtils::playSoundSupported());
    const auto devices = QtUtils::playSoundDevices("QtUtils::Sound");
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first().first, QString());
    EXPECT_EQ(devices.first().second, QStringLiteral("Default sound device"));
    EXPECT_FALSE(QtUtils::pcSpeakerSupported());
    // Only has to return, although no speaker is supported; there is no result to check.
    QtUtils::pcSpeaker(880, 100);
}

}  // namespace
