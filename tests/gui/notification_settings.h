// The notification manager's settings as a value: a fixture that changes the
// program's manager keeps them at set-up and puts them back at tear-down,
// since the manager lives as long as the process and the next test starts
// from what the last one left.
#pragma once

#include "app/tovani_event_manager.h"

#include <QtCore/QString>

namespace gui_test {

struct NotificationSettings {
    bool hideNotifications, hideNotificationsTimeout, pcSpeaker, soundFx, allowServerSoundDelays;
    int hideNotificationsAfterSeconds, startSoundAfterSec, disableSoundAfterSec;
    QString soundNormal, soundMessage, soundDevice;

    static NotificationSettings of(const KvoTovani::Events& e)
    {
        return {e.hideNotifications,
                e.hideNotificationsTimeout,
                e.pcSpeaker,
                e.soundFx,
                e.allowServerSoundDelays,
                e.hideNotificationsAfterSeconds,
                e.startSoundAfterSec,
                e.disableSoundAfterSec,
                e.soundNormal,
                e.soundMessage,
                e.soundDevice};
    }

    void restore(KvoTovani::Events& e) const
    {
        e.hideNotifications = hideNotifications;
        e.hideNotificationsTimeout = hideNotificationsTimeout;
        e.pcSpeaker = pcSpeaker;
        e.soundFx = soundFx;
        e.allowServerSoundDelays = allowServerSoundDelays;
        e.hideNotificationsAfterSeconds = hideNotificationsAfterSeconds;
        e.startSoundAfterSec = startSoundAfterSec;
        e.disableSoundAfterSec = disableSoundAfterSec;
        e.soundNormal = soundNormal;
        e.soundMessage = soundMessage;
        e.soundDevice = soundDevice;
    }
};

}  // namespace gui_test
