/*
 * Keeps the running totals that drive the notification alert: live events by level, by connection
 * and by kind, plus the hidden pop-ups. Both incLevel() and decLevel() end in checkSoundTimer(),
 * which weighs the totals against the timers and starts, leaves or stops the alert. The start
 * timer sets off the first sound, the repeat timer and the limit timer; when the limit timer
 * fires, the alert stays silent until incLevel() brings an event of level above 0. The totals hold
 * only if incLevel() and decLevel(), and addHidden() and removeHidden(), are called in pairs.
 */
#include "app/tovani_event_manager.h"

#include "app/tovani_event.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_limits.h"

#include "base/bruk_time.h"
#include "core/qtutils_static_roots.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace KvoTovani {

namespace {

// The largest number of seconds whose milliseconds still fit in an int.
constexpr long long maxServerDelaySec = INT_MAX / 1000;

// A server may send any 64-bit number: -5 becomes 0 and 3,000,000 becomes 2,147,483, whose
// 2,147,483,000 ms are still below INT_MAX.
long long clampServerDelay(qint64 seconds)
{
    return std::clamp<long long>(seconds, 0, maxServerDelaySec);
}

QString besideExecutable(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

}  // namespace

// Caps the upper end only, so 3,000,000,000 becomes 2,147,483,647; the callers here pass zero or
// more.
int delay_to_int(long long milliseconds)
{
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

Events::Events(int repeatIntervalMs)
{
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_repeatTimer = new QTimer(this);
    // Sets the interval without starting the timer; it runs once the start timer has fired.
    m_repeatTimer->setInterval(repeatIntervalMs);
    m_limitTimer = new QTimer(this);
    m_limitTimer->setSingleShot(true);

    // When the start delay ends the repeat timer starts, one sound plays at
    // once and the sound period begins.
    connect(m_startTimer, &QTimer::timeout, m_repeatTimer, qOverload<>(&QTimer::start));
    connect(m_repeatTimer, &QTimer::timeout, this, &Events::makeSound);
    // The repeat timer first fires a whole interval after its start, so without this connection
    // the first sound would come 4.9 s late by default.
    connect(m_startTimer, &QTimer::timeout, this, &Events::makeSound);
    connect(m_startTimer, &QTimer::timeout, this, &Events::startLimitSound);
    connect(m_limitTimer, &QTimer::timeout, this, &Events::limitSound);

    readSettings();
}

// A missing key gives the default written here, which matches the member's initial value in the
// header. The keys must stay the same as those in saveSettings(), or a stored choice is lost at
// the next start.
void Events::readSettings()
{
    const std::unique_ptr<QSettings> settings = settingsStore();
    soundFx = settings->value(QStringLiteral("Events_soundFx"), true).toBool();
    pcSpeaker = settings->value(QStringLiteral("Events_pcSpeaker"), true).toBool();
    hideNotifications = settings->value(QStringLiteral("Events_hideNotifications"), false).toBool();
    hideNotificationsTimeout = settings->value(QStringLiteral("Events_hideNotificationsTimeout"), false).toBool();
    allowServerSoundDelays = settings->value(QStringLiteral("Events_allowServerSoundDelays"), true).toBool();
    hideNotificationsAfterSeconds = settings->value(QStringLiteral("Events_hideNotificationsAfterSeconds"), 3).toInt();
    startSoundAfterSec = settings->value(QStringLiteral("Events_startSoundAfter"), 20).toInt();
    disableSoundAfterSec = settings->value(QStringLiteral("Events_disableSoundAfter"), 10).toInt();
    soundNormal = settings->value(QStringLiteral("Events_sound_normal")).toString();
    soundMessage = settings->value(QStringLiteral("Events_sound_message")).toString();
    soundDevice = settings->value(QStringLiteral("Events_soundDevice")).toString();
}

// Without a store to write to, nothing is saved and the values in memory stay in force.
void Events::saveSettings()
{
    const std::unique_ptr<QSettings> settings = settingsStoreForChange();
    if (!settings)
        return;
    settings->setValue(QStringLiteral("Events_soundFx"), soundFx);
    settings->setValue(QStringLiteral("Events_pcSpeaker"), pcSpeaker);
    settings->setValue(QStringLiteral("Events_hideNotifications"), hideNotifications);
    settings->setValue(QStringLiteral("Events_hideNotificationsTimeout"), hideNotificationsTimeout);
    settings->setValue(QStringLiteral("Events_hideNotificationsAfterSeconds"), hideNotificationsAfterSeconds);
    settings->setValue(QStringLiteral("Events_startSoundAfter"), startSoundAfterSec);
    settings->setValue(QStringLiteral("Events_disableSoundAfter"), disableSoundAfterSec);
    settings->setValue(QStringLiteral("Events_sound_normal"), soundNormal);
    settings->setValue(QStringLiteral("Events_sound_message"), soundMessage);
    settings->setValue(QStringLiteral("Events_soundDevice"), soundDevice);
    settings->setValue(QStringLiteral("Events_allowServerSoundDelays"), allowServerSoundDelays);
}

// Levels whose count has fallen to 0 keep their entry in the map, so the count is tested too:
// counts {0: 1, 1: 0, 2: 3} give 2. With nothing live the result is 0, the same as with silent
// events alone.
int Events::maxLevel() const
{
    int level = 0;
    for (auto it = m_level_count.cbegin(); it != m_level_count.cend(); ++it) {
        if (it.value() > 0)
            level = std::max(level, it.key());
    }
    return level;
}

// The two conditions may be met by different events: a hidden one of level 0 and a visible one of
// level 2 give true.
bool Events::anyImportantHidden() const
{
    return m_hidden_count > 0 && maxLevel() > 0;
}

// The connection is counted before the timers are looked at, because the delays are worked out
// from the connections in m_connection_count. An event of level 0 leaves that map and the silenced
// state as they are.
void Events::incLevel(int level, int connection)
{
    if (level > 0) {
        ++m_connection_count[connection];
        m_soundLimited = false;
        // The sound period restarts from this event.
        if (m_limitTimer->isActive())
            startLimitSound();
    }
    if (++m_level_count[level] == 1)
        m_levelsChanged.emitSignal();
    checkSoundTimer();
}

// Takes the same level and connection as the matching incLevel(). At zero the connection's entry
// is erased, so that its server's delays no longer count.
void Events::decLevel(int level, int connection)
{
    if (level > 0) {
        auto it = m_connection_count.find(connection);
        if (it != m_connection_count.end() && --it.value() <= 0)
            m_connection_count.erase(it);
    }
    if (--m_level_count[level] == 0)
        m_levelsChanged.emitSignal();
    // Stops the alert if this was the last event of level above 0; otherwise a running alert goes
    // on.
    checkSoundTimer();
}

void Events::addHidden()
{
    if (++m_hidden_count == 1)
        m_levelsChanged.emitSignal();
}

// Must follow an addHidden(): a count of -1 would make the next addHidden() arrive at 0 and fire
// no signal.
void Events::removeHidden()
{
    if (--m_hidden_count == 0)
        m_levelsChanged.emitSignal();
}

// Newest events are appended, so the front of the list is the oldest. With a limit of 3, a fourth
// event pushes out the first and the list is back at 3.
void Events::addLive(Event* event, const char* kind)
{
    QList<Event*>& live = m_live[{event->m_connection, QByteArray(kind)}];
    live.append(event);
    const int limit = protocolLimits().eventsPerKind;
    if (live.size() <= limit)
        return;
    // Taken out of the list at once, since deleteLater() leaves the object alive until the event
    // loop runs and it would otherwise still be counted.
    Event* oldest = live.takeFirst();
    oldestGaveWay(event->m_connection, "events of one kind",
                  QCoreApplication::translate("limits", "notifications of one kind"), limit);
    // Set before the deletion because destructors read it: ~EventServerMessage() then leaves its
    // message on the server.
    oldest->m_gaveWay = true;
    oldest->deleteLater();
}

void Events::removeLive(Event* event, const char* kind)
{
    const auto found = m_live.find({event->m_connection, QByteArray(kind)});
    if (found == m_live.end())
        return;
    // Does nothing for an event that addLive() has already pushed out.
    found->removeOne(event);
    if (found->isEmpty())
        m_live.erase(found);
}

// value() gives an empty list for an unknown key and adds no entry to the map.
qsizetype Events::liveCount(int connection, const char* kind) const
{
    return m_live.value({connection, QByteArray(kind)}).size();
}

// Brings the timers in line with the totals. The alert is either silent, waiting on the start
// timer, or repeating; calling this again without a change does no harm to a running wait or
// repeat.
void Events::checkSoundTimer()
{
    if (m_soundLimited || maxLevel() <= 0) {
        m_startTimer->stop();
        m_repeatTimer->stop();
        return;
    }
    if (m_repeatTimer->isActive())
        return;
    // The supporter's own setting is not clamped in startSoundAfter(), so a negative one is raised
    // to 0 here.
    const long long delayMs = std::max(0LL, startSoundAfter()) * 1000;
    // With 15 s left, a delay of 20 s tests 15,000 > 21,000 and leaves the timer alone; a delay of
    // 5 s tests 15,000 > 6,000 and re-arms it.
    const long long now = bruk::relative_time();
    // A running start timer is re-armed only for a deadline more than a
    // second earlier, so a stream of events does not keep pushing it back.
    if (!m_startTimer->isActive() || m_startDeadline > now + delayMs + 1000) {
        m_startDeadline = now + delayMs;
        m_startTimer->start(delay_to_int(delayMs));
    }
}

// The shortest delay wins: an own setting of 20 s with servers asking for 5 s and 30 s gives 5 s.
// A server can thus bring the sound forward but not put it off.
long long Events::startSoundAfter() const
{
    long long seconds = startSoundAfterSec;
    if (!allowServerSoundDelays)
        return seconds;
    for (auto it = m_connection_count.cbegin(); it != m_connection_count.cend(); ++it) {
        const ConnectionState* state = connections()->connection_state(it.key());
        if (state && state->start_sound_after)
            seconds = std::min(seconds, clampServerDelay(*state->start_sound_after));
    }
    return seconds;
}

// Here the longest period wins: an own setting of 10 s with servers asking for 0 s and 60 s gives
// 60 s, so a server can lengthen the period but not shorten it.
long long Events::disableSoundAfter() const
{
    long long seconds = disableSoundAfterSec;
    if (!allowServerSoundDelays)
        return seconds;
    for (auto it = m_connection_count.cbegin(); it != m_connection_count.cend(); ++it) {
        const ConnectionState* state = connections()->connection_state(it.key());
        if (state && state->disable_sound_after)
            seconds = std::max(seconds, clampServerDelay(*state->disable_sound_after));
    }
    return seconds;
}

// A period of 0 starts no limit timer, which lets the alert repeat until its events end. Calling
// this while the timer runs starts the period afresh.
void Events::startLimitSound()
{
    const long long seconds = disableSoundAfter();
    if (seconds > 0)
        m_limitTimer->start(delay_to_int(seconds * 1000));
}

// The flag has to be set first, as it is what makes checkSoundTimer() stop the start and repeat
// timers.
void Events::limitSound()
{
    m_soundLimited = true;
    checkSoundTimer();
}

void Events::makeSound()
{
    // Read at each sound, so an alert begun by a message changes its sound once an event of level
    // 2 is live.
    const int level = maxLevel();
    if (QtUtils::playSoundSupported() && soundFx) {
        const QString file = soundFileForLevel(level);
        if (!file.isEmpty())
            QtUtils::playSound(file, soundDevice);
    }
    // There is no PC speaker on this platform (pcSpeakerSupported() is
    // false), so the speaker setting is kept but never sounds.
}

// A file chosen in the settings goes before the default one beside the executable.
QString Events::soundFileForLevel(int level) const
{
    if (level == 1)
        return soundMessage.isEmpty() ? besideExecutable("notify.wav") : soundMessage;
    if (level >= 2)
        return soundNormal.isEmpty() ? besideExecutable("ringin.wav") : soundNormal;
    return QString();
}

void Events::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_unique_event.keys()"), QVariant(m_unique_event.keys()));
    QVariantList levels;
    QVariantList counts;
    // Both lists are filled in one pass, so the entries at the same position belong together.
    for (auto it = m_level_count.cbegin(); it != m_level_count.cend(); ++it) {
        levels << it.key();
        counts << it.value();
    }
    inspect->addMember(QStringLiteral("m_level_count.keys()"), levels);
    inspect->addMember(QStringLiteral("m_level_count.values()"), counts);
    inspect->addMember(QStringLiteral("maxLevel()"), maxLevel());
    inspect->addMember(QStringLiteral("hideNotifications"), hideNotifications);
    inspect->addMember(QStringLiteral("hideNotificationsTimeout"), hideNotificationsTimeout);
    inspect->addMember(QStringLiteral("hideNotificationsAfterSeconds"), hideNotificationsAfterSeconds);
    inspect->addMember(QStringLiteral("pcSpeaker"), pcSpeaker);
    inspect->addMember(QStringLiteral("soundFx"), soundFx);
}

// The lambda runs on the first call only, so the manager is named and registered with the visual
// debugger once.
Events* events()
{
    static Events* const one = [] {
        auto* made = new Events;
        made->setObjectName(QStringLiteral("KvoTovani::Events"));
        QtUtils::visualDebuggerAddStaticRoot(made);
        return made;
    }();
    return one;
}

}  // namespace KvoTovani
