/*
 * Carries calls from the model to the installed window side, and answers for it when there is
 * none. uiHooks() picks the object at the time of the call; the default bodies then refuse a
 * question, or pack their arguments for notify(), which writes a debug line unless a subclass
 * overrides it. installUiHooks() changes the object and the utility library's password prompt
 * together, so that both lead to the same hooks.
 */
#include "model/tovani_ui_hooks.h"

#include "core/qtutils_password_prompt.h"

#include <QtCore/QDebug>

namespace KvoTovani {

namespace {

UiHooks& builtInHooks()
{
    static UiHooks hooks;
    return hooks;
}

// Borrowed and not deleted here; null selects the built-in hooks.
UiHooks* g_installed = nullptr;

}  // namespace

// A refusal leaves user and password as the caller passed them, so they hold an answer only when
// the result is true.
bool UiHooks::enterPassword(int connection, const QString&, const QString&, QString&, QString&)
{
    qDebug() << "No window side: password question of connection" << connection << "cancelled";
    return false;
}

// Neither the credentials nor the remember flag is read or written here, and only the title is
// logged.
bool UiHooks::enterProxyCredentials(const char*, const QString& title, const QString&, QString&, QString&, bool*, int)
{
    qDebug() << "No window side: proxy account question cancelled:" << title;
    return false;
}

bool UiHooks::askQuestion(int connection, const QString& text)
{
    qDebug() << "No window side: question of connection" << connection << "cancelled:" << text;
    return false;
}

bool UiHooks::confirmTestingVersion(int connection, const QString& text)
{
    qDebug() << "No window side: testing-version warning of connection" << connection << "cancelled:" << text;
    return false;
}

bool UiHooks::confirmUpgrade(int connection, const QString& text)
{
    qDebug() << "No window side: upgrade question of connection" << connection << "cancelled:" << text;
    return false;
}

void UiHooks::remoteDesktopFailed(int connection, const QString& title, const QString& text)
{
    // The arguments travel by position, in the order of the parameters. An override of notify()
    // can tell the calls apart only by name, so a changed name or order has to be followed there.
    notify(QStringLiteral("remoteDesktopFailed"), {connection, title, text});
}

void UiHooks::limitReached(int connection, const QString& text)
{
    notify(QStringLiteral("limitReached"), {connection, text});
}

void UiHooks::quitForRestart()
{
    notify(QStringLiteral("quitForRestart"), {});
}

void UiHooks::storageNotice(const QString& title, const QString& text)
{
    notify(QStringLiteral("storageNotice"), {title, text});
}

void UiHooks::showMessage(int connection, int kind, const QString& title, const QString& text)
{
    // The kind comes second, so a call with connection 3 and kind 1 arrives as 3, 1, title, text:
    // the title is at index 2, not at 1 as in remoteDesktopFailed().
    notify(QStringLiteral("showMessage"), {connection, kind, title, text});
}

void UiHooks::openLink(const QString& url)
{
    notify(QStringLiteral("openLink"), {url});
}

void UiHooks::eventAutoInactive(int connection)
{
    notify(QStringLiteral("eventAutoInactive"), {connection});
}

void UiHooks::eventClientWaiting(int connection, const QString& client)
{
    notify(QStringLiteral("eventClientWaiting"), {connection, client});
}

void UiHooks::eventProgramUpdate(int connection, const QString& file, const QString& description)
{
    notify(QStringLiteral("eventProgramUpdate"), {connection, file, description});
}

void UiHooks::noUpdatesAvailable(const QString& title, const QString& text)
{
    notify(QStringLiteral("noUpdatesAvailable"), {title, text});
}

void UiHooks::eventServerMessage(int connection, const QString& id, const QString& text, const QString& link)
{
    notify(QStringLiteral("eventServerMessage"), {connection, id, text, link});
}

void UiHooks::eventChatMessage(int connection, const QString& chat, const QString& html)
{
    notify(QStringLiteral("eventChatMessage"), {connection, chat, html});
}

void UiHooks::eventStartChat(int connection, const QString& chat, const QString& starter)
{
    notify(QStringLiteral("eventStartChat"), {connection, chat, starter});
}

void UiHooks::eventTransferChat(int connection, const QString& chat, const QString& user)
{
    notify(QStringLiteral("eventTransferChat"), {connection, chat, user});
}

void UiHooks::eventInvited(int connection, const QString& chat, const QString& user)
{
    notify(QStringLiteral("eventInvited"), {connection, chat, user});
}

void UiHooks::eventWouldLikeToJoin(int connection, const QString& chat, const QString& user)
{
    notify(QStringLiteral("eventWouldLikeToJoin"), {connection, chat, user});
}

void UiHooks::chatNoPermission(int connection, const QString& chat)
{
    notify(QStringLiteral("chatNoPermission"), {connection, chat});
}

void UiHooks::webBrowser(const QString& url)
{
    // A virtual call, so a subclass that overrides openLink() gets these pages too; otherwise the
    // debug line names openLink, not webBrowser.
    openLink(url);
}

void UiHooks::notify(const QString& name, const QVariantList& args)
{
    qDebug() << "UI hook" << name << args;
}

void installUiHooks(UiHooks* hooks)
{
    g_installed = hooks;
    if (!hooks) {
        // An empty function takes the earlier prompt away; left in place, it would go on asking
        // through uiHooks() and reach the built-in refusal.
        QtUtils::setPasswordPrompt({});
        return;
    }
    // The prompt captures no pointer: it asks uiHooks() when the question comes, and so follows
    // the object installed at that moment.
    QtUtils::setPasswordPrompt([](const char* context, const QString& title, const QString& message, QString& user,
                                  QString& password, bool* remember, int options) {
        return uiHooks().enterProxyCredentials(context, title, message, user, password, remember, options);
    });
}

UiHooks& uiHooks()
{
    // The reference names the object installed now; ask again for each call instead of keeping it
    // across installUiHooks().
    return g_installed ? *g_installed : builtInHooks();
}

}  // namespace KvoTovani
