// KvoTovani::Events: the console's one notification manager.
//
// It keeps the live notification events (tovani_events.h) by unique id,
// counts them per importance level (0 silent, 1 message, 2 regular) and per
// connection, counts those whose pop-up is hidden, fires m_levelsChanged when
// a count moves between 0 and 1 (the tray icon follows it), and sounds an
// alert while an event of level 1 or above is live: after a start delay, then
// at every repeat interval, until the sound period is over or no such event
// is left. It also holds the notification settings (keys "Events_..."), which
// the settings pages read and set directly and saveSettings() stores.
//
// Ownership: events() makes the manager of the program on first use and never
// destroys it; tests make their own. The timers are its children. Events
// register themselves and are never owned here: m_unique_event only guards
// them.
//
// GUI thread only; nothing throws.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Event;

// Milliseconds for a timer: the value when it fits in an int, else the
// largest int.
int delay_to_int(long long milliseconds);

class Events : public QObject {
    Q_OBJECT

public:
    // Reads the settings; the repeat interval is the time between two sounds
    // of one alert.
    explicit Events(int repeatIntervalMs = 4900);

    int maxLevel() const;
    // Some hidden pop-up is live and some event of level above 0 is.
    bool anyImportantHidden() const;
    void incLevel(int level, int connection);
    void decLevel(int level, int connection);
    // The delays in force, in seconds, with the servers' values of the
    // connections that have live events of level above 0; a server's value
    // counts as 0..2,147,483 s, so its milliseconds always fit a timer.
    long long startSoundAfter() const;
    long long disableSoundAfter() const;
    // The file for a level; empty for level 0 and below.
    QString soundFileForLevel(int level) const;
    // The hidden count goes up or down by one; a move between 0 and 1 fires
    // m_levelsChanged.
    void addHidden();
    void removeHidden();
    // Counts a live event of `kind` (its class name) from its connection;
    // past ProtocolLimits::eventsPerKind the oldest live one of the kind and
    // connection ends, said once per connection in the log and a notice.
    void addLive(Event* event, const char* kind);
    // Forgets a live event (when it ends).
    void removeLive(Event* event, const char* kind);
    // How many events of a connection and kind are live.
    qsizetype liveCount(int connection, const char* kind) const;

    QMap<QString, QPointer<Event>> m_unique_event;
    QMap<int, int> m_level_count;
    QMap<int, int> m_connection_count;
    QMap<QPair<int, QByteArray>, QList<Event*>> m_live;
    int m_hidden_count = 0;
    QtUtils::ThrottledSignal m_levelsChanged{100, false};

    bool hideNotifications = false;
    bool hideNotificationsTimeout = false;
    bool pcSpeaker = true;
    bool soundFx = true;
    bool allowServerSoundDelays = true;
    int hideNotificationsAfterSeconds = 3;
    int startSoundAfterSec = 20;
    int disableSoundAfterSec = 10;
    QString soundNormal;
    QString soundMessage;
    QString soundDevice;

public slots:
    void saveSettings();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private slots:
    void makeSound();
    void limitSound();
    void startLimitSound();

private:
    void checkSoundTimer();
    void readSettings();

    QPointer<QTimer> m_repeatTimer;
    QPointer<QTimer> m_startTimer;
    QPointer<QTimer> m_limitTimer;
    long long m_startDeadline = 0;
    bool m_soundLimited = false;
};

// The manager of the program, made on first use.
Events* events();

}  // namespace KvoTovani
