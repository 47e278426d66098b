// The two pages of a connection's own data in the settings dialog.
//
// KvoTovani::ConnectionSettings: the connection form (server, user, password,
// description) of one connection. It follows the password dialog: when new
// credentials of its connection are saved while it is open, its user and
// password fields are reloaded. accept() copies the form into the connection.
//
// KvoTovani::AccountSettings ("Public information"): the supporter's name,
// e-mail and photo link as the server keeps them. The fields fill once, when
// the server's account record has arrived, and are never overwritten after;
// until then they are disabled and accept() stores nothing, so a save cannot
// send empty values over the server's profile.
//
// applyConnectionForm: the form into a connection - server, user and
// description without surrounding blanks, the password exactly as typed.
//
// Ownership and threading as for every page (tovani_settings_panel.h).
#pragma once

#include "app/tovani_settings_panel.h"

#include <memory>

class Ui_TovaniAccountSettings;

namespace Ui {
class TovaniConnectionSettings;
}

namespace KvoTovani {

class Connection;

void applyConnectionForm(const Ui::TovaniConnectionSettings& form, Connection* connection);

class ConnectionSettings : public AbstractConnectionSettings {
    Q_OBJECT

public:
    explicit ConnectionSettings(int id);
    ~ConnectionSettings() override;

    void accept() override;

public slots:
    void updateUsernameAndPassword(int id);

private:
    std::unique_ptr<Ui::TovaniConnectionSettings> m_ui;
};

class AccountSettings : public AbstractConnectionSettings {
    Q_OBJECT

public:
    explicit AccountSettings(int id);
    ~AccountSettings() override;

    bool isLoaded() const { return m_loaded; }
    void accept() override;

public slots:
    void refresh();

private:
    std::unique_ptr<Ui_TovaniAccountSettings> m_ui;
    bool m_loaded = false;
};

}  // namespace KvoTovani
