// A damaged settings file that no copy could be kept of (too little room
// left beside it) stays byte for byte as it is whoever would write it: the
// registry, the login's protocol keys, a window's size, the language, the
// phone numbers; the notice says that nothing is saved.
#include "connections/hooks.h"
#include "connections/seam.h"

#include "app/tovani_event_manager.h"
#include "app/tovani_main.h"
#include "core/qtutils_settings_gate.h"
#include "core/qtutils_translations.h"
#include "model/tovani_connection.h"
#include "model/tovani_connections.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"
#include "widgets/qtutils_persistent.h"

#include "support/scratch_dir.h"
#include "support/tiny_disk.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QMainWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace gui_test {
namespace {

using connections_test::settle;

// Feeds one batch of lines to the registry as the connection's payload.
void feed(KvoTovani::Connections& registry, int id, const QStringList& lines)
{
    QByteArray payload;
    for (const QString& line : lines)
        payload += KvoTovani::encodeLine(line);
    payload.chop(2);
    KvoTovani::Connections* r = &registry;
    KvoTovani::processPayload(
        payload, [r, id] { return r->connection(id) && r->connection_state(id); },
        [r, id](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
            return r->handle_protocol(id, r->connection(id), r->connection_state(id), command, cursor, end);
        });
}

struct Writer {
    const char* name;
    std::function<void(KvoTovani::Connections& registry, int id)> write;
};

const Writer writers[] = {
    {"ConnectionList", [](KvoTovani::Connections& registry, int) { registry.saveSettings(); }},
    {"LoginProtocolKeys",
     [](KvoTovani::Connections& registry, int id) {
         feed(registry, id, {"!clear", "me", "unused", "11", "3"});
     }},
    {"WindowResize",
     [](KvoTovani::Connections&, int) {
         QMainWindow window;
         window.setObjectName(QStringLiteral("heldWindow"));
         QtUtils::persistentState(&window);
         window.show();
         window.resize(640, 480);
         settle();
         window.close();
         settle();
     }},
    {"Language", [](KvoTovani::Connections&, int) { KvoTovani::setLanguage(QStringLiteral("de")); }},
    {"PasswordDialog",
     [](KvoTovani::Connections& registry, int id) {
         registry.connection(id)->password = QStringLiteral("typed");
         registry.saveUsernameAndPassword(id);
         settle();
     }},
    {"EventSettings", [](KvoTovani::Connections&, int) { KvoTovani::events()->saveSettings(); }},
};

class HeldSettings : public testing::TestWithParam<Writer> {
protected:
    void TearDown() override
    {
        QtUtils::setSettingsFileHeld(false);
        QtUtils::TrEngineTranslator::setLanguage("");
    }
};

TEST_P(HeldSettings, StayByteIdenticalWhoeverWrites)
{
    const QString path = KvoTovani::settingsStore()->fileName();
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    test_support::tiny_disk disk(folder.toStdString(), 64);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk here";
    disk.make_room();
    // 40 KiB of lines no reader takes, and 20 KiB of room: too little for a
    // copy, enough for the few lines a rewrite would leave.
    std::string damaged = "[General]\nstatus=offline\n";
    while (damaged.size() < 40 * 1024)
        damaged += "a line of the file that is not a setting\n";
    test_support::write_whole(path.toStdString(), damaged);
    disk.leave_room(20);

    connections_test::RecordingHooks hooks;
    auto registry = connections_test::makeRegistry();
    const connections_test::SeamConnection seam(*registry, 1);
    seam.state->logged_in = true;
    seam.state->my_id = QStringLiteral("me");
    GetParam().write(*registry, seam.id);
    registry.reset();
    settle();

    EXPECT_EQ(test_support::read_whole(path.toStdString()), damaged);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({".filler", "Kvo Tovani.conf"}));
    const QStringList notices = hooks.calls.filter(QRegularExpression(QStringLiteral("^storageNotice ")));
    ASSERT_EQ(notices.size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("no copy of it could be kept"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("window sizes, the language"))) << notices[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldSettings, testing::ValuesIn(writers),
                         [](const testing::TestParamInfo<Writer>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace gui_test
