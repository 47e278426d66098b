#include "core/qtutils_proxy_auth.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_pcall.h"
#include "base/xstd-text-hex.h"
#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_guarded_settings.h"
#include "core/qtutils_keyring.h"
#include "core/qtutils_password_prompt.h"
#include "core/qtutils_settings_gate.h"
#include "core/qtutils_strings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <chrono>
#include <map>
#include <string>

namespace {

const bruk::fmt_dbg log_http_auth("HTTP authentication", true);
const char* const tr_context = "HTTP proxy authentication";
// A keyring that asks the user to unlock it may take a while; a daemon that
// never answers must not hold a transport thread for ever.
constexpr std::chrono::seconds keyring_limit(60);
// An owed removal is tried before each answer; a keyring that does not
// answer it delays the answer this long, and it is tried again next time.
constexpr std::chrono::seconds owed_removal_limit(5);
// Keyring keys (no secret) whose removal is owed: no realm's hex key looks
// like this one.
const QString owed_removals_key = QStringLiteral("keyringRemovals");

struct setters {
    autotransport_string_setter set_user;
    void* user_destination;
    autotransport_string_setter set_password;
    void* password_destination;

    void deliver(const http_authentication_dialog_data& record) const
    {
        set_user(user_destination, record.user.c_str());
        set_password(password_destination, record.password.c_str());
    }
};

// Confirmed accounts by realm, passwords included, for the life of the
// process. Touched only on the application object's thread.
std::map<std::string, http_authentication_dialog_data>& account_cache()
{
    static std::map<std::string, http_authentication_dialog_data> cache;
    return cache;
}

QtUtils::GuardedSettings saved_accounts()
{
    return QtUtils::GuardedSettings(QStringLiteral("Kvomar"), QStringLiteral("AutoTransport HTTP proxy passwords"));
}

QString settings_key(const std::string& realm)
{
    return QString::fromLatin1(xstd::hexcode(realm));
}

QtUtils::Keyring keyring()
{
    return QtUtils::Keyring(QCoreApplication::applicationName());
}

QString keyring_key(const std::string& realm)
{
    return QStringLiteral("proxy:") + QtUtils::fromUtf8(realm);
}

// The realm's saved record, only when its value reads back whole.
bool read_saved(const std::string& realm, http_authentication_dialog_data& out)
{
    const QVariant value = saved_accounts().value(settings_key(realm));
    if (!value.isValid())
        return false;
    std::string bytes = value.toString().toStdString();
    try {
        xstd::dehexcode(bytes);
        http_authentication_dialog_data record;
        bruk_packet<http_authentication_dialog_data>::pop(bytes, record);
        if (!bytes.empty())
            throw bruk::exception::function("read_saved");
        out = record;
        return true;
    } catch (const bruk::exception& e) {
        log_http_auth.fmt_verbose("damaged saved account for realm [%1%]: %2%", realm, e.what());
        return false;
    }
}

// The saved form never carries the password. A settings file held at the
// start holds every writer, this one too.
void write_saved(const std::string& realm, http_authentication_dialog_data record)
{
    if (QtUtils::settingsFileHeld()) {
        log_http_auth.fmt_verbose("account for realm [%1%] not saved: the settings are held", realm);
        return;
    }
    record.password.clear();
    std::string bytes;
    bruk_packet<http_authentication_dialog_data>::push(bytes, record);
    QtUtils::GuardedSettings settings = saved_accounts();
    if (!QtUtils::settingsLockFree(settings.fileName())) {
        log_http_auth.fmt_verbose("account for realm [%1%] not saved: the file is locked", realm);
        return;
    }
    settings.setValue(settings_key(realm), QString::fromLatin1(xstd::hexcode(bytes)));
}

void keep_owed(QStringList keys)
{
    if (QtUtils::settingsFileHeld())
        return;
    QtUtils::GuardedSettings settings = saved_accounts();
    if (!QtUtils::settingsLockFree(settings.fileName()))
        return;
    keys.removeDuplicates();
    if (keys.isEmpty())
        settings.remove(owed_removals_key);
    else
        settings.setValue(owed_removals_key, keys);
}

// The keyring may still hold a password the user replaced or chose not to
// remember: removed whenever the keyring answers, tried at each question.
void owe_removal(const std::string& realm)
{
    QStringList owed = saved_accounts().value(owed_removals_key).toStringList();
    owed << keyring_key(realm);
    keep_owed(owed);
}

void removal_paid(const std::string& realm)
{
    QStringList owed = saved_accounts().value(owed_removals_key).toStringList();
    if (owed.removeAll(keyring_key(realm)) > 0)
        keep_owed(owed);
}

void pay_owed_removals()
{
    using Status = QtUtils::Keyring::Status;
    const QStringList owed = saved_accounts().value(owed_removals_key).toStringList();
    QStringList left;
    for (qsizetype i = 0; i < owed.size(); ++i) {
        const Status status = keyring().removeWait(owed[i], owed_removal_limit).status;
        if (status == Status::Ok || status == Status::NotFound)
            continue;
        left << owed[i];
        // A keyring that is away, locked or silent is the same for every
        // key: the rest waits for the next answer, which waits at most one
        // limit however many keys the saved list holds.
        if (status != Status::Failed) {
            left << owed.mid(i + 1);
            break;
        }
    }
    if (left != owed)
        keep_owed(left);
}

bool keep_password(const std::string& realm, const std::string& password)
{
    const QtUtils::Keyring::Result result =
        keyring().writeWait(keyring_key(realm), QtUtils::fromUtf8(password), keyring_limit);
    if (result.status != QtUtils::Keyring::Status::Ok) {
        log_http_auth.fmt_verbose("password for realm [%1%] not kept, keyring: %2%", realm,
                                  QtUtils::toUtf8(result.error));
        return false;
    }
    removal_paid(realm);
    return true;
}

void forget_password(const std::string& realm)
{
    const QtUtils::Keyring::Result result = keyring().removeWait(keyring_key(realm), keyring_limit);
    if (result.status == QtUtils::Keyring::Status::Ok || result.status == QtUtils::Keyring::Status::NotFound) {
        removal_paid(realm);
        return;
    }
    log_http_auth.fmt_verbose("password for realm [%1%] not removed, keyring: %2%", realm,
                              QtUtils::toUtf8(result.error));
    owe_removal(realm);
}

// Fills the remembered password of a saved record: a clear one of the older
// form moves to the keyring (the saved value is blanked once the keyring
// holds it), else the keyring's. False when none is at hand.
bool remembered_password(const std::string& realm, http_authentication_dialog_data& record)
{
    if (!record.password.empty()) {
        log_http_auth.fmt_verbose("moving saved password for realm [%1%] to the keyring", realm);
        // Blanked only once the keyring holds it: else the next start would
        // have lost it.
        if (keep_password(realm, record.password))
            write_saved(realm, record);
        return true;
    }
    const QtUtils::Keyring::Result result = keyring().readWait(keyring_key(realm), keyring_limit);
    if (result.status != QtUtils::Keyring::Status::Ok) {
        log_http_auth.fmt_verbose("no remembered password for realm [%1%], keyring: %2%", realm,
                                  QtUtils::toUtf8(result.error));
        return false;
    }
    record.password = QtUtils::toUtf8(result.secret);
    return true;
}

// The question; on OK the record holds the answer.
bool ask(http_authentication_dialog_data& record, const std::string& realm)
{
    const QString title = QCoreApplication::translate(tr_context, "HTTP proxy password");
    QString message = QCoreApplication::translate(tr_context, "Please, enter password for HTTP proxy");
    if (!realm.empty())
        message += QStringLiteral(": ") + QtUtils::fromUtf8(realm);
    QString user = QtUtils::fromUtf8(record.user);
    QString password = QtUtils::fromUtf8(record.password);
    bool remember = record.remember;
    if (!QtUtils::askPassword(tr_context, title, message, user, password, &remember, 0))
        return false;
    record.user = QtUtils::toUtf8(user);
    record.password = QtUtils::toUtf8(password);
    record.remember = remember;
    return true;
}

int answer(int show_dialog, std::string realm, setters out)
{
    pay_owed_removals();
    http_authentication_dialog_data record;
    if (!http_authentication_show_dialog(record, show_dialog, realm.c_str(), out.set_user, out.user_destination,
                                         out.set_password, out.password_destination))
        return 1;
    if (!ask(record, realm))
        return 0;
    http_authentication_dialog_ok(record, realm.c_str(), out.set_user, out.user_destination, out.set_password,
                                  out.password_destination);
    return 1;
}

}  // namespace

bool http_authentication_show_dialog(http_authentication_dialog_data& record, int show_dialog, const char* realm,
                                     autotransport_string_setter set_user, void* user_destination,
                                     autotransport_string_setter set_password, void* password_destination)
{
    const std::string key = realm ? realm : "";
    const setters out{set_user, user_destination, set_password, password_destination};
    log_http_auth.fmt_verbose("request in realm [%1%], show_dialog=%2%", key, show_dialog);

    const auto cached = account_cache().find(key);
    if (cached != account_cache().end()) {
        record = cached->second;
        if (show_dialog != 0)
            return true;
        log_http_auth.fmt_verbose("trying cached account [%1%][%2%]", key, record.user);
        out.deliver(record);
        return false;
    }

    record.remember = true;
    http_authentication_dialog_data saved;
    if (!read_saved(key, saved))
        return true;
    record = saved;
    if (!record.remember || !remembered_password(key, record) || show_dialog != 0)
        return true;
    log_http_auth.fmt_verbose("trying saved account [%1%][%2%]", key, record.user);
    out.deliver(record);
    return false;
}

void http_authentication_dialog_ok(const http_authentication_dialog_data& record, const char* realm,
                                   autotransport_string_setter set_user, void* user_destination,
                                   autotransport_string_setter set_password, void* password_destination)
{
    const std::string key = realm ? realm : "";
    log_http_auth.fmt_verbose("saving account [%1%][%2%]", key, record.user);
    account_cache()[key] = record;
    setters{set_user, user_destination, set_password, password_destination}.deliver(record);
    write_saved(key, record);
    // A remembered password the keyring did not take leaves the keyring
    // holding the one it replaces, if any.
    if (!record.remember)
        forget_password(key);
    else if (!keep_password(key, record.password))
        owe_removal(key);
}

namespace QtUtils {

int http_auth_dialog(void*, int show_dialog, const char* realm, autotransport_string_setter set_user,
                     void* user_destination, autotransport_string_setter set_password, void* password_destination)
{
    try {
        const std::string key = realm ? realm : "";
        const setters out{set_user, user_destination, set_password, password_destination};
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            log_http_auth.fmt_verbose("no application object: request in realm [%1%] refused", key);
            return 0;
        }
        // The task never runs inside the executor's call, so waiting for it
        // on its own thread would never end.
        if (QThread::currentThread() == app->thread())
            return answer(show_dialog, key, out);
        // Unbounded like the question it waits for: the executor runs the
        // task or, when it cannot, fails the future, so the wait ends.
        return bruk::pcall(exe_in_thread(app->thread()), &answer, show_dialog, key, out).sync(-1);
    } catch (...) {
        return 0;
    }
}

}  // namespace QtUtils
