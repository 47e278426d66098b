/*
 * Moves a connection's own data between the model and two settings pages. Both fill their fields
 * from the model and write back in accept, looking the connection up again by id because it may be
 * gone by then. The connection page fills when built and reloads its credentials on a signal,
 * while the account page waits in refresh for the server's record and uses m_loaded to allow both
 * the one fill and the later store.
 */
#include "app/tovani_settings_connection.h"

#include "ui_tovani_account_settings.h"
#include "ui_tovani_connection_settings.h"

#include "core/qtutils_fonts.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_windows.h"

namespace KvoTovani {

// Shared by ConnectionSettings::accept and Settings::newConnection, so edited and new connections
// are trimmed alike: a server typed as " host " is stored as "host".
void applyConnectionForm(const Ui::TovaniConnectionSettings& form, Connection* connection)
{
    connection->server = form.server->text().trimmed();
    connection->user = form.username->text().trimmed();
    connection->password = form.password->text();
    connection->description = form.description->text().trimmed();
}

ConnectionSettings::ConnectionSettings(int id)
    : AbstractConnectionSettings(id),
      m_ui(std::make_unique<Ui::TovaniConnectionSettings>())
{
    m_ui->setupUi(this);
    setWindowTitle(
        tr("[]Connection <_arg _T=\"connection name\">%1</_arg>").arg(connections()->niceNameForConnection(id)));
    if (Connection* own = connection()) {
        m_ui->server->setText(own->server);
        m_ui->username->setText(own->user);
        m_ui->password->setText(own->password);
        m_ui->description->setText(own->description);
    }
    connect(connections(), &Connections::updateUsernameAndPassword, this,
            &ConnectionSettings::updateUsernameAndPassword);
}

ConnectionSettings::~ConnectionSettings() = default;

void ConnectionSettings::accept()
{
    if (Connection* own = connection())
        applyConnectionForm(*m_ui, own);
}

void ConnectionSettings::updateUsernameAndPassword(int id)
{
    Connection* own = connection();
    // The signal carries the id of whichever connection changed, so other ids are ignored. Server
    // and description are left alone below, which keeps unsaved edits in them.
    if (id != m_connection_id || !own)
        return;
    m_ui->username->setText(own->user);
    m_ui->password->setText(own->password);
}

AccountSettings::AccountSettings(int id)
    : AbstractConnectionSettings(id),
      m_ui(std::make_unique<Ui_TovaniAccountSettings>())
{
    m_ui->setupUi(this);
    m_ui->onlyWhenLoggedIn->setFont(QtUtils::makeItalic(m_ui->onlyWhenLoggedIn->font()));
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &AccountSettings::refresh);
    // The record may have arrived before this page was built, so the first fill does not wait for
    // a signal.
    refresh();
}

AccountSettings::~AccountSettings() = default;

void AccountSettings::refresh()
{
    ConnectionState* state = connectionState();
    // Filled from the server's record only: a login alone has no values yet,
    // and empty fields stored on OK would wipe the server's profile.
    if (!m_loaded && state && connections()->loggedIn(m_connection_id) && state->m_accountReceived &&
        state->m_account) {
        m_ui->name->setText(state->m_account->name);
        m_ui->email->setText(state->m_account->email);
        m_ui->photoLink->setText(state->m_account->photoLink);
        m_loaded = true;
    }
    QtUtils::setEnabledForAllChidren(this, m_loaded);
    // The call above disables this notice with the other children; it is enabled again so that it
    // stays readable while the fields are not.
    m_ui->onlyWhenLoggedIn->setEnabled(true);
    m_ui->onlyWhenLoggedIn->setVisible(!m_loaded);
}

void AccountSettings::accept()
{
    ConnectionState* state = connectionState();
    // m_loaded stays true once set, so the state and the account are checked again: either may
    // have gone since the fill.
    if (!m_loaded || !state || !state->m_account)
        return;
    state->m_account->name = m_ui->name->text();
    state->m_account->email = m_ui->email->text();
    state->m_account->photoLink = m_ui->photoLink->text();
}

}  // namespace KvoTovani
