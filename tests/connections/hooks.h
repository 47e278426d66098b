// Window-side hooks for the connection tests: they record every call and
// answer the password and upgrade questions as the test says; and a capture of Qt's
// debug output.
#pragma once

#include "model/tovani_ui_hooks.h"

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <functional>
#include <optional>

namespace connections_test {

// Takes the place of the window side while it lives: the constructor installs it and the
// destructor installs null, not any earlier hooks, so two of them should not overlap. Password
// questions are kept in asked and texts, the other calls as text in calls, and replies come from
// fields the test sets beforehand. Left at their defaults, they refuse everything.
class RecordingHooks : public KvoTovani::UiHooks {
public:
    RecordingHooks() { KvoTovani::installUiHooks(this); }
    ~RecordingHooks() override { KvoTovani::installUiHooks(nullptr); }

    bool enterPassword(int connection, const QString&, const QString& text, QString& user, QString& password) override
    {
        asked << connection;
        texts << text;
        // Runs after the question is recorded and before answer is read, so the callback can still
        // change the reply or act on the connection while the question is open.
        if (whileAsking)
            whileAsking(connection);
        if (!answer)
            return false;
        password = *answer;
        // Without answerUser the caller's user name stays as it was.
        if (answerUser)
            user = *answerUser;
        return true;
    }
    bool confirmTestingVersion(int connection, const QString& text) override
    {
        calls << QStringLiteral("confirmTestingVersion %1 %2").arg(connection).arg(text);
        return acceptTesting;
    }
    bool confirmUpgrade(int connection, const QString& text) override
    {
        calls << QStringLiteral("confirmUpgrade %1 %2").arg(connection).arg(text);
        return acceptUpgrade;
    }
    void notify(const QString& name, const QVariantList& args) override
    {
        QStringList words{name};
        for (const QVariant& arg : args)
            words << arg.toString();
        calls << words.join(QLatin1Char(' '));
    }

    std::optional<QString> answer;  // none: Cancel
    std::optional<QString> answerUser;
    std::function<void(int connection)> whileAsking;
    bool acceptTesting = false;
    bool acceptUpgrade = false;
    QList<int> asked;
    QStringList texts;
    QStringList calls;
};

}  // namespace connections_test
