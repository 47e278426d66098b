/*
 * Shows the idle detection and notification settings and writes them back on OK. The constructor
 * loads the widgets from the idle watcher and the Events object, and refresh then derives which of
 * them are enabled from the check boxes. Advanced idle settings travel as text: the page holds
 * them in m_userActivityAdvanced, passes them to EventAdvSettings and takes the new text back
 * through its store signal. Nothing reaches the registry or the Events object before
 * EventsSettings::accept.
 */
#include "app/tovani_settings_events.h"

#include "ui_tovani_events_settings.h"

#include "app/tovani_event_manager.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_browse.h"
#include "widgets/qtutils_sound.h"
#include "widgets/qtutils_windows.h"

namespace KvoTovani {

EventsSettings::EventsSettings() : m_ui(std::make_unique<Ui_TovaniEventsSettings>())
{
    m_ui->setupUi(this);
    new QtUtils::BrowseFilesButton("KvoTovani::EventsSettings", m_ui->customNormalFile, m_ui->customNormalBrowse);
    new QtUtils::BrowseFilesButton("KvoTovani::EventsSettings", m_ui->customMsgFile, m_ui->customMsgBrowse);

    // The registry keeps a watcher even when detection is off; off is a
    // limit of no seconds.
    const QtUtils::UserActivity* watcher = connections()->userActivity();
    const bool idleOn = watcher && watcher->seconds() > 0;
    m_ui->autoInactive->setChecked(idleOn);
    // The watcher counts seconds and the field minutes, so 300 shows as 5. With detection off the
    // field holds the default, ready for when the box is ticked.
    m_ui->autoInactiveMinutes->setValue(idleOn ? watcher->seconds() / 60 : Connections::defaultUserActivity());
    m_userActivityAdvanced = (watcher ? watcher->advanced() : Connections::defaultUserActivityAdvanced()).store();

    const Events* notifications = events();
    m_ui->hideNotifications->setChecked(notifications->hideNotifications);
    m_ui->hideNotificationsTimeout->setChecked(notifications->hideNotificationsTimeout);
    m_ui->hideNotificationsAfterSeconds->setValue(notifications->hideNotificationsAfterSeconds);
    m_ui->startSoundAfter->setValue(notifications->startSoundAfterSec);
    m_ui->disableSoundAfter->setValue(notifications->disableSoundAfterSec);
    m_ui->allowServerDelays->setChecked(notifications->allowServerSoundDelays);
    m_ui->pcSpeaker->setChecked(notifications->pcSpeaker);
    m_ui->soundFx->setChecked(notifications->soundFx);
    m_ui->customNormalFile->setText(notifications->soundNormal);
    m_ui->customMsgFile->setText(notifications->soundMessage);
    // No separate flag is kept for a custom sound: a stored path means ticked, an empty one
    // unticked. A box ticked without a file therefore comes back unticked.
    m_ui->customNormal->setChecked(!notifications->soundNormal.isEmpty());
    m_ui->customMsg->setChecked(!notifications->soundMessage.isEmpty());

    m_ui->pcSpeakerGroup->setEnabled(QtUtils::pcSpeakerSupported());
    m_ui->soundFxGroup->setEnabled(QtUtils::playSoundSupported());

    // clicked reports the user's clicks and not setChecked, so the values loaded above trigger
    // nothing, and the constructor ends with a refresh of its own.
    for (QCheckBox* box : {m_ui->autoInactive, m_ui->hideNotifications, m_ui->hideNotificationsTimeout, m_ui->soundFx,
                           m_ui->customNormal, m_ui->customMsg})
        connect(box, &QCheckBox::clicked, this, &EventsSettings::refresh);
    if (QtUtils::UserActivity::Advanced::supported())
        connect(m_ui->advanced, &QPushButton::clicked, this, &EventsSettings::advanced);
    else
        m_ui->advanced->hide();

    for (const auto& [id, label] : QtUtils::playSoundDevices("KvoTovani::EventsSettings"))
        m_ui->soundDevice->addItem(label, id);
    // findData gives -1 for an id that is not listed. If there are no devices at all, index 0
    // selects nothing and soundDevice() returns an empty string.
    const int stored = m_ui->soundDevice->findData(notifications->soundDevice, Qt::UserRole, Qt::MatchExactly);
    m_ui->soundDevice->setCurrentIndex(stored >= 0 ? stored : 0);

    connect(m_ui->customNormalPlay, &QPushButton::clicked, this, &EventsSettings::testNormal);
    connect(m_ui->customMsgPlay, &QPushButton::clicked, this, &EventsSettings::testMessage);
    refresh();
}

EventsSettings::~EventsSettings() = default;

void EventsSettings::refresh()
{
    m_ui->autoInactiveMinutes->setEnabled(m_ui->autoInactive->isChecked());
    m_ui->hideNotificationsTimeout->setEnabled(!m_ui->hideNotifications->isChecked());
    // Reads the enabled state set just above, so the two lines must keep their order. With
    // notifications hidden altogether the seconds are disabled even if the timeout box is ticked.
    m_ui->hideNotificationsAfterSeconds->setEnabled(m_ui->hideNotificationsTimeout->isEnabled() &&
                                                    m_ui->hideNotificationsTimeout->isChecked());
    const bool sound = m_ui->soundFx->isChecked();
    // The casts give the list one element type, without which the loop would not compile.
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->soundDevice), static_cast<QWidget*>(m_ui->soundDeviceLabel),
                            static_cast<QWidget*>(m_ui->customNormal), static_cast<QWidget*>(m_ui->customMsg)})
        widget->setEnabled(sound);
    // A custom sound's row needs both ticks: with sound effects off, its file, browse and play
    // controls are disabled even though its own box stays ticked.
    const bool normal = sound && m_ui->customNormal->isChecked();
    m_ui->customNormalFile->setEnabled(normal);
    m_ui->customNormalBrowse->setEnabled(normal);
    m_ui->customNormalPlay->setEnabled(normal);
    const bool message = sound && m_ui->customMsg->isChecked();
    m_ui->customMsgFile->setEnabled(message);
    m_ui->customMsgBrowse->setEnabled(message);
    m_ui->customMsgPlay->setEnabled(message);
}

QString EventsSettings::soundDevice() const
{
    return m_ui->soundDevice->currentData().toString();
}

void EventsSettings::testNormal()
{
    // Plays the path and device as they stand in the widgets, so a choice can be heard before OK
    // stores it.
    QtUtils::playSound(m_ui->customNormalFile->text(), soundDevice());
}

void EventsSettings::testMessage()
{
    QtUtils::playSound(m_ui->customMsgFile->text(), soundDevice());
}

void EventsSettings::advanced()
{
    // The dialog works on its own copy built from the text. Closing it without accepting emits
    // nothing, so the page's text stays as it was.
    auto* dialog = new EventAdvSettings(QtUtils::UserActivity::Advanced(m_userActivityAdvanced));
    connect(dialog, &EventAdvSettings::store, this, &EventsSettings::setUserActivityAdvanced);
    QtUtils::showModalDeleteOnClose(dialog);
}

void EventsSettings::setUserActivityAdvanced(const QString& text)
{
    m_userActivityAdvanced = text;
}

void EventsSettings::accept()
{
    // An unticked box is passed as -1 in place of the minutes. The advanced settings go along
    // either way, so switching detection off does not drop them.
    connections()->setUserActivity(m_ui->autoInactive->isChecked() ? m_ui->autoInactiveMinutes->value() : -1,
                                   QtUtils::UserActivity::Advanced(m_userActivityAdvanced));
    // These assignments change the Events object in memory; Settings::accept saves it once the
    // pages have written.
    Events* notifications = events();
    notifications->soundFx = m_ui->soundFx->isChecked();
    notifications->pcSpeaker = m_ui->pcSpeaker->isChecked();
    notifications->hideNotifications = m_ui->hideNotifications->isChecked();
    notifications->hideNotificationsTimeout = m_ui->hideNotificationsTimeout->isChecked();
    notifications->allowServerSoundDelays = m_ui->allowServerDelays->isChecked();
    notifications->hideNotificationsAfterSeconds = m_ui->hideNotificationsAfterSeconds->value();
    notifications->startSoundAfterSec = m_ui->startSoundAfter->value();
    notifications->disableSoundAfterSec = m_ui->disableSoundAfter->value();
    notifications->soundDevice = soundDevice();
    // Unticking discards the path along with the tick, so the field is empty when the page is next
    // built.
    notifications->soundNormal = m_ui->customNormal->isChecked() ? m_ui->customNormalFile->text() : QString();
    notifications->soundMessage = m_ui->customMsg->isChecked() ? m_ui->customMsgFile->text() : QString();
}

EventAdvSettings::EventAdvSettings(const QtUtils::UserActivity::Advanced& advanced) : m_advanced(advanced)
{
    // No advanced settings on this platform, so no form: just the size.
    resize(width(), minimumSizeHint().height());
}

void EventAdvSettings::accept()
{
    // Emitted before QDialog::accept, as the dialog is deleted once it closes.
    emit store(m_advanced.store());
    QDialog::accept();
}

}  // namespace KvoTovani
