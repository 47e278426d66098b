// KvoTovani::UiHooks: the one way from the model side to the window side.
//
// The model side opens no window. Whatever must be shown or asked - the
// password question, a yes/no question, a server's message box, a link to
// open, and the notices and events the windows raise - is a call on the
// installed hooks. The window side (and the probe) installs its own subclass
// at start-up; with none installed the built-in hooks answer every question
// as Cancel and turn every other call into one debug line.
//
// Every call that shows something without asking has a default body that
// hands its name and arguments to notify(); a subclass overrides the calls it
// shows itself and notify() for the rest, so a call added later reaches an
// older subclass as a notify() line. The hook's name in notify() is the
// function's own name.
//
// Ownership: installUiHooks borrows the object; the installer keeps it alive
// until it installs another (or null). GUI thread only, installation
// included. The hooks may run a nested event loop (a modal dialog); callers
// expect queued work to run meanwhile. Hooks must not throw.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace KvoTovani {

class UiHooks {
public:
    UiHooks() = default;
    virtual ~UiHooks() = default;
    UiHooks(const UiHooks&) = delete;
    UiHooks& operator=(const UiHooks&) = delete;

    // The login password question of one connection; `user` and `password`
    // are shown and, on OK, written back. True for OK. Default: Cancel.
    virtual bool enterPassword(int connection, const QString& title, const QString& text, QString& user,
                               QString& password);
    // The web-proxy account question (the arguments of
    // QtUtils::enterPassword); true for OK. Default: Cancel.
    virtual bool enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                                       QString& password, bool* remember, int options);
    // A yes/no question; true for yes. Default: Cancel, that is no.
    virtual bool askQuestion(int connection, const QString& text);
    // A server's message box: kind 0 critical, 1 warning, 2 information,
    // other values no icon; the text is rich text.
    virtual void showMessage(int connection, int kind, const QString& title, const QString& text);
    // A link for the desktop's opener.
    virtual void openLink(const QString& url);
    // The supporter counts as inactive, so the connection shows invisible.
    virtual void eventAutoInactive(int connection);
    // The notification events; the window side makes the event objects.
    virtual void eventClientWaiting(int connection, const QString& client);
    virtual void eventServerMessage(int connection, const QString& id, const QString& text, const QString& link);
    virtual void eventChatMessage(int connection, const QString& chat, const QString& html);
    virtual void eventStartChat(int connection, const QString& chat, const QString& starter);
    virtual void eventTransferChat(int connection, const QString& chat, const QString& user);
    virtual void eventInvited(int connection, const QString& chat, const QString& user);
    virtual void eventWouldLikeToJoin(int connection, const QString& chat, const QString& user);
    // A server offers a newer program (the program-update event); the
    // window side then tells the registry thereWereUpdates().
    virtual void eventProgramUpdate(int connection, const QString& file, const QString& description);
    // A manual update check found nothing: an information box with this
    // title and text, shown without blocking.
    virtual void noUpdatesAvailable(const QString& title, const QString& text);
    // The server put the supporter out of a chat he may not be in.
    virtual void chatNoPermission(int connection, const QString& chat);
    // A page for the supporter's browser (the chat-information page); by
    // default handed to openLink.
    virtual void webBrowser(const QString& url);
    // The self-upgrade's questions, titled with the application's name: the
    // warning that the offered program is a testing version (OK and
    // Cancel), then whether to upgrade (Yes and No). True for OK and Yes.
    // Default: Cancel, that is no.
    virtual bool confirmTestingVersion(int connection, const QString& text);
    virtual bool confirmUpgrade(int connection, const QString& text);
    // The remote desktop did not start: a critical box with one OK button.
    virtual void remoteDesktopFailed(int connection, const QString& title, const QString& text);
    // A connection sent more than the console keeps (tovani_limits.h): one
    // notice per connection and kind, shown without blocking and without
    // taking the keyboard; `text` is rich text.
    virtual void limitReached(int connection, const QString& text);
    // An upgrade is in place and its restart waits for this process: quit
    // the normal way now.
    virtual void quitForRestart();
    // What the supporter stored could not be kept as it should (the settings
    // file, the keyring): a warning with this title and plain text, shown
    // without blocking; the title is its kind, and a notice takes the place
    // of an open one of its kind.
    virtual void storageNotice(const QString& title, const QString& text);
    // Every other call, by name.
    virtual void notify(const QString& name, const QVariantList& args);
};

// Installs `hooks` (borrowed), which then also answer the password question
// of the utility library (the proxy accounts); null returns to the built-in
// hooks and leaves that question unanswered.
void installUiHooks(UiHooks* hooks);
// The installed hooks, or the built-in ones.
UiHooks& uiHooks();

}  // namespace KvoTovani
