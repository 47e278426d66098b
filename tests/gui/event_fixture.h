// The fixture of the notification tests: the window tests' fixture with the
// events following the test's window, the program's notification manager
// set to its defaults without sound (and its settings put back afterwards),
// and helpers to find the pop-ups.
#pragma once

#include "gui_fixture.h"
#include "notification_settings.h"

#include "app/tovani_event.h"
#include "app/tovani_event_manager.h"

#include "widgets/qtutils_notification.h"

#include <QtWidgets/QApplication>

namespace gui_test {

// The notification manager's state that every test starts from and must
// leave behind.
inline void resetManager(KvoTovani::Events& manager)
{
    manager.hideNotifications = false;
    manager.hideNotificationsTimeout = false;
    manager.hideNotificationsAfterSeconds = 3;
    manager.soundFx = false;
    manager.allowServerSoundDelays = true;
    manager.startSoundAfterSec = 20;
    manager.disableSoundAfterSec = 10;
}

class EventTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Events read the registry's own status, which a test that ran
        // before in the same process may have left changed.
        KvoTovani::connections()->m_status = KvoTovani::ConnectionState::Status::Available;
        KvoTovani::connections()->m_busy_count = 0;
        KvoTovani::connections()->m_active = true;
        saved = NotificationSettings::of(*KvoTovani::events());
        resetManager(*KvoTovani::events());
        makeWindow();
        KvoTovani::setEventWindow(window.get());
    }

    void TearDown() override
    {
        settle();
        const QList<QPointer<KvoTovani::Event>> left = KvoTovani::events()->m_unique_event.values();
        for (const QPointer<KvoTovani::Event>& each : left)
            delete each.data();
        settle();
        KvoTovani::connections()->m_active = true;
        EXPECT_TRUE(KvoTovani::events()->m_unique_event.isEmpty());
        EXPECT_EQ(KvoTovani::events()->maxLevel(), 0);
        EXPECT_EQ(KvoTovani::events()->m_hidden_count, 0);
        GuiTest::TearDown();
        KvoTovani::setEventWindow(nullptr);
        saved.restore(*KvoTovani::events());
    }

    // The visible pop-ups, oldest first.
    static QList<QtUtils::Notification*> popups()
    {
        QList<QtUtils::Notification*> out;
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* popup = qobject_cast<QtUtils::Notification*>(each); popup && popup->isVisible())
                out << popup;
        }
        return out;
    }

    // The one live event registered under `id`, or null.
    static KvoTovani::Event* live(const QString& id) { return KvoTovani::events()->m_unique_event.value(id); }

    void windowToBack()
    {
        window->hide();
        settle();
    }

    NotificationSettings saved{};
};

}  // namespace gui_test
