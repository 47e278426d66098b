// KvoTovani::UpdatesSettings ("Updates"): whether and how often the program
// looks for a newer version. accept() hands both values to the update
// checker, which stores them and applies them at once.
//
// Ownership and threading as for every page (tovani_settings_panel.h).
#pragma once

#include "app/tovani_settings_panel.h"

#include <memory>

class Ui_TovaniUpdatesSettings;

namespace KvoTovani {

class UpdatesSettings : public SettingsPanel {
    Q_OBJECT

public:
    UpdatesSettings();
    ~UpdatesSettings() override;

    void accept() override;

public slots:
    void refresh();

private:
    std::unique_ptr<Ui_TovaniUpdatesSettings> m_ui;
};

}  // namespace KvoTovani
