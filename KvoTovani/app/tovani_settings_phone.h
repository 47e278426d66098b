// KvoTovani::PhoneSettings ("Phone"): the phone device and how many numbers
// the call dialog remembers. A current device that is not among the devices
// offered is kept as an item of its own showing its id, so OK never changes
// it unasked. Offered by the settings dialog only where calls are supported.
//
// Ownership and threading as for every page (tovani_settings_panel.h).
#pragma once

#include "app/tovani_settings_panel.h"

#include <memory>

class Ui_TovaniPhoneSettings;

namespace KvoTovani {

class PhoneSettings : public SettingsPanel {
    Q_OBJECT

public:
    PhoneSettings();
    ~PhoneSettings() override;

    void accept() override;

private:
    std::unique_ptr<Ui_TovaniPhoneSettings> m_ui;
};

}  // namespace KvoTovani
