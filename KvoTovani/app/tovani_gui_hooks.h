// KvoTovani::GuiHooks: the window side's answers to the model side's
// questions and notices (KvoTovani::UiHooks). The login password and the
// web-proxy account go to the utility library's password dialog, questions
// and server messages become message boxes (past the limit of boxes open at
// once, events: tovani_server_boxes.h), a limit a server passed becomes a
// warning box, a storage notice is one warning box per kind (its title),
// neither modal nor taking the keyboard, whose text a later notice of that
// kind replaces while it is open, links go
// to the desktop's one opener and browser pages to a separate browser
// process. Each notification
// event becomes its event object (tovani_events.h), which lives on its own;
// the no-permission notice opens its question box.
//
// Start-up owns the one instance and installs it for the life of the
// process. GUI thread only; the questions run a nested event loop; nothing
// throws.
#pragma once

#include "model/tovani_ui_hooks.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <map>

namespace KvoTovani {

class GuiHooks : public UiHooks {
public:
    bool enterPassword(int connection, const QString& title, const QString& text, QString& user,
                       QString& password) override;
    bool enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                               QString& password, bool* remember, int options) override;
    bool askQuestion(int connection, const QString& text) override;
    void showMessage(int connection, int kind, const QString& title, const QString& text) override;
    void noUpdatesAvailable(const QString& title, const QString& text) override;
    void openLink(const QString& url) override;
    void webBrowser(const QString& url) override;
    void eventAutoInactive(int connection) override;
    void eventClientWaiting(int connection, const QString& client) override;
    void eventServerMessage(int connection, const QString& id, const QString& text, const QString& link) override;
    void eventChatMessage(int connection, const QString& chat, const QString& html) override;
    void eventStartChat(int connection, const QString& chat, const QString& starter) override;
    void eventTransferChat(int connection, const QString& chat, const QString& user) override;
    void eventInvited(int connection, const QString& chat, const QString& user) override;
    void eventWouldLikeToJoin(int connection, const QString& chat, const QString& user) override;
    void eventProgramUpdate(int connection, const QString& file, const QString& description) override;
    void chatNoPermission(int connection, const QString& chat) override;
    bool confirmTestingVersion(int connection, const QString& text) override;
    bool confirmUpgrade(int connection, const QString& text) override;
    void remoteDesktopFailed(int connection, const QString& title, const QString& text) override;
    void limitReached(int connection, const QString& text) override;
    void quitForRestart() override;
    void storageNotice(const QString& title, const QString& text) override;
    // The longest a storage notice said before the main window shows waits
    // for it (ten seconds unless set): then it shows on its own, though
    // still not while a modal question is open. For notices said later.
    void setLongestNoticeWait(std::chrono::milliseconds wait);

private:
    // The open storage notice of each kind (its title).
    std::map<QString, QPointer<QMessageBox>> m_storageNotices;
    std::chrono::milliseconds m_longestNoticeWait{10000};
};

}  // namespace KvoTovani
