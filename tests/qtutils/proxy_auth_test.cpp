// Proxy credentials: where an answer comes from, what is stored, the question
// as the user sees it, and a remembered account across process starts with
// and without a keyring.
#include "base/xstd-text-hex.h"
#include "core/qtutils_password_prompt.h"
#include "core/qtutils_proxy_auth.h"
#include "core/qtutils_settings_gate.h"
#include "qt_wait.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"
#include "widgets/qtutils_password.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

void setter(void* destination, const char* value)
{
    *static_cast<std::string*>(destination) = value;
}

QSettings savedAccounts()
{
    return QSettings("Kvomar", "AutoTransport HTTP proxy passwords");
}

QString settingsKey(const std::string& realm)
{
    return QString::fromStdString(xstd::hexcode(realm));
}

struct question {
    QString title;
    QString message;
    QString user;
    QString password;
    bool remember = false;
};

struct answer {
    bool ok = false;
    QString user;
    QString password;
    bool remember = false;
};

struct delivered {
    int result = -1;
    std::string user;
    std::string password;
};

class ProxyAuth : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No session bus: these run without a keyring.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        QtUtils::setPasswordPrompt([this](const char*, const QString& title, const QString& message, QString& user,
                                          QString& password, bool* remember, int options) {
            EXPECT_EQ(options, 0);
            EXPECT_NE(remember, nullptr);
            asked = question{title, message, user, password, *remember};
            if (!reply.ok)
                return false;
            user = reply.user;
            password = reply.password;
            *remember = reply.remember;
            return true;
        });
    }

    void TearDown() override { QtUtils::setPasswordPrompt({}); }

    // One request from a thread of its own, as the transport makes it; the
    // GUI thread runs its loop meanwhile.
    delivered request(const std::string& realm, int show_dialog)
    {
        asked.reset();
        delivered out;
        std::atomic<bool> done = false;
        std::thread transport([&] {
            out.result = QtUtils::http_auth_dialog(nullptr, show_dialog, realm.c_str(), &setter, &out.user, &setter,
                                                   &out.password);
            done = true;
        });
        EXPECT_TRUE(qt_test::waitUntil([&] { return done.load(); }));
        transport.join();
        return out;
    }

    std::optional<question> asked;
    answer reply;
};

TEST_F(ProxyAuth, WhereTheAnswerComesFrom)
{
    enum class known { nothing, cached, saved };
    struct source_case {
        const char* realm;
        known source;
        const char* saved_hex;  // for known::saved
        int show_dialog;
        bool asks;
        question prefill;  // user, password and remember the question shows
    };
    const source_case cases[] = {
        {"nothing known", known::nothing, "", 0, true, {"", "", "", "", true}},
        {"cached", known::cached, "", 0, false, {}},
        {"cached, transport asks", known::cached, "", 1, true, {"", "", "bob", "pw", true}},
        // The older saved form with its clear password.
        {"saved with password", known::saved, "54626f62030170770201", 0, false, {}},
        {"saved with password, transport asks",
         known::saved,
         "54626f62030170770201",
         1,
         true,
         {"", "", "bob", "pw", true}},
        {"saved without remember", known::saved, "46626f62030100", 0, true, {"", "", "bob", "", false}},
        // Remembered, but no keyring holds the password.
        {"saved, password not at hand", known::saved, "54626f62030100", 0, true, {"", "", "bob", "", true}},
        {"damaged value", known::saved, "54626f620301707702", 0, true, {"", "", "", "", true}},
        {"bytes after the record", known::saved, "0054626f62030170770201", 0, true, {"", "", "", "", true}},
        {"not hex", known::saved, "zz", 0, true, {"", "", "", "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.realm);
        if (c.source == known::cached) {
            reply = {true, "bob", "pw", true};
            ASSERT_EQ(request(c.realm, 0).result, 1);
        }
        if (c.source == known::saved)
            savedAccounts().setValue(settingsKey(c.realm), c.saved_hex);

        reply = {true, "carol", "typed", true};
        const delivered got = request(c.realm, c.show_dialog);
        EXPECT_EQ(got.result, 1);
        ASSERT_EQ(asked.has_value(), c.asks);
        if (c.asks) {
            EXPECT_EQ(asked->user, c.prefill.user);
            EXPECT_EQ(asked->password, c.prefill.password);
            EXPECT_EQ(asked->remember, c.prefill.remember);
            EXPECT_EQ(got.user, "carol");
            EXPECT_EQ(got.password, "typed");
        } else {
            EXPECT_EQ(got.user, "bob");
            EXPECT_EQ(got.password, "pw");
        }
    }
}

TEST_F(ProxyAuth, SavedValueNeverHoldsThePassword)
{
    reply = {true, "bob", "pw", true};
    ASSERT_EQ(request("keep", 0).result, 1);
    EXPECT_EQ(savedAccounts().value(settingsKey("keep")).toString(), "54626f62030100");

    reply = {true, "bob", "pw", false};
    ASSERT_EQ(request("keep", 1).result, 1);
    EXPECT_EQ(savedAccounts().value(settingsKey("keep")).toString(), "46626f62030100");

    // An older clear password is used; without a keyring to take it, it
    // stays where it is, so the next start still has it.
    savedAccounts().setValue(settingsKey("older"), "54626f62030170770201");
    const delivered got = request("older", 0);
    EXPECT_FALSE(asked.has_value());
    EXPECT_EQ(got.password, "pw");
    EXPECT_EQ(savedAccounts().value(settingsKey("older")).toString(), "54626f62030170770201");
}

TEST_F(ProxyAuth, APasswordTheKeyringMayStillHoldIsOwedItsRemoval)
{
    savedAccounts().remove("keyringRemovals");
    // Not remembered, and remembered without a keyring to take it: either
    // way the keyring may keep an earlier one.
    for (const bool remember : {false, true}) {
        reply = {true, "bob", "pw", remember};
        ASSERT_EQ(request(remember ? "kept" : "forgotten", 1).result, 1);
    }
    EXPECT_EQ(savedAccounts().value("keyringRemovals").toStringList(), QStringList({"proxy:forgotten", "proxy:kept"}));
}

TEST_F(ProxyAuth, AHeldSettingsFileTakesNoAccount)
{
    savedAccounts().remove(settingsKey("held"));
    QtUtils::setSettingsFileHeld(true);
    reply = {true, "bob", "pw", true};
    const delivered got = request("held", 0);
    QtUtils::setSettingsFileHeld(false);
    EXPECT_EQ(got.result, 1);
    EXPECT_FALSE(savedAccounts().contains(settingsKey("held")));
}

TEST_F(ProxyAuth, CancelGivesZeroAndStoresNothing)
{
    reply = {};
    const delivered got = request("cancelled", 0);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.user, "");
    EXPECT_FALSE(savedAccounts().contains(settingsKey("cancelled")));
    // Nothing cached either: the next request asks again.
    request("cancelled", 0);
    EXPECT_TRUE(asked.has_value());
}

TEST_F(ProxyAuth, WithoutAQuestionInstalledTheRequestIsCancelled)
{
    QtUtils::setPasswordPrompt({});
    EXPECT_EQ(request("no dialog", 0).result, 0);
}

TEST_F(ProxyAuth, TheQuestionNamesTheRealm)
{
    reply = {};
    request("corp proxy", 0);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->title, "HTTP proxy password");
    EXPECT_EQ(asked->message, "Please, enter password for HTTP proxy: corp proxy");
    request("", 0);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->message, "Please, enter password for HTTP proxy");
}

TEST_F(ProxyAuth, RealmMarkupShowsLiterally)
{
    QtUtils::setPasswordPrompt(&QtUtils::enterPassword);
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    // Polls, since the dialog opens inside a task that runs later.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<qt_utils_pwd_private::enter_password*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (const auto* description = dialog->findChild<QLabel*>("description")) {
            shown = description->text();
            format = description->textFormat();
        }
        dialog->reject();
    });
    poll.start(10);
    EXPECT_EQ(request("<b>corp</b> &amp;", 0).result, 0);
    EXPECT_EQ(shown, "Please, enter password for HTTP proxy: <b>corp</b> &amp;");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(ProxyAuth, CallerBlocksWhileTheGuiStaysLive)
{
    std::atomic<bool> answered = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QtUtils::setPasswordPrompt(
        [&](const char*, const QString&, const QString&, QString& user, QString& password, bool*, int) {
            EXPECT_TRUE(qt_test::waitUntil([&] { return ticks >= 5; }));
            user = "bob";
            password = "pw";
            answered = true;
            return true;
        });
    delivered out;
    std::atomic<bool> done = false;
    std::thread transport([&] {
        out.result = QtUtils::http_auth_dialog(nullptr, 0, "live", &setter, &out.user, &setter, &out.password);
        EXPECT_TRUE(answered.load());
        done = true;
    });
    EXPECT_TRUE(qt_test::waitUntil([&] { return done.load(); }));
    transport.join();
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.user, "bob");
}

// The probe's D-Bus threads (glib's, Qt's) meet behind locks the thread
// checker cannot see; in such a build the probe, harness like the X server
// probes, keeps those reports to itself. The request's own threads are
// checked in-process above.
const char* const probeQuiet = "TSAN_OPTIONS=report_bugs=0";

// Two process starts against one settings folder, a fresh one for each case:
// the first answers the question with remember on, the second must not need
// it when a keyring keeps the password, and must ask with the user name
// filled in when none does.
TEST(ProxyAcrossStarts, RememberedAccountWithAKeyring)
{
    const std::string script =
        "printf probe | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3\n"
        "PROBE_ANSWER=bob:secret \"$0\" proxy corp && \"$0\" proxy corp";
    const test_support::scratch_dir home("proxy-home");
    const auto run = test_support::run_process({"/usr/bin/env", probeQuiet, "HOME=" + home.path(),
                                                "XDG_CONFIG_HOME=" + home.path() + "/.config", "dbus-run-session",
                                                "--", "sh", "-c", script, WINDOWS_PROBE});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "asked user=[]\nresult=1 user=[bob] password=[secret]\n"
              "result=1 user=[bob] password=[secret]\n");
}

TEST(ProxyAcrossStarts, WithoutAKeyringTheQuestionComesBackFilledIn)
{
    const std::string script = "PROBE_ANSWER=bob:secret \"$0\" proxy corp && \"$0\" proxy corp";
    const test_support::scratch_dir home("proxy-home");
    const auto run = test_support::run_process({"/usr/bin/env", probeQuiet, "HOME=" + home.path(),
                                                "XDG_CONFIG_HOME=" + home.path() + "/.config",
                                                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "sh", "-c", script,
                                                WINDOWS_PROBE});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "asked user=[]\nresult=1 user=[bob] password=[secret]\n"
              "asked user=[bob]\nresult=0 user=[] password=[]\n");
}

}  // namespace
