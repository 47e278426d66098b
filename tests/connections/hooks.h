// Window-side hooks for the connection tests: they record every call and
// answer the password question as the test says; and a capture of Qt's
// debug output.
#pragma once

#include "model/tovani_ui_hooks.h"

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <functional>
#include <mutex>
#include <optional>

namespace connections_test {

class RecordingHooks : public KvoTovani::UiHooks {
public:
    RecordingHooks() { KvoTovani::installUiHooks(this); }
    ~RecordingHooks() override { KvoTovani::installUiHooks(nullptr); }

    bool enterPassword(int connection, const QString&, const QString& text, QString& user, QString& password) override
    {
        asked << connection;
        texts << text;
        if (whileAsking)
            whileAsking(connection);
        if (!answer)
            return false;
        password = *answer;
        if (answerUser)
            user = *answerUser;
        return true;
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
    QList<int> asked;
    QStringList texts;
    QStringList calls;
};

// Every Qt message while it lives, from any thread.
class DebugCapture {
public:
    DebugCapture()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            lines().clear();
        }
        m_previous = qInstallMessageHandler(&DebugCapture::keep);
    }
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    bool contains(const QString& text) const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        for (const QString& line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex kept;
        return kept;
    }
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        lines() << message;
    }

    QtMessageHandler m_previous = nullptr;
};

}  // namespace connections_test
