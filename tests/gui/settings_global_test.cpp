// The pages of the settings dialog that belong to no connection: "Events",
// "Phone" (built directly: this platform offers no calls) and "Updates".
#include "notification_settings.h"
#include "settings_fixture.h"

#include "app/tovani_event_manager.h"
#include "app/tovani_phone.h"
#include "app/tovani_settings_events.h"
#include "app/tovani_settings_phone.h"
#include "app/tovani_settings_updates.h"
#include "model/tovani_updates.h"
#include "widgets/qtutils_sound.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

#include <map>
#include <string>

namespace gui_test {
namespace {

// Fixture for pages that edit process-wide objects instead of one connection's record. A page's
// accept() writes straight into those shared objects, so the notification settings are copied
// before each test and put back afterwards, and the idle limit is switched off again. Without
// this, a test would inherit whatever the one before it stored.
class GlobalPages : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        saved = NotificationSettings::of(*KvoTovani::events());
    }
    void TearDown() override
    {
        saved.restore(*KvoTovani::events());
        // An idle limit of -1 seconds means off; it is the value the "Events" page itself stores
        // when its box is unchecked.
        KvoTovani::connections()->setUserActivity(-1, {});
        SettingsTest::TearDown();
    }

    // Looks a child up by both type and object name. The expectation puts the name of a missing
    // widget into the log, which a bare null pointer would not tell. Asking for QWidget finds a
    // child of any widget class, enough for isEnabled() or isHidden().
    template <class T>
    T* on(const QWidget& page, const char* name) const
    {
        T* found = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    NotificationSettings saved{};
};

// Which widgets the page enables for some check boxes.
struct EnablingCase {
    const char* name;
    // Boxes left out of this map keep the state the page took from the shared settings.
    std::map<std::string, bool> checked;  // check boxes set before refresh
    // Widgets left out of this map are not checked, so a row names just those its rule is about.
    std::map<std::string, bool> enabled;  // what the page then enables
};

// Several rows check a box whose effect is overruled by another one. In
// HiddenNotificationsDisableTheTimeout the timeout box is checked, yet the seconds stay disabled
// because notifications are hidden altogether. In SoundOffDisablesEverySoundChoice, customMsg is
// checked but customMsgPlay is disabled because soundFx is off.
const EnablingCase enablingCases[] = {
    {"IdleOffDisablesTheMinutes", {{"autoInactive", false}}, {{"autoInactiveMinutes", false}}},
    {"IdleOnEnablesTheMinutes", {{"autoInactive", true}}, {{"autoInactiveMinutes", true}}},
    {"HiddenNotificationsDisableTheTimeout",
     {{"hideNotifications", true}, {"hideNotificationsTimeout", true}},
     {{"hideNotificationsTimeout", false}, {"hideNotificationsAfterSeconds", false}}},
    {"TimeoutUncheckedDisablesTheSeconds",
     {{"hideNotifications", false}, {"hideNotificationsTimeout", false}},
     {{"hideNotificationsTimeout", true}, {"hideNotificationsAfterSeconds", false}}},
    {"TimeoutCheckedEnablesTheSeconds",
     {{"hideNotifications", false}, {"hideNotificationsTimeout", true}},
     {{"hideNotificationsAfterSeconds", true}}},
    {"SoundOffDisablesEverySoundChoice",
     {{"soundFx", false}, {"customNormal", true}, {"customMsg", true}},
     {{"soundDevice", false},
      {"soundDeviceLabel", false},
      {"customNormal", false},
      {"customMsg", false},
      {"customNormalFile", false},
      {"customMsgPlay", false}}},
    {"CustomSoundsFollowTheirBoxes",
     {{"soundFx", true}, {"customNormal", true}, {"customMsg", false}},
     {{"soundDevice", true},
      {"customMsg", true},
      {"customNormalFile", true},
      {"customNormalBrowse", true},
      {"customNormalPlay", true},
      {"customMsgFile", false},
      {"customMsgBrowse", false},
      {"customMsgPlay", false}}},
};

class EventsEnabling : public GlobalPages, public ::testing::WithParamInterface<EnablingCase> {};

// The check boxes are set with setChecked(), which also works on a disabled box; click() would do
// nothing there, and some rows set boxes that another box disables.
TEST_P(EventsEnabling, FollowsTheCheckBoxes)
{
    KvoTovani::EventsSettings page;
    for (const auto& [name, value] : GetParam().checked)
        on<QCheckBox>(page, name.c_str())->setChecked(value);
    // setChecked() signals only a real change, so a box that already had the wanted state reports
    // nothing. The explicit refresh() makes the result depend on the final combination alone, not
    // on which boxes happened to change or in what order.
    page.refresh();
    for (const auto& [name, value] : GetParam().enabled)
        EXPECT_EQ(on<QWidget>(page, name.c_str())->isEnabled(), value) << name;
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, EventsEnabling, ::testing::ValuesIn(enablingCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Takes the limit through off, 10 minutes, 25 minutes and off again. Each step builds a new page,
// so what it shows must come from the stored value and not from widgets left over from the step
// before. The page counts in minutes and the store in seconds: 10 becomes 600, 25 becomes 1500.
TEST_F(GlobalPages, EventsPassTheIdleLimitOrOff)
{
    KvoTovani::connections()->setUserActivity(-1, {});
    {
        KvoTovani::EventsSettings page;
        auto* box = on<QCheckBox>(page, "autoInactive");
        EXPECT_FALSE(box->isChecked());
        // While the limit is off there are no minutes to show, so the page offers 10; checking the
        // box and accepting stores just that.
        EXPECT_EQ(on<QSpinBox>(page, "autoInactiveMinutes")->value(), 10);
        box->click();
        page.accept();
    }
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE(KvoTovani::connections()->userActivity(), nullptr);
    EXPECT_EQ(KvoTovani::connections()->userActivity()->seconds(), 600);
    {
        KvoTovani::EventsSettings page;
        EXPECT_TRUE(on<QCheckBox>(page, "autoInactive")->isChecked());
        on<QSpinBox>(page, "autoInactiveMinutes")->setValue(25);
        page.accept();
    }
    EXPECT_EQ(KvoTovani::connections()->userActivity()->seconds(), 25 * 60);
    {
        KvoTovani::EventsSettings page;
        EXPECT_EQ(on<QSpinBox>(page, "autoInactiveMinutes")->value(), 25);
        on<QCheckBox>(page, "autoInactive")->click();
        page.accept();
    }
    EXPECT_EQ(KvoTovani::connections()->userActivity()->seconds(), -1);
}

// Fills the shared settings, opens the page on them, changes some widgets and compares what
// accept() writes back, including values that were left alone or belong to disabled widgets.
TEST_F(GlobalPages, EventsStoreTheNotificationSettings)
{
    KvoTovani::Events& notifications = *KvoTovani::events();
    // A device name that is not expected among the offered ones, standing for one stored earlier
    // and no longer present.
    notifications.soundDevice = QStringLiteral("vanished device");
    notifications.soundNormal = QStringLiteral("/sounds/normal.wav");
    notifications.soundMessage = QStringLiteral("/sounds/message.wav");
    notifications.hideNotifications = false;
    notifications.hideNotificationsTimeout = true;
    notifications.hideNotificationsAfterSeconds = 7;
    // Built after the settings are filled, since the page is expected to show them without a
    // refresh().
    KvoTovani::EventsSettings page;

    // Groups and buttons the platform cannot serve.
    EXPECT_EQ(on<QWidget>(page, "pcSpeakerGroup")->isEnabled(), QtUtils::pcSpeakerSupported());
    EXPECT_EQ(on<QWidget>(page, "soundFxGroup")->isEnabled(), QtUtils::playSoundSupported());
    EXPECT_TRUE(on<QWidget>(page, "advanced")->isHidden());

    auto* devices = on<QComboBox>(page, "soundDevice");
    const auto offered = QtUtils::playSoundDevices("KvoTovani::EventsSettings");
    // Equal counts mean the vanished device got no item of its own; the first offered device is
    // selected in its place, and accept() then stores that one.
    ASSERT_EQ(devices->count(), offered.size());
    EXPECT_EQ(devices->currentIndex(), 0);
    EXPECT_EQ(page.soundDevice(), offered.first().first);

    auto* normal = on<QCheckBox>(page, "customNormal");
    EXPECT_TRUE(normal->isChecked());
    EXPECT_TRUE(on<QCheckBox>(page, "customMsg")->isChecked());
    // Unchecks the custom sound. The file name stays readable in its field, but accept() stores an
    // empty name, so the check box has no stored flag of its own here: an empty name is what says
    // "not custom".
    normal->click();
    EXPECT_EQ(on<QLineEdit>(page, "customNormalFile")->text(), QStringLiteral("/sounds/normal.wav"));
    // Hiding keeps the timeout's values, which are stored all the same.
    on<QCheckBox>(page, "hideNotifications")->click();
    EXPECT_FALSE(on<QWidget>(page, "hideNotificationsAfterSeconds")->isEnabled());
    on<QSpinBox>(page, "startSoundAfter")->setValue(45);
    on<QSpinBox>(page, "disableSoundAfter")->setValue(90);
    on<QCheckBox>(page, "allowServerDelays")->setChecked(false);
    page.accept();

    EXPECT_EQ(notifications.soundDevice, offered.first().first);
    EXPECT_EQ(notifications.soundNormal, QString());
    EXPECT_EQ(notifications.soundMessage, QStringLiteral("/sounds/message.wav"));
    EXPECT_TRUE(notifications.hideNotifications);
    EXPECT_TRUE(notifications.hideNotificationsTimeout);
    EXPECT_EQ(notifications.hideNotificationsAfterSeconds, 7);
    EXPECT_EQ(notifications.startSoundAfterSec, 45);
    EXPECT_EQ(notifications.disableSoundAfterSec, 90);
    EXPECT_FALSE(notifications.allowServerSoundDelays);
}

// Unlike the sound device on the "Events" page, a phone device that is not offered is kept: it is
// appended as the last item, selected, and survives accept() unchanged.
TEST_F(GlobalPages, PhoneKeepsAnUnknownCurrentDeviceAsItsOwnItem)
{
    KvoTovani::PhoneCaller* caller = KvoTovani::phoneCaller();
    caller->setCurrentDevice(QStringLiteral("desk-phone-7"));
    caller->setRememberNumbers(4);
    {
        KvoTovani::PhoneSettings page;
        auto* device = on<QComboBox>(page, "device");
        ASSERT_GE(device->count(), 1);
        EXPECT_EQ(device->currentText(), QStringLiteral("desk-phone-7"));
        // The item's data is checked besides its text, as the two could differ for a device with a
        // display name.
        EXPECT_EQ(device->currentData().toString(), QStringLiteral("desk-phone-7"));
        EXPECT_EQ(device->currentIndex(), device->count() - 1);
        EXPECT_EQ(on<QSpinBox>(page, "rememberNumbers")->value(), 4);
        on<QSpinBox>(page, "rememberNumbers")->setValue(12);
        page.accept();
    }
    EXPECT_EQ(caller->currentDevice(), QStringLiteral("desk-phone-7"));
    EXPECT_EQ(caller->rememberNumbers(), 12);
}

// Switches the periodic check off and on again through the page. Switching off keeps the interval
// of 30 minutes, so the checker must receive the flag and the number together. With 5 minutes,
// 300000 ms, the timer is expected at a fifth of that, 60000 ms.
TEST_F(GlobalPages, UpdatesHandTheCheckerBothValuesAtOnce)
{
    KvoTovani::Updates* checker = KvoTovani::updates();
    checker->setPeriodic(true, 30);
    settle();
    {
        KvoTovani::UpdatesSettings page;
        auto* box = on<QCheckBox>(page, "checkAuto");
        auto* interval = on<QSpinBox>(page, "checkAutoInterval");
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(interval->value(), 30);
        box->click();
        EXPECT_FALSE(interval->isEnabled());
        page.accept();
    }
    // Both start with values other than the expected ones, so the checks below fail if periodic()
    // leaves either of them unwritten.
    bool enabled = true;
    int minutes = 0;
    checker->periodic(enabled, minutes);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(minutes, 30);
    // Stopped at once, not at the next planned look.
    ASSERT_TRUE(waitFor([&] { return checker->armedInterval() == -1; }));
    {
        KvoTovani::UpdatesSettings page;
        on<QCheckBox>(page, "checkAuto")->click();
        on<QSpinBox>(page, "checkAutoInterval")->setValue(5);
        page.accept();
    }
    checker->periodic(enabled, minutes);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(minutes, 5);
    // Re-armed for the new interval: a look every fifth of five minutes.
    ASSERT_TRUE(waitFor([&] { return checker->armedInterval() == 60000; }));
}

}  // namespace
}  // namespace gui_test
