/*
 * Edits the periodic update check: the constructor reads the switch and the interval, refresh()
 * enables the interval field only while the switch is on, and accept() hands both over.
 */
#include "app/tovani_settings_updates.h"

#include "ui_tovani_updates_settings.h"

#include "model/tovani_updates.h"

namespace KvoTovani {

UpdatesSettings::UpdatesSettings() : m_ui(std::make_unique<Ui_TovaniUpdatesSettings>())
{
    m_ui->setupUi(this);
    bool enabled = false;
    int minutes = 1;
    updates()->periodic(enabled, minutes);
    m_ui->checkAuto->setChecked(enabled);
    m_ui->checkAutoInterval->setValue(minutes);
    connect(m_ui->checkAuto, &QCheckBox::clicked, this, &UpdatesSettings::refresh);
    refresh();
}

UpdatesSettings::~UpdatesSettings() = default;

void UpdatesSettings::refresh()
{
    m_ui->checkAutoInterval->setEnabled(m_ui->checkAuto->isChecked());
}

void UpdatesSettings::accept()
{
    // The interval is passed on also while its field is disabled.
    updates()->setPeriodic(m_ui->checkAuto->isChecked(), m_ui->checkAutoInterval->value());
}

}  // namespace KvoTovani
