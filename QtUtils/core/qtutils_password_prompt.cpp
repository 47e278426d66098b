#include "core/qtutils_password_prompt.h"

#include <QDebug>

#include <utility>

namespace QtUtils {

namespace {

PasswordPrompt& installed()
{
    static PasswordPrompt prompt;
    return prompt;
}

}  // namespace

void setPasswordPrompt(PasswordPrompt prompt)
{
    installed() = std::move(prompt);
}

bool askPassword(const char* context, const QString& title, const QString& message, QString& user, QString& password,
                 bool* remember, int options)
{
    // A copy, so a prompt that replaces itself while its dialog runs stays
    // alive until it returns.
    const PasswordPrompt prompt = installed();
    if (!prompt) {
        qDebug().noquote() << "No password dialog installed; cancelled:" << title;
        return false;
    }
    return prompt(context, title, message, user, password, remember, options);
}

}  // namespace QtUtils
