// The password question of code that has no windows of its own (the proxy
// credentials, a login the server refused): it calls askPassword, and the
// window side installs the dialog that answers it (QtUtils::enterPassword of
// widgets/qtutils_password.h, or a stand-in in tests).
//
// The prompt's arguments and result are those of QtUtils::enterPassword: the
// caller's translation context, title, message, the user name and password
// shown first and written back on OK, the remember flag (a null pointer hides
// the box) and the option bits; true for OK. With no prompt installed,
// askPassword writes a debug line and answers as Cancel would.
//
// The prompt may run a nested event loop, so queued work of the GUI thread
// runs inside askPassword. GUI thread only, both calls. askPassword throws
// what the prompt throws; enterPassword throws nothing.
#pragma once

#include <QString>

#include <functional>

namespace QtUtils {

using PasswordPrompt = std::function<bool(const char* context, const QString& title, const QString& message,
                                          QString& user, QString& password, bool* remember, int options)>;

// Replaces the installed prompt; an empty one removes it.
void setPasswordPrompt(PasswordPrompt prompt);

bool askPassword(const char* context, const QString& title, const QString& message, QString& user, QString& password,
                 bool* remember, int options);

}  // namespace QtUtils
