// The installation check at start-up: "address.txt" in the working folder,
// the key of the installation, the configured servers, and when the settings
// dialog opens with a new connection.
#include "gui_fixture.h"

#include "app/tovani_settings.h"
#include "app/tovani_settings_new_connection.h"

#include "support/qt_message_capture.h"
#include "support/scratch_dir.h"

#include "base/bruk_fs.h"

#include <QtWidgets/QLineEdit>

#include <optional>

namespace gui_test {
namespace {

struct SetupCase {
    const char* name;
    // A missing file and an empty one differ: both store no key and can ask for a connection, but
    // only the missing one logs the warning.
    std::optional<std::string> address;  // the file's content; none: no file
    std::vector<const char*> servers;    // configured connections
    // Runs the check once beforehand, so that the run under test finds its key already stored.
    bool sameKeyAsLastTime;
    // Expected: null when no dialog opens, else the new connection's server.
    const char* dialogServer;
    bool keyStored;
};

// The same address and server give different results depending on the key: "chat.example" with
// only "other.example" configured asks when the key is new and stays quiet when it is known.
// Addresses are compared without surrounding blanks, so "chat.example\n" matches " chat.example ".
const SetupCase setupCases[] = {
    {"NoFileNoConnectionAsksForOne", std::nullopt, {}, false, "", false},
    {"NoFileWithAConnectionOpensNothing", std::nullopt, {"chat.example"}, false, nullptr, false},
    {"EmptyFileNoConnectionAsksForOne", "", {}, false, "", false},
    {"NewKeyForAConfiguredServerOpensNothing", "chat.example", {"other.example", "chat.example"}, false, nullptr,
     true},
    {"LineEndAndBlanksDoNotMakeAnotherServer", "chat.example\n", {" chat.example "}, false, nullptr, true},
    {"NewKeyForAnotherServerAsksForIt", "chat.example", {"other.example"}, false, "chat.example", true},
    {"SameKeyWithConnectionsOpensNothing", "chat.example", {"other.example"}, true, nullptr, true},
    {"SameKeyWithoutConnectionsAsksForTheAddress", "chat.example", {}, true, "chat.example", true},
};

// The "New connection" dialogs open now; they have no parent.
QList<KvoTovani::NewConnection*> newConnectionDialogs()
{
    QList<KvoTovani::NewConnection*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden dialogs are included, because the cleanup has to delete those as well.
        if (auto* dialog = qobject_cast<KvoTovani::NewConnection*>(widget))
            found << dialog;
    }
    return found;
}

// Runs each case in a scratch working folder, as address.txt is looked up there. The working
// folder belongs to the whole process, so it has to be restored for the tests that follow.
class InstallationCheck : public GuiTest, public ::testing::WithParamInterface<SetupCase> {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        oldDir = bruk::get_current_dir();
        bruk::change_current_dir(folder.path());
    }
    void TearDown() override
    {
        // Without a parent these dialogs are not deleted along with the window and would be
        // counted in the next case.
        for (auto* dialog : newConnectionDialogs())
            delete dialog;
        // Leaves the scratch folder before the member that owns it is destroyed, which happens
        // after TearDown().
        bruk::change_current_dir(oldDir);
        GuiTest::TearDown();
    }

    test_support::scratch_dir folder{"install"};
    std::string oldDir;
};

TEST_P(InstallationCheck, OpensTheSettingsOnlyWhenNeeded)
{
    const SetupCase& c = GetParam();
    if (c.address)
        test_support::write_whole(folder / "address.txt", *c.address);
    for (const char* server : c.servers)
        addConnection(QString::fromLatin1(server));
    makeWindow();
    if (c.sameKeyAsLastTime) {
        // The check of the start before, with every connection already there.
        window->initialSetup();
        // Clears what the preparing run opened, so that the counts below belong to the second run
        // alone.
        for (auto* dialog : window->findChildren<KvoTovani::Settings*>())
            delete dialog;
        for (auto* dialog : newConnectionDialogs())
            delete dialog;
    }
    // Read after the preparing run, so it is the value that the run under test starts from.
    const QString keyBefore = KvoTovani::settingsStore()->value(QStringLiteral("initialSetupAlready")).toString();

    // Starts only now, so a warning from the preparing run is not captured.
    const test_support::QtMessageCapture capture;
    window->initialSetup();
    settle();

    const QList<KvoTovani::Settings*> dialogs = window->findChildren<KvoTovani::Settings*>();
    // Null means that no dialog may open; an empty string means that one opens with an empty
    // server field.
    if (!c.dialogServer) {
        EXPECT_TRUE(dialogs.isEmpty());
    } else {
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs.first()->isVisible());
        const QList<KvoTovani::NewConnection*> asked = newConnectionDialogs();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first()->isVisible());
        EXPECT_EQ(asked.first()->findChild<QLineEdit*>(QStringLiteral("server"))->text(),
                  QString::fromLatin1(c.dialogServer));
    }
    const QString key = KvoTovani::settingsStore()->value(QStringLiteral("initialSetupAlready")).toString();
    if (c.keyStored) {
        // The key holds the file's content as it is, line end included, although the comparison
        // with the servers ignores it.
        EXPECT_TRUE(key.startsWith(QStringLiteral("address[%1] exe[mtime=").arg(QString::fromStdString(*c.address))))
            << key.toStdString();
        // The executable's size ends the key; the modification time before it is left unchecked.
        EXPECT_TRUE(key.endsWith(QStringLiteral("|size=%1]").arg(bruk::filesize(bruk::get_exe_path()))))
            << key.toStdString();
    } else {
        EXPECT_EQ(key, keyBefore);
    }
    EXPECT_EQ(capture.contains(QStringLiteral("Could not read address.txt, installation not done properly?")),
              !c.address.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, InstallationCheck, ::testing::ValuesIn(setupCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace gui_test
