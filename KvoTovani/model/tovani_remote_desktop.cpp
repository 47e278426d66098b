/*
 * Runs one start as a chain of callbacks: the constructor requests the download, start() launches
 * the program, code() turns each reported code into a program link, and done() ends the object.
 * Between the steps only the ids are kept, so each step looks the settings and state up again and
 * stops when they are gone. Failures before the launch and the launcher's own end both arrive in
 * done(), the one place that schedules the deletion.
 */
#include "model/tovani_remote_desktop.h"

#include "base/bruk_cgi.h"
#include "base/bruk_fs.h"
#include "core/qtutils_app.h"
#include "core/qtutils_kvorivet.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_download_outcome.h"
#include "model/tovani_settings_records.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QDebug>
#include <QtCore/QMap>

#include <map>
#include <string>

namespace KvoTovani {

namespace {

std::map<std::string, std::string> parsePairs(const QString& text)
{
    return cgi_parse_param(text.toStdString(), '&', '=');
}

}  // namespace

RemoteDesktop::RemoteDesktop(Connections& registry, int connection, QString chat, QString custom)
    : m_connection_id(connection),
      m_chat_id(std::move(chat)),
      m_registry(registry),
      m_custom(std::move(custom))
{
    Connection* conn = m_registry.connection(connection);
    KvoRivetSettings* settings = m_registry.rivetSettings(connection);
    if (!conn || !settings) {
        // The object has no parent yet, so the deleteLater() in done() is what frees it.
        done(false);
        return;
    }
    setParent(conn);
    std::map<std::string, std::string> query = parsePairs(settings->deskCustom);
    // emplace() leaves an existing key alone, so the settings win over the defaults below:
    // "name=Desk" in deskCustom keeps "Desk", and a "custom" there beats the chat's own.
    query.emplace("name", "Kvo Rivet Desk");
    query.emplace("platform", bruk::platform());
    if (!m_custom.isEmpty())
        query.emplace("custom", m_custom.toStdString());
    query.emplace("raw_executable", "1");
    // A failed download is passed on as an empty program, which start() treats like a missing
    // connection.
    onOutcome(m_registry.programDownload(connection, query, true), this,
              [this](bool ok, const QByteArray& program) { start(ok ? program : QByteArray()); });
}

void RemoteDesktop::start(const QByteArray& program)
{
    ConnectionState* state = m_registry.connection_state(m_connection_id);
    KvoRivetSettings* settings = m_registry.rivetSettings(m_connection_id);
    if (!state || !settings || program.isEmpty()) {
        qDebug() << "Error starting program";
        done(false);
        return;
    }
    qDebug() << "Starting program";
    auto* launcher = new QtUtils::KvoRivet(program);
    connect(launcher, &QtUtils::KvoRivet::code, this, &RemoteDesktop::code);
    connect(launcher, &QtUtils::KvoRivet::done, this, &RemoteDesktop::done);
    launcher->addArg(QStringLiteral("--get-code"));
    launcher->addArg(QStringLiteral("--auto-close"));
    if (!settings->deskUser.isEmpty()) {
        launcher->addArg(QStringLiteral("--username"), settings->deskUser);
        // A password is passed only together with a user name; alone it is left out.
        if (!settings->deskPassword.isEmpty())
            launcher->addArg(QStringLiteral("--password"), settings->deskPassword);
    }
    QString title;
    state->getChatData("remote desktop", m_chat_id, title, nullptr, nullptr, nullptr);
    if (!title.isEmpty())
        launcher->addArg(QStringLiteral("--add-title"), title);
    launcher->addArg(QStringLiteral("--proxy-notification"), state->chatHttpNotification(m_chat_id));
    launcher->addRawArgs(settings->deskCommandLine);
    launcher->start();
}

void RemoteDesktop::code(QString code)
{
    KvoRivetSettings* settings = m_registry.rivetSettings(m_connection_id);
    if (!settings)
        return;
    // The visitor's parameters start from clientCustom; what follows fills gaps, except "cmdline",
    // which is extended.
    QMap<QString, QString> parameters;
    for (const auto& [key, value] : parsePairs(settings->clientCustom))
        parameters.insert(QString::fromStdString(key), QString::fromStdString(value));
    if (!parameters.contains(QStringLiteral("name")))
        parameters.insert(QStringLiteral("name"), QStringLiteral("Kvo Rivet Client"));
    // Joins up to three parts with single spaces. With "--a" in clientCustom, "--b" in
    // clientCommandLine and code 123 the result is: --a --b --auto-close --connect "123".
    QString cmdline = parameters.value(QStringLiteral("cmdline"));
    if (!cmdline.isEmpty() && !settings->clientCommandLine.isEmpty())
        cmdline += QLatin1Char(' ');
    cmdline += settings->clientCommandLine;
    if (!cmdline.isEmpty())
        cmdline += QLatin1Char(' ');
    cmdline += QStringLiteral("--auto-close --connect \"%1\"").arg(code);
    parameters.insert(QStringLiteral("cmdline"), cmdline);
    // An empty "addbase" counts as missing here, while an empty "name" or "custom" from the
    // settings is kept. For code 123 the value is " 123", with the leading space.
    if (parameters.value(QStringLiteral("addbase")).isEmpty())
        parameters.insert(QStringLiteral("addbase"), QStringLiteral(" %1").arg(code));
    if (!parameters.contains(QStringLiteral("custom")) && !m_custom.isEmpty())
        parameters.insert(QStringLiteral("custom"), m_custom);
    m_registry.startProgramLink(m_connection_id, m_chat_id, parameters, QStringLiteral("rivet"));
    // One registration: the object counts once however many codes come.
    if (!m_busy) {
        m_busy = true;
        m_registry.busyTask(this);
    }
}

void RemoteDesktop::done(bool ok)
{
    if (!ok)
        uiHooks().remoteDesktopFailed(m_connection_id, QtUtils::applicationName(),
                                      tr("Failed to start \"Remote desktop\"."));
    // Deletion waits for the event loop because done() can run inside the constructor or a signal
    // of the launcher, where the object is still in use.
    deleteLater();
}

void RemoteDesktop::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("m_chat_id"), m_chat_id);
}

}  // namespace KvoTovani
