// KvoTovani::EventsSettings ("Events"): idle detection and the notification
// settings - pop-ups, sound delays, the PC speaker, the sound device and two
// custom sounds. It loads from the registry's idle watcher and the
// notification manager when built and writes back in accept(); the dialog
// then saves them. A stored sound device that no longer exists shows (and is
// stored as) the first device; an unchecked custom sound is stored as "".
// Groups the platform cannot serve are disabled, and "&Advanced..." is shown
// only where idle detection has advanced settings.
//
// KvoTovani::EventAdvSettings: the dialog of the advanced idle settings; on
// OK it reports their stored text through store(). Where the platform has
// none it has no form and is never offered.
//
// Ownership and threading as for every page (tovani_settings_panel.h); the
// advanced dialog is shown with QtUtils::showModalDeleteOnClose. Nothing
// throws.
#pragma once

#include "app/tovani_settings_panel.h"
#include "core/qtutils_useractivity.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>

class Ui_TovaniEventsSettings;

namespace KvoTovani {

class EventsSettings : public SettingsPanel {
    Q_OBJECT

public:
    EventsSettings();
    ~EventsSettings() override;

    // The id of the selected sound device.
    QString soundDevice() const;
    void accept() override;

public slots:
    void refresh();
    void testNormal();
    void testMessage();
    void advanced();
    void setUserActivityAdvanced(const QString& text);

private:
    std::unique_ptr<Ui_TovaniEventsSettings> m_ui;
    QString m_userActivityAdvanced;
};

class EventAdvSettings : public QDialog {
    Q_OBJECT

public:
    explicit EventAdvSettings(const QtUtils::UserActivity::Advanced& advanced);

signals:
    void store(QString text);

public slots:
    void accept() override;

private:
    QtUtils::UserActivity::Advanced m_advanced;
};

}  // namespace KvoTovani
