// The answer to the transport's proxy-credentials requests:
// QtUtils::http_auth_dialog is the callback the model side installs on every
// transport handle (autotransport_set_http_password).
//
// An answer comes from the account cache (every account confirmed in this
// process, password included, by realm), else from the saved account of the
// realm, else from the password question (core/qtutils_password_prompt.h).
// The transport's non-zero show-dialog flag (its last credentials failed)
// always asks, pre-filled with what is known. Saved accounts: the settings
// store of organisation "Kvomar", application "AutoTransport HTTP proxy
// passwords", key the hex of the realm, value the hex of the account's packet
// record (bruk_http_auth_account.h), always written with an empty password;
// a remembered password lives in the keyring (core/qtutils_keyring.h,
// service the application name, key "proxy:" and the realm). Without a
// keyring only the user name is kept. A clear password found in a saved value
// (an older form) is used, moved to the keyring and blanked once the keyring
// holds it. A password the user chose not to remember, or replaced without
// the keyring taking the new one, is owed a removal: its keyring key (no
// secret) is kept in the same store under "keyringRemovals" and removed
// before each later answer, until the keyring confirms. While the console's
// settings file is held (core/qtutils_settings_gate.h), or the store's own
// lock is in the way (QtUtils::settingsLockFree), nothing is written to the
// store. Saved
// credentials are delivered only from a completely read value with remember
// set and a password at hand; anything else asks, with the user filled in.
//
// Threads: http_auth_dialog is called on a transport thread and blocks it
// until the answer is known; the cache, the settings store, the keyring and
// the question all run in one task on the application object's thread
// (QtUtils::exe_in_thread), so the GUI stays live. While the question is
// open, later tasks of that thread run inside its loop, other proxy requests
// included. The two http_authentication_* functions are that task's steps and
// belong on that thread. Credentials go out through the setters, user name
// first; nothing throws out of http_auth_dialog (a failure answers 0).
#pragma once

#include "http/bruk_http_auth_account.h"
#include "transport/bruk_autotransport_c.h"

namespace QtUtils {

// 1 when credentials were delivered, 0 when the user cancelled or the answer
// failed (no application object, no question installed).
int http_auth_dialog(void* context, int show_dialog, const char* realm, autotransport_string_setter set_user,
                     void* user_destination, autotransport_string_setter set_password, void* password_destination);

}  // namespace QtUtils

// Delivers known credentials and returns false, or returns true with the
// record pre-filled for the question.
bool http_authentication_show_dialog(http_authentication_dialog_data& record, int show_dialog, const char* realm,
                                     autotransport_string_setter set_user, void* user_destination,
                                     autotransport_string_setter set_password, void* password_destination);

// Caches the confirmed record under the realm, delivers it and saves it.
void http_authentication_dialog_ok(const http_authentication_dialog_data& record, const char* realm,
                                   autotransport_string_setter set_user, void* user_destination,
                                   autotransport_string_setter set_password, void* password_destination);
