/*
 * Edits two kinds of settings record, each held by the connection and by its server state. Both
 * pages take the same path: the constructor shows the record in force, refresh() copies the
 * server's record into the fields while the box is checked, and accept() copies the fields into
 * the connection's own record. Values from a record enter the fields through readFrom() alone.
 * refresh() runs on a click of the box and on the registry's change signal, so it must leave the
 * values alone while the box is unchecked.
 */
#include "app/tovani_settings_server_records.h"

#include "ui_tovani_integration_settings.h"
#include "ui_tovani_kvo_rivet_settings.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_settings_records.h"

#include "widgets/qtutils_windows.h"

#include <QtCore/QSet>
#include <QtWidgets/QMessageBox>

namespace KvoTovani {

RemoteDesktopSettings::RemoteDesktopSettings(int id)
    : AbstractConnectionSettings(id),
      m_ui(std::make_unique<Ui_TovaniKvoRivetSettings>())
{
    m_ui->setupUi(this);
    if (Connection* own = connection())
        m_ui->useDomainSettings->setChecked(own->remoteDesktopDomain);
    // refresh() loads values only while the box is checked, so this read is what fills the fields
    // when the own record is in force.
    readFrom(connections()->rivetSettings(id));
    connect(m_ui->useDomainSettings, &QCheckBox::clicked, this, &RemoteDesktopSettings::refresh);
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &RemoteDesktopSettings::refresh);
    refresh();
}

RemoteDesktopSettings::~RemoteDesktopSettings() = default;

void RemoteDesktopSettings::readFrom(const KvoRivetSettings* record)
{
    // A null record leaves the fields as they are instead of blanking them.
    if (!record)
        return;
    m_ui->deskCustom->setText(record->deskCustom);
    m_ui->deskCommandLine->setText(record->deskCommandLine);
    m_ui->deskUser->setText(record->deskUser);
    m_ui->deskPassword->setText(record->deskPassword);
    m_ui->clientCustom->setText(record->clientCustom);
    m_ui->clientCommandLine->setText(record->clientCommandLine);
}

void RemoteDesktopSettings::refresh()
{
    const bool domain = m_ui->useDomainSettings->isChecked();
    // Reads the server's copy only: a model change can arrive while the supporter is typing, and
    // reloading the own record then would overwrite text not yet stored.
    if (ConnectionState* state = connectionState(); domain && state)
        readFrom(state->m_rivetSettings);
    m_ui->deskSettings->setEnabled(!domain);
    m_ui->clientSettings->setEnabled(!domain);
}

void RemoteDesktopSettings::accept()
{
    Connection* own = connection();
    if (!own)
        return;
    // The box is stored before the record is looked at, so the choice is kept even when there is
    // no own record to take the texts.
    own->remoteDesktopDomain = m_ui->useDomainSettings->isChecked();
    KvoRivetSettings* record = own->rivetSettings;
    if (!record)
        return;
    record->deskCustom = m_ui->deskCustom->text();
    record->deskCommandLine = m_ui->deskCommandLine->text();
    record->deskUser = m_ui->deskUser->text();
    record->deskPassword = m_ui->deskPassword->text();
    record->clientCustom = m_ui->clientCustom->text();
    record->clientCommandLine = m_ui->clientCommandLine->text();
}

DIntegrationSettings::DIntegrationSettings(int id)
    : AbstractConnectionSettings(id),
      m_ui(std::make_unique<Ui_TovaniIntegrationSettings>())
{
    m_ui->setupUi(this);
    // The clicked signal comes from user clicks, not from setChecked(), so refresh() is called
    // explicitly at the end.
    if (Connection* own = connection())
        m_ui->useDomainSettings->setChecked(own->integrationDomain);
    readFrom(connections()->integrationSettings(id));
    connect(m_ui->useDomainSettings, &QCheckBox::clicked, this, &DIntegrationSettings::refresh);
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &DIntegrationSettings::refresh);
    refresh();
}

DIntegrationSettings::~DIntegrationSettings() = default;

void DIntegrationSettings::readFrom(const IntegrationSettings* record)
{
    if (!record)
        return;
    m_ui->closeChatWhenNoClient->setChecked(record->closeChatWhenNoClient);
    m_ui->closeChatWhenMyselfOnly->setChecked(record->closeChatWhenMyselfOnly);
    m_ui->chatInfoLink->setText(record->chatInfoLink);
    m_ui->chatInfoOpenAtEnd->setChecked(record->chatInfoOpenAtEnd);
    m_ui->customClientInfo->setText(record->customClientInfo);
    m_ui->hideUrl->setChecked(record->hideUrl);
    m_ui->notifySecondary->setChecked(record->notifySecondary);
}

void DIntegrationSettings::refresh()
{
    const bool domain = m_ui->useDomainSettings->isChecked();
    // With no server state the values shown stay, but the groups below are still disabled.
    if (ConnectionState* state = connectionState(); domain && state)
        readFrom(state->m_integrationSettings);
    for (QWidget* group : {static_cast<QWidget*>(m_ui->chat), static_cast<QWidget*>(m_ui->chatInfo),
                           static_cast<QWidget*>(m_ui->clientInfo), static_cast<QWidget*>(m_ui->misc)})
        group->setEnabled(!domain);
}

void DIntegrationSettings::accept()
{
    Connection* own = connection();
    if (!own)
        return;
    own->integrationDomain = m_ui->useDomainSettings->isChecked();
    IntegrationSettings* record = own->integrationSettings;
    if (!record)
        return;
    record->closeChatWhenNoClient = m_ui->closeChatWhenNoClient->isChecked();
    record->closeChatWhenMyselfOnly = m_ui->closeChatWhenMyselfOnly->isChecked();
    record->chatInfoLink = m_ui->chatInfoLink->text();
    record->chatInfoOpenAtEnd = m_ui->chatInfoOpenAtEnd->isChecked();
    record->customClientInfo = m_ui->customClientInfo->text();
    record->hideUrl = m_ui->hideUrl->isChecked();
    record->notifySecondary = m_ui->notifySecondary->isChecked();
    // The server's value is not the supporter's to mend; an own value that
    // silently shows no column is.
    QSet<QString> taken;
    QStringList columnless;
    // Collects the parts of the text that yield no column. The values are already stored at this
    // point, so the message only warns and does not hold back the save.
    IntegrationSettings::clientInfoColumns(record->customClientInfo, taken, &columnless);
    if (own->integrationDomain || columnless.isEmpty())
        return;
    // The two-argument arg() fills both places in one pass, so a "%1" typed into the column text
    // is not taken for a placeholder.
    auto* box = new QMessageBox(
        QMessageBox::Warning, tr("Additional client info columns"),
        tr("Connection %1: no client info column comes from \"%2\". Write each column as field name:column title "
           "and separate the columns with \";\", for example order:Order number;product:Product.")
            .arg(connections()->niceNameForConnection(m_connection_id), columnless.join(QLatin1Char(';'))),
        QMessageBox::Ok);
    // The message quotes typed text, which Qt could otherwise render as rich text if it looked
    // like markup.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("KvoTovani::DIntegrationSettings::columnless"));
    QtUtils::showModalDeleteOnClose(box);
}

}  // namespace KvoTovani
