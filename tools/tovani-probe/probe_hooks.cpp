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

ProbeHooks::ProbeHooks(std::optional<QString> password, bool answerYes)
    : m_password(std::move(password)),
      m_answerYes(answerYes)
{
}

bool ProbeHooks::enterPassword(int connection, const QString&, const QString&, QString&, QString& password)
{
    writeLine(QJsonObject{{"dialog", "password"}, {"conn", connection}});
    if (!m_password)
        return false;
    password = *m_password;
    return true;
}

bool ProbeHooks::askQuestion(int connection, const QString& text)
{
    writeLine(QJsonObject{{"dialog", "question"}, {"conn", connection}, {"text", text}});
    return m_answerYes;
}

void ProbeHooks::showMessage(int connection, int kind, const QString&, const QString& text)
{
    writeLine(QJsonObject{{"dialog", "message"}, {"conn", connection}, {"kind", kind}, {"text", text}});
}

void ProbeHooks::openLink(const QString& url)
{
    notify(QStringLiteral("openLink"), {url});
    try {
        bruk::generic_open(url.toStdString());
    } catch (const std::exception& failure) {
        // The window side's opener reports a failed hand-over as a log line.
        qDebug() << "Opening" << url << "failed:" << failure.what();
    }
}

void ProbeHooks::notify(const QString& name, const QVariantList& args)
{
    QJsonArray values;
    for (const QVariant& arg : args)
        values.append(toJson(arg));
    writeLine(QJsonObject{{"hook", name}, {"args", values}});
    if (name == QLatin1String("eventProgramUpdate"))
        KvoTovani::connections()->thereWereUpdates();
}

}  // namespace TovaniProbe
