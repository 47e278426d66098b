// The registry's part of the settings store: the connection list, the
// global status and the idle settings. Secrets live in the keyring
// (AccountSecrets): the keys "password" and "KvoRivetDeskPassword" stay
// present and empty in the file, except that a clear value an older file
// holds stays there until the keyring holds it or the supporter clears or
// replaces it.
//
// A damaged file is copied aside before anything writes it, and its entries
// are read as the file holds them, whatever its count says, so a save never
// drops an entry the file still has. One that could not be copied is held
// (QtUtils::setSettingsFileHeld): no writer of the program touches it (see
// model/tovani_settings_file.h).
#include "model/tovani_connections.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_settings_file.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QDebug>

namespace KvoTovani {

namespace {

const QString passwordKey = QStringLiteral("password");
const QString deskPasswordKey = QStringLiteral("KvoRivetDeskPassword");

QString positionKey(int position, const QString& key)
{
    return QStringLiteral("Connections/%1/%2").arg(position).arg(key);
}

}  // namespace

int Connections::position(int id) const
{
    int position = 1;
    for (const auto& [known, connection] : m_connections) {
        if (known == id)
            return position;
        ++position;
    }
    return 0;
}

void Connections::setConnectionSetting(QSettings& settings, int id, const QString& key, const QVariant& value) const
{
    const int at = position(id);
    if (at > 0)
        settings.setValue(positionKey(at, key), value);
}

QVariant Connections::getConnectionSetting(QSettings& settings, int id, const QString& key) const
{
    const int at = position(id);
    return at > 0 ? settings.value(positionKey(at, key)) : QVariant();
}

void Connections::moveKeysByPosition(int removedId)
{
    const int removed = position(removedId);
    const int last = static_cast<int>(m_connections.size());
    if (removed == 0)
        return;
    auto settings = settingsStoreForChange();
    if (!settings)
        return;
    for (int at = removed; at < last; ++at) {
        for (const QString& key : positionalSettingsKeys()) {
            const QVariant next = settings->value(positionKey(at + 1, key));
            if (next.isValid())
                settings->setValue(positionKey(at, key), next);
            else
                settings->remove(positionKey(at, key));
        }
    }
    for (const QString& key : positionalSettingsKeys())
        settings->remove(positionKey(last, key));
}

void Connections::readSettings()
{
    // Decided before anything of the program read or wrote the file (the
    // console's start settles it first); here only when nothing did.
    const SettingsFileStart start = takeSettingsFileStart();
    tellSettingsFileStart(start);
    auto settings = settingsStore();
    m_status = read_status(settings->value(QStringLiteral("status")).toString());
    setUserActivity(
        settings->value(QStringLiteral("userActivity"), defaultUserActivity()).toInt(),
        QtUtils::UserActivity::Advanced(
            settings->value(QStringLiteral("userActivityAdvanced"), defaultUserActivityAdvanced().store()).toString()));
    m_secrets.owedRemovals(settings->value(AccountSecrets::owedRemovalsKey()).toStringList());
    for (int entry : settingsEntries(*settings)) {
        settings->beginGroup(QStringLiteral("Connections/%1").arg(entry));
        readConnection(*settings);
        settings->endGroup();
    }
    settings.reset();
    m_secrets.payOwedRemovals();
    // The file whole again, with everything it still held.
    if (start.repair)
        saveSettings();
    m_changed.emitSignal();
}

void Connections::readConnection(QSettings& settings)
{
    auto* status = new ConnectionStatus();
    auto* connection = new Connection(status);
    const int id = addConnection(connection, settings.value(QStringLiteral("connectionId"), 0).toInt());
    status->setId(id);
    connection->server = settings.value(QStringLiteral("server")).toString();
    connection->user = settings.value(QStringLiteral("user")).toString();
    connection->description = settings.value(QStringLiteral("description")).toString();
    connection->remoteDesktopDomain = settings.value(QStringLiteral("remoteDesktopDomain"), true).toBool();
    connection->integrationDomain = settings.value(QStringLiteral("integrationDomain"), true).toBool();
    connection->scheduleDomain = settings.value(QStringLiteral("scheduleDomain"), true).toBool();
    if (ConnectionState* state = connection_state(id))
        state->status = read_status(settings.value(QStringLiteral("status")).toString());
    readRecordSettings(*connection->rivetSettings, settings);
    readRecordSettings(*connection->integrationSettings, settings);
    readRecordSettings(*connection->scheduleSettings, settings);
    const QString clearPassword = settings.value(passwordKey).toString();
    const QString clearDeskPassword = connection->rivetSettings->deskPassword;
    connection->rivetSettings->deskPassword.clear();
    m_secrets.load(id, connection, clearPassword, clearDeskPassword);
}

void Connections::blankHeldPasswords(int id)
{
    auto settings = settingsStoreForChange();
    if (!settings)
        return;
    setConnectionSetting(*settings, id, passwordKey, m_secrets.inFile(id, true));
    setConnectionSetting(*settings, id, deskPasswordKey, m_secrets.inFile(id, false));
}

void Connections::saveSettings()
{
    // The keyring first: what the file keeps of a secret follows it.
    for (const auto& [id, connection] : m_connections) {
        if (connection && connection_state(id))
            m_secrets.save(id, connection);
    }
    m_secrets.payOwedRemovals();
    auto settings = settingsStoreForChange();
    if (!settings) {
        qDebug() << "Connection list not saved: the settings file is held (see the start's notice)";
        return;
    }
    settings->setValue(QStringLiteral("status"), ConnectionState::statusToString(m_status));
    const int count = static_cast<int>(m_connections.size());
    settings->beginWriteArray(QStringLiteral("Connections"), count);
    int index = 0;
    for (const auto& [id, connection] : m_connections) {
        settings->setArrayIndex(index++);
        ConnectionState* state = connection_state(id);
        if (!connection || !state)
            continue;
        settings->setValue(QStringLiteral("connectionId"), id);
        settings->setValue(QStringLiteral("server"), connection->server);
        settings->setValue(QStringLiteral("user"), connection->user);
        settings->setValue(passwordKey, m_secrets.inFile(id, true));
        settings->setValue(QStringLiteral("description"), connection->description);
        settings->setValue(QStringLiteral("status"), ConnectionState::statusToString(state->status));
        settings->setValue(QStringLiteral("remoteDesktopDomain"), connection->remoteDesktopDomain);
        writeRecordSettings(*connection->rivetSettings, *settings);
        settings->setValue(deskPasswordKey, m_secrets.inFile(id, false));
        settings->setValue(QStringLiteral("integrationDomain"), connection->integrationDomain);
        writeRecordSettings(*connection->integrationSettings, *settings);
        settings->setValue(QStringLiteral("scheduleDomain"), connection->scheduleDomain);
        writeRecordSettings(*connection->scheduleSettings, *settings);
        // Only once the server's record arrived: an earlier save would
        // overwrite the server's account with empty fields.
        if (loggedIn(id) && state->m_accountReceived && state->m_account) {
            connection->setDomainData(QStringLiteral("nick"), state->m_account->name);
            connection->setDomainData(QStringLiteral("email"), state->m_account->email);
            connection->setDomainData(QStringLiteral("face"), state->m_account->photoLink);
        }
    }
    settings->endArray();
    // Entries past the end belong to no connection any more.
    settings->beginGroup(QStringLiteral("Connections"));
    const QStringList entries = settings->childGroups();
    settings->endGroup();
    for (const QString& entry : entries) {
        bool isNumber = false;
        if (entry.toInt(&isNumber) > count && isNumber)
            settings->remove(QStringLiteral("Connections/") + entry);
    }
    QtUtils::UserActivity* watcher = m_user_activity;
    settings->setValue(QStringLiteral("userActivity"), watcher ? watcher->seconds() / 60 : -1);
    settings->setValue(QStringLiteral("userActivityAdvanced"), watcher ? watcher->advanced().store() : QString());
    m_changed.emitSignal();
}

void Connections::saveUsernameAndPassword(int id)
{
    Connection* connection = this->connection(id);
    if (!connection)
        return;
    m_secrets.save(id, connection);
    auto settings = settingsStoreForChange();
    if (!settings)
        return;
    setConnectionSetting(*settings, id, QStringLiteral("user"), connection->user);
    setConnectionSetting(*settings, id, passwordKey, m_secrets.inFile(id, true));
}

void Connections::setUserActivity(int minutes, const QtUtils::UserActivity::Advanced& advanced)
{
    if (m_user_activity)
        m_user_activity->deleteLater();
    m_user_activity = nullptr;
    if (!m_active) {
        m_active = true;
        m_changed.emitSignal();
    }
    auto* watcher = new QtUtils::UserActivity(minutes > 0 ? minutes * 60 : -1, advanced);
    m_user_activity = watcher;
    connect(this, &QObject::destroyed, watcher, &QObject::deleteLater, Qt::QueuedConnection);
    connect(watcher, &QtUtils::UserActivity::active, this, &Connections::setUserActive);
}

int Connections::defaultUserActivity()
{
    return 10;
}

QtUtils::UserActivity::Advanced Connections::defaultUserActivityAdvanced()
{
    return {};
}

}  // namespace KvoTovani
