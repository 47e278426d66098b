// The two pages over records that exist twice, the connection's own copy and
// the server's: KvoTovani::RemoteDesktopSettings ("Remote desktop") and
// KvoTovani::DIntegrationSettings ("Integration").
//
// A check box ("useDomainSettings") chooses the copy in force. While it is
// checked the page shows the server's copy read-only and follows it on every
// model change; unchecking keeps the values shown as the starting point of
// the own copy. accept() stores the box and the values shown into the
// connection's own copy, also while the box is checked. Texts are stored as
// typed; the remote-desktop password reaches the keyring through the
// registry's save, never the settings file.
//
// Ownership and threading as for every page (tovani_settings_panel.h).
#pragma once

#include "app/tovani_settings_panel.h"

#include <memory>

class Ui_TovaniIntegrationSettings;
class Ui_TovaniKvoRivetSettings;

namespace KvoTovani {

class IntegrationSettings;
class KvoRivetSettings;

class RemoteDesktopSettings : public AbstractConnectionSettings {
    Q_OBJECT

public:
    explicit RemoteDesktopSettings(int id);
    ~RemoteDesktopSettings() override;

    void readFrom(const KvoRivetSettings* record);
    void accept() override;

public slots:
    void refresh();

private:
    std::unique_ptr<Ui_TovaniKvoRivetSettings> m_ui;
};

class DIntegrationSettings : public AbstractConnectionSettings {
    Q_OBJECT

public:
    explicit DIntegrationSettings(int id);
    ~DIntegrationSettings() override;

    void readFrom(const IntegrationSettings* record);
    void accept() override;

public slots:
    void refresh();

private:
    std::unique_ptr<Ui_TovaniIntegrationSettings> m_ui;
};

}  // namespace KvoTovani
