/*
 * Builds the connection form inside a small dialog and, on OK, passes the filled form to the
 * settings dialog, which creates the connection from it.
 */
#include "app/tovani_settings_new_connection.h"

#include "ui_tovani_connection_settings.h"
#include "ui_tovani_new_connection.h"

#include "app/tovani_settings.h"
#include "widgets/qtutils_windows.h"

namespace KvoTovani {

NewConnection::NewConnection(Settings* settings, const QString* server)
    : m_ui(std::make_unique<Ui_TovaniNewConnection>()),
      m_form(std::make_unique<Ui::TovaniConnectionSettings>()),
      m_settings(settings)
{
    m_ui->setupUi(this);
    auto* body = new QWidget;
    m_form->setupUi(body);
    QtUtils::embedWidget(m_ui->body, body, 0);
    if (server)
        m_form->server->setText(*server);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &NewConnection::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &NewConnection::reject);
    resize(width(), minimumSizeHint().height());
}

NewConnection::~NewConnection() = default;

void NewConnection::accept()
{
    // Runs before the dialog closes: newConnection gets the form by reference and reads its text
    // from widgets that belong to this dialog.
    if (m_settings)
        m_settings->newConnection(*m_form);
    QDialog::accept();
}

}  // namespace KvoTovani
