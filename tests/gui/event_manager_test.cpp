// The notification manager on its own: level counts and their crossings,
// the sound files, the delays with the servers' values, the settings, and the
// alert's sequence of "playSound" lines with short delays.
#include "event_fixture.h"

#include "base/bruk_time.h"
#include "support/qt_message_capture.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>

#include <climits>

namespace gui_test {
namespace {

using KvoTovani::Events;

// Runs the event loop for about `ms` milliseconds, however slow the machine.
void runFor(int ms)
{
    // The wait ends on the timer's own flag, not on a measured time, so the loop keeps serving the
    // manager's timers until the shot has fired.
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    waitFor([&] { return over; });
}

// Works on a manager of its own instead of the shared KvoTovani::events(), so counts and sounds
// belong to one test alone.
class Manager : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The 50 is the gap in milliseconds between repeated sounds. The sound counts expected
        // below rest on it: one at once and one every 50 ms make about 21 in a second.
        manager = std::make_unique<Events>(50);
        // Must come before the sound settings, because it switches soundFx off.
        resetManager(*manager);
        manager->soundFx = true;
        manager->soundMessage = QStringLiteral("message.wav");
        manager->soundNormal = QStringLiteral("normal.wav");
    }

    void TearDown() override
    {
        // Done here and not at the end of a test, so a fixed clock is removed even when a failed
        // ASSERT leaves the test early.
        bruk::x_relative_time = nullptr;
        manager.reset();
        GuiTest::TearDown();
    }

    // The files played so far, in order.
    QStringList played() const
    {
        // Sounds are read back from the captured log lines. The prefix "playSound " is ten
        // characters long, hence mid(10).
        QStringList out;
        for (const QString& line : messages.lines()) {
            if (line.startsWith(QStringLiteral("playSound ")))
                out << line.mid(10);
        }
        return out;
    }

    test_support::QtMessageCapture messages;
    std::unique_ptr<Events> manager;
};

TEST_F(Manager, LevelsChangedFiresWhenACountCrossesZeroOnly)
{
    QSignalSpy changed(&manager->m_levelsChanged, &QtUtils::ThrottledSignal::signal);
    // Up from zero and back to zero are two crossings. They must arrive as two signals although
    // they follow each other directly.
    manager->incLevel(2, 1);
    manager->decLevel(2, 1);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 2; }));

    manager->incLevel(1, 1);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 3; }));
    // Leaves time for anything still pending from the crossing above, so the next check sees only
    // what the following pair causes.
    runFor(150);
    // The count goes 1, 2, 1 and never touches zero, so the spy must stay at 3.
    manager->incLevel(1, 1);
    manager->decLevel(1, 1);
    runFor(250);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(manager->maxLevel(), 1);
    manager->decLevel(1, 1);
    EXPECT_EQ(manager->maxLevel(), 0);
    // The connection's entry is removed with its last event, not kept with a count of zero.
    EXPECT_TRUE(manager->m_connection_count.isEmpty());
}

TEST_F(Manager, OnlyLevelZeroIsNeitherImportantNorSounded)
{
    // With no delay a sound would be due at once, so the short silence checked at the end means
    // something.
    manager->startSoundAfterSec = 0;
    manager->addHidden();
    manager->incLevel(0, 1);
    EXPECT_EQ(manager->maxLevel(), 0);
    EXPECT_FALSE(manager->anyImportantHidden());
    // The hidden count carries no level: one hidden event becomes important as soon as any live
    // level is above 0. This level goes again before the event loop runs, so its sound never gets
    // a turn.
    manager->incLevel(1, 1);
    EXPECT_TRUE(manager->anyImportantHidden());
    manager->decLevel(1, 1);
    manager->decLevel(0, 1);
    manager->removeHidden();
    runFor(100);
    EXPECT_TRUE(played().isEmpty()) << played().join(' ').toStdString();
}

TEST_F(Manager, SoundFileForEachLevel)
{
    const QString beside = QCoreApplication::applicationDirPath();
    // Empty settings select the default files beside the program. Level 1 takes the message sound,
    // level 2 and above the ringing, and level 0 or below has none.
    manager->soundMessage.clear();
    manager->soundNormal.clear();
    EXPECT_EQ(manager->soundFileForLevel(-1), QString());
    EXPECT_EQ(manager->soundFileForLevel(0), QString());
    EXPECT_EQ(manager->soundFileForLevel(1), QDir(beside).filePath(QStringLiteral("notify.wav")));
    EXPECT_EQ(manager->soundFileForLevel(2), QDir(beside).filePath(QStringLiteral("ringin.wav")));
    EXPECT_EQ(manager->soundFileForLevel(3), QDir(beside).filePath(QStringLiteral("ringin.wav")));
    // A path that is set comes back as written; a relative one is not resolved against the
    // program's directory.
    manager->soundMessage = QStringLiteral("my sounds/a.wav");
    manager->soundNormal = QStringLiteral("/b.wav");
    EXPECT_EQ(manager->soundFileForLevel(1), QStringLiteral("my sounds/a.wav"));
    EXPECT_EQ(manager->soundFileForLevel(2), QStringLiteral("/b.wav"));
}

struct Delays {
    const char* name;
    // In seconds, like the program's own values; nullopt stands for a server that gave none.
    std::optional<qint64> serverStart;
    std::optional<qint64> serverLimit;
    bool allowed;
    bool live;  // the connection has a live event of level above 0
    long long start;
    long long limit;
};

// Found by GoogleTest through the argument's type; without it a failure would print the struct's
// raw bytes.
void PrintTo(const Delays& delays, std::ostream* out)
{
    *out << delays.name;
}

class ServerDelays : public Manager, public ::testing::WithParamInterface<Delays> {};

// The start delay is the smaller of both values but at least 0, the limit the larger of both. With
// 20 and 10 as own values, a server's -5 and -5 give 0 and 10.
TEST_P(ServerDelays, SmallerStartLargerLimitClamped)
{
    const Delays& delays = GetParam();
    auto& seam = addConnection();
    seam.state->start_sound_after = delays.serverStart;
    seam.state->disable_sound_after = delays.serverLimit;
    manager->startSoundAfterSec = 20;
    manager->disableSoundAfterSec = 10;
    manager->allowServerSoundDelays = delays.allowed;
    // A row without a live event still counts one, but at level 0, which is not enough for the
    // server's values to apply.
    manager->incLevel(delays.live ? 2 : 0, seam.id);
    EXPECT_EQ(manager->startSoundAfter(), delays.start);
    EXPECT_EQ(manager->disableSoundAfter(), delays.limit);
    manager->decLevel(delays.live ? 2 : 0, seam.id);
}

// The row with huge values caps the limit at INT_MAX / 1000, which is 2147483 seconds, so that it
// still fits an int once turned into milliseconds.
INSTANTIATE_TEST_SUITE_P(Table, ServerDelays,
                         ::testing::ValuesIn(std::vector<Delays>{
                             {"None", std::nullopt, std::nullopt, true, true, 20, 10},
                             {"Shorter", 5, 5, true, true, 5, 10},
                             {"Longer", 60, 60, true, true, 20, 60},
                             {"NotAllowed", 5, 60, false, true, 20, 10},
                             {"NoLiveEvent", 5, 60, true, false, 20, 10},
                             {"Negative", -5, -5, true, true, 0, 10},
                             {"Huge", LLONG_MAX, LLONG_MAX, true, true, 20, INT_MAX / 1000},
                         }),
                         [](const auto& each) { return std::string(each.param.name); });

// Too large values must saturate. A plain narrowing of LLONG_MAX / 2 would keep 32 low bits that
// are all ones, which is -1.
TEST(DelayToInt, ClampsToTheLargestInt)
{
    EXPECT_EQ(KvoTovani::delay_to_int(0), 0);
    EXPECT_EQ(KvoTovani::delay_to_int(4900), 4900);
    EXPECT_EQ(KvoTovani::delay_to_int(INT_MAX), INT_MAX);
    EXPECT_EQ(KvoTovani::delay_to_int(LLONG_MAX / 2), INT_MAX);
}

TEST_F(Manager, SettingsDefaultsAndRoundTrip)
{
    Events fresh;
    EXPECT_TRUE(fresh.soundFx);
    EXPECT_TRUE(fresh.pcSpeaker);
    EXPECT_FALSE(fresh.hideNotifications);
    EXPECT_FALSE(fresh.hideNotificationsTimeout);
    EXPECT_TRUE(fresh.allowServerSoundDelays);
    EXPECT_EQ(fresh.hideNotificationsAfterSeconds, 3);
    EXPECT_EQ(fresh.startSoundAfterSec, 20);
    EXPECT_EQ(fresh.disableSoundAfterSec, 10);
    EXPECT_EQ(fresh.soundNormal, QString());
    EXPECT_EQ(fresh.soundMessage, QString());
    EXPECT_EQ(fresh.soundDevice, QString());

    // Each value differs from its default, so a setting lost on the way shows up as the default in
    // `back`.
    fresh.soundFx = false;
    fresh.pcSpeaker = false;
    fresh.hideNotifications = true;
    fresh.hideNotificationsTimeout = true;
    fresh.allowServerSoundDelays = false;
    fresh.hideNotificationsAfterSeconds = 7;
    fresh.startSoundAfterSec = -1;
    fresh.disableSoundAfterSec = 0;
    fresh.soundNormal = QStringLiteral("n.wav");
    fresh.soundMessage = QStringLiteral("m.wav");
    fresh.soundDevice = QStringLiteral("dev");
    fresh.saveSettings();

    const auto store = KvoTovani::settingsStore();
    // The key names are pinned because a key renamed in both saving and loading would pass the
    // round trip yet lose the settings already stored. They don't always follow the members:
    // startSoundAfterSec is kept as Events_startSoundAfter.
    const QStringList keys{"Events_soundFx",
                           "Events_pcSpeaker",
                           "Events_hideNotifications",
                           "Events_hideNotificationsTimeout",
                           "Events_hideNotificationsAfterSeconds",
                           "Events_startSoundAfter",
                           "Events_disableSoundAfter",
                           "Events_sound_normal",
                           "Events_sound_message",
                           "Events_soundDevice",
                           "Events_allowServerSoundDelays"};
    for (const QString& key : keys)
        EXPECT_TRUE(store->contains(key)) << key.toStdString();
    // The negative delay is stored as it is; nothing clamps it on saving.
    EXPECT_EQ(store->value(QStringLiteral("Events_startSoundAfter")).toInt(), -1);

    Events back;
    EXPECT_FALSE(back.soundFx);
    EXPECT_FALSE(back.pcSpeaker);
    EXPECT_TRUE(back.hideNotifications);
    EXPECT_TRUE(back.hideNotificationsTimeout);
    EXPECT_FALSE(back.allowServerSoundDelays);
    EXPECT_EQ(back.hideNotificationsAfterSeconds, 7);
    EXPECT_EQ(back.startSoundAfterSec, -1);
    EXPECT_EQ(back.disableSoundAfterSec, 0);
    EXPECT_EQ(back.soundNormal, QStringLiteral("n.wav"));
    EXPECT_EQ(back.soundMessage, QStringLiteral("m.wav"));
    EXPECT_EQ(back.soundDevice, QStringLiteral("dev"));
}

TEST_F(Manager, MessageThenRingingUntilTheSoundPeriodEnds)
{
    manager->startSoundAfterSec = -3;  // at once
    manager->disableSoundAfterSec = 1;
    manager->incLevel(1, 1);
    ASSERT_TRUE(waitFor([&] { return played().size() >= 2; }));
    // Level 1 stays live, so the change of file shows that the highest live level picks the sound.
    manager->incLevel(2, 1);
    ASSERT_TRUE(waitFor([&] { return played().contains(QStringLiteral("normal.wav")); }));
    const QStringList sounds = played();
    const qsizetype firstNormal = sounds.indexOf(QStringLiteral("normal.wav"));
    // The list constructor repeats one value, so this compares with firstNormal copies of the
    // message sound.
    EXPECT_EQ(sounds.mid(0, firstNormal), QStringList(firstNormal, QStringLiteral("message.wav")));

    // The period ends about a second after the last event; then it stays quiet.
    qsizetype before = -1;
    // Quiet means the same count in two looks 400 ms apart, which is eight gaps of 50 ms. Starting
    // at -1 keeps the first look from matching.
    ASSERT_TRUE(waitFor([&] {
        const qsizetype now = played().size();
        if (now == before)
            return true;
        before = now;
        runFor(400);
        return false;
    }));
    const QStringList all = played();
    EXPECT_EQ(all.mid(firstNormal), QStringList(all.size() - firstNormal, QStringLiteral("normal.wav")));
    // 50 ms apart for about a second after the second event: far fewer than
    // unlimited, far more than one.
    EXPECT_GE(all.size(), 4);
    // The second event starts the period anew: two or so message sounds and about 21 rings are the
    // usual result, and 60 leaves room for a slow start.
    EXPECT_LE(all.size(), 60);
    manager->decLevel(2, 1);
    manager->decLevel(1, 1);
}

TEST_F(Manager, NoLimitRepeatsAndTheLastEventStopsTheSound)
{
    manager->startSoundAfterSec = 0;
    // Zero means no limit here, not an immediate end.
    manager->disableSoundAfterSec = 0;
    manager->incLevel(2, 1);
    // A limit of one second would have stopped it after about 21 sounds.
    ASSERT_TRUE(waitFor([&] { return played().size() >= 40; }));
    manager->decLevel(2, 1);
    // Read before the event loop runs again, so a single further sound within the 200 ms, four
    // gaps, would be noticed.
    const qsizetype stopped = played().size();
    runFor(200);
    EXPECT_EQ(played().size(), stopped);
}

TEST_F(Manager, StartTimerReArmedOnlyForADeadlineMoreThanASecondEarlier)
{
    // Static, because a lambda without captures can read it and still convert to a plain function
    // pointer.
    static long long now = 0;
    bruk::x_relative_time = [] { return now; };
    now = 0;
    // The first deadline is 0 + 60 s, at 60000 ms on the fixed clock, while the timer itself runs
    // in real time.
    manager->startSoundAfterSec = 60;
    manager->incLevel(2, 1);

    // Half a second earlier: left running.
    now = 59500;
    // The new deadline is 59500, only 500 ms before 60000, so the timer with its real minute to go
    // stays and nothing plays.
    manager->startSoundAfterSec = 0;
    manager->incLevel(2, 1);
    runFor(200);
    EXPECT_TRUE(played().isEmpty());

    // Two seconds earlier: re-armed, and due at once.
    now = 58000;
    // The clock is set back on purpose: a deadline of 58000 is 2000 ms earlier than 60000, more
    // than the second tolerated.
    manager->incLevel(2, 1);
    EXPECT_TRUE(waitFor([&] { return !played().isEmpty(); }));
    // Takes back the three incLevel calls above.
    for (int turn = 0; turn < 3; ++turn)
        manager->decLevel(2, 1);
}

}  // namespace
}  // namespace gui_test
