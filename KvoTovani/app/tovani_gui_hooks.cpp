#include "app/tovani_gui_hooks.h"

#include "app/tovani_gui.h"
#include "app/tovani_main.h"
#include "core/qtutils_app.h"
#include "core/qtutils_links.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_password.h"
#include "widgets/qtutils_windows.h"

#include <QMessageBox>
#include <QUrl>

namespace KvoTovani {

namespace {

QMessageBox::Icon iconForKind(int kind)
{
    switch (kind) {
    case 0:
        return QMessageBox::Critical;
    case 1:
        return QMessageBox::Warning;
    case 2:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box without parent, modal but not blocking, deleted when closed.
void showBox(QMessageBox::Icon icon, const QString& title, const QString& text, Qt::TextFormat format)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    box->setTextFormat(format);
    QtUtils::showModalDeleteOnClose(box);
}

}  // namespace

bool GuiHooks::enterPassword(int, const QString& title, const QString& text, QString& user, QString& password)
{
    return QtUtils::enterPassword("account password", title, text, user, password, nullptr, 0);
}

bool GuiHooks::enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                                     QString& password, bool* remember, int options)
{
    return QtUtils::enterPassword(context, title, message, user, password, remember, options);
}

bool GuiHooks::askQuestion(int, const QString& text)
{
    return QMessageBox::question(nullptr, QtUtils::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool GuiHooks::confirmTestingVersion(int, const QString& text)
{
    return QMessageBox::warning(nullptr, QtUtils::applicationName(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Ok) == QMessageBox::Ok;
}

bool GuiHooks::confirmUpgrade(int, const QString& text)
{
    return QMessageBox::question(nullptr, QtUtils::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void GuiHooks::remoteDesktopFailed(int, const QString& title, const QString& text)
{
    showBox(QMessageBox::Critical, title, text, Qt::PlainText);
}

void GuiHooks::quitForRestart()
{
    // The staged quit: the registry takes every connection offline before the
    // process ends, and the restart script waits for exactly that.
    gui()->exit();
}

void GuiHooks::showMessage(int, int kind, const QString& title, const QString& text)
{
    showBox(iconForKind(kind), title, text, Qt::RichText);
}

void GuiHooks::noUpdatesAvailable(const QString& title, const QString& text)
{
    showBox(QMessageBox::Information, title, text, Qt::PlainText);
}

void GuiHooks::openLink(const QString& url)
{
    QtUtils::openLink(QUrl(url));
}

void GuiHooks::webBrowser(const QString& url)
{
    KvoTovani::webBrowser(url);
}

void GuiHooks::eventProgramUpdate(int connection, const QString& file, const QString& description)
{
    UiHooks::eventProgramUpdate(connection, file, description);
    // An offer counts as an answer, so a manual check shows no "no updates"
    // notice afterwards.
    connections()->thereWereUpdates();
}

}  // namespace KvoTovani
