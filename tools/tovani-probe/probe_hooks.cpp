/*
 * Answers the model's user-interface hooks without a window, printing a JSON line for each call.
 * Password and yes/no questions are answered from the two values fixed at construction, so the
 * model gets its answer at once and nothing waits for a person. Links are printed and then passed
 * to handOver, and a program update is also reported back to the registry.
 */
#include "probe_hooks.h"

#include "probe_json.h"

#include "base/bruk_process.h"
#include "model/tovani_connections.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <exception>
#include <utility>

namespace TovaniProbe {

namespace {

void handOver(const QString& url)
{
    // A failed hand-over must not throw into the model code that called the hook, so a
    // std::exception ends here as a log line.
    try {
        bruk::generic_open(url.toStdString());
    } catch (const std::exception& failure) {
        // The window side's opener reports a failed hand-over as a log line.
        qDebug() << "Opening" << url << "failed:" << failure.what();
    }
}

}  // namespace

ProbeHooks::ProbeHooks(std::optional<QString> password, bool answerYes)
    : m_password(std::move(password)),
      m_answerYes(answerYes)
{
}

bool ProbeHooks::enterPassword(int connection, const QString&, const QString&, QString&, QString& password)
{
    writeLine(QJsonObject{{"dialog", "password"}, {"conn", connection}});
    // No stored password means Cancel, and the output argument is left untouched. A stored empty
    // password is still an answer and returns true.
    if (!m_password)
        return false;
    password = *m_password;
    return true;
}

bool ProbeHooks::enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                                       QString&, bool*, int)
{
    // Only the user name passed in is printed. The password argument is neither read nor filled,
    // and false tells the caller that no credentials were entered.
    notify(QStringLiteral("enterProxyCredentials"), {QString::fromUtf8(context), title, message, user});
    return false;
}

bool ProbeHooks::askQuestion(int connection, const QString& text)
{
    writeLine(QJsonObject{{"dialog", "question"}, {"conn", connection}, {"text", text}});
    return m_answerYes;
}

bool ProbeHooks::confirmTestingVersion(int connection, const QString& text)
{
    // Goes through askQuestion, so it prints the same "question" line and gets the same fixed
    // answer as any other question.
    return askQuestion(connection, text);
}

bool ProbeHooks::confirmUpgrade(int connection, const QString& text)
{
    return askQuestion(connection, text);
}

void ProbeHooks::showMessage(int connection, int kind, const QString&, const QString& text)
{
    writeLine(QJsonObject{{"dialog", "message"}, {"conn", connection}, {"kind", kind}, {"text", text}});
}

void ProbeHooks::openLink(const QString& url)
{
    // Printed before the hand-over, so the script sees the link even when opening it fails.
    notify(QStringLiteral("openLink"), {url});
    handOver(url);
}

void ProbeHooks::webBrowser(const QString& url)
{
    notify(QStringLiteral("webBrowser"), {url});
    handOver(url);
}

void ProbeHooks::notify(const QString& name, const QVariantList& args)
{
    QJsonArray values;
    for (const QVariant& arg : args)
        values.append(toJson(arg));
    writeLine(QJsonObject{{"hook", name}, {"args", values}});
}

void ProbeHooks::eventProgramUpdate(int connection, const QString& file, const QString& description)
{
    // The hook line is written first, so anything the registry prints in response to
    // thereWereUpdates comes after it.
    notify(QStringLiteral("eventProgramUpdate"), {connection, file, description});
    KvoTovani::connections()->thereWereUpdates();
}

}  // namespace TovaniProbe
