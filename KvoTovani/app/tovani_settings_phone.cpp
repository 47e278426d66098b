/*
 * Moves the phone device and the count of remembered numbers between the phone caller and the
 * form: the constructor reads both, accept() writes both back, and nothing is stored in between.
 */
#include "app/tovani_settings_phone.h"

#include "ui_tovani_phone_settings.h"

#include "app/tovani_phone.h"
#include "widgets/qtutils_phone.h"

namespace KvoTovani {

PhoneSettings::PhoneSettings() : m_ui(std::make_unique<Ui_TovaniPhoneSettings>())
{
    m_ui->setupUi(this);
    const QString current = phoneCaller()->currentDevice();
    // Each item shows the map's value and carries its key as data, which is what the search below
    // compares and accept() stores.
    const QMap<QString, QString> devices = QtUtils::phoneDevices("phone call");
    for (auto device = devices.cbegin(); device != devices.cend(); ++device)
        m_ui->device->addItem(device.value(), device.key());
    int selected = m_ui->device->findData(current, Qt::UserRole, Qt::MatchExactly);
    if (selected < 0) {
        m_ui->device->addItem(current, current);
        selected = m_ui->device->count() - 1;
    }
    m_ui->device->setCurrentIndex(selected);
    m_ui->rememberNumbers->setValue(phoneCaller()->rememberNumbers());
}

PhoneSettings::~PhoneSettings() = default;

void PhoneSettings::accept()
{
    phoneCaller()->setCurrentDevice(m_ui->device->currentData().toString());
    phoneCaller()->setRememberNumbers(m_ui->rememberNumbers->value());
}

}  // namespace KvoTovani
