// TovaniProbe::ProbeHooks: the window side as the probe plays it. Every
// question and box becomes a line on standard output and is answered from
// the command line:
//   password question   {"dialog":"password","conn":ID}: OK with the
//                       --password text when one was given, else Cancel;
//   yes/no question     {"dialog":"question","conn":ID,"text":TEXT}:
//                       answered by --answer (no when absent); the
//                       upgrade's warning and question among them;
//   server message      {"dialog":"message","conn":ID,"kind":K,"text":TEXT};
//   anything else       {"hook":NAME,"args":[...]}; the web-proxy account
//                       question among them, answered Cancel.
// A link or browser page still goes to the desktop's opener, and an offered
// program update tells the registry, as the window side's event does.
//
// Owned by the probe's main and installed for the life of the process. GUI
// thread only; throws nothing.
#pragma once

#include "model/tovani_ui_hooks.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <optional>

namespace TovaniProbe {

class ProbeHooks : public KvoTovani::UiHooks {
public:
    ProbeHooks(std::optional<QString> password, bool answerYes);

    bool enterPassword(int connection, const QString& title, const QString& text, QString& user,
                       QString& password) override;
    bool enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                               QString& password, bool* remember, int options) override;
    bool askQuestion(int connection, const QString& text) override;
    bool confirmTestingVersion(int connection, const QString& text) override;
    bool confirmUpgrade(int connection, const QString& text) override;
    void showMessage(int connection, int kind, const QString& title, const QString& text) override;
    void openLink(const QString& url) override;
    void webBrowser(const QString& url) override;
    void eventProgramUpdate(int connection, const QString& file, const QString& description) override;
    void notify(const QString& name, const QVariantList& args) override;

private:
    const std::optional<QString> m_password;
    const bool m_answerYes;
};

}  // namespace TovaniProbe
