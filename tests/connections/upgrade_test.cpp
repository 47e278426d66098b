// The self-upgrade: archives refused before anything is written, the swap
// of the install folder with a roll-back at every step, the restart that
// waits for the old process, and the whole offer against the chat peer -
// installed, declined at either question, or not verified.
#include "hooks.h"
#include "programs.h"
#include "upgrade.h"

#include "model/tovani_upgrade_install.h"
#include "model/tovani_upgrade_program.h"
#include "support/qt_message_capture.h"

#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using connections_test::InstallBench;
using connections_test::SleepingChild;
using connections_test::waitFor;
using KvoTovani::UpgradeStep;
using KvoTovani::UpgradeTarget;

// The pid of 0 serves the tests that only stage; a test that installs passes the child's pid,
// since the restart waits for that process. The executable is named by its path in the install
// folder, so after the swap the same path leads to the new stub.
UpgradeTarget targetOf(const InstallBench& bench, pid_t pid = 0)
{
    return UpgradeTarget{bench.folder(), pid, bench.folder() + QStringLiteral("/kvotovani")};
}

// The parameter is the archive kind that InstallBench::archive() hands to upgrade_zip.py.
class RefusedArchive : public testing::TestWithParam<const char*> {};

TEST_P(RefusedArchive, IsRefusedBeforeAnythingIsWritten)
{
    InstallBench bench;
    const auto before = bench.contents();
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive(GetParam()), targetOf(bench));
    EXPECT_TRUE(staged.staging.isEmpty());
    EXPECT_FALSE(staged.error.isEmpty());
    EXPECT_EQ(bench.contents(), before);
    // archive() has already unlinked its stub and its zip, so whatever is listed here was left by
    // staging.
    EXPECT_EQ(bench.beside(), QStringList());
    // This path lies outside the bench's scratch folder, where neither contents() nor beside()
    // would notice a file, so it is looked for by name.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kvo-upgrade-escape")));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedArchive,
                         testing::Values("absolute", "dot-dot", "outside", "symlink", "device", "huge", "many",
                                         "truncated", "no-executable", "no-marker", "empty"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             // gtest takes only letters, digits and underscores in a test name, so
                             // the dashes go: "dot-dot" runs as "dotdot". Two kinds that differ
                             // only in dashes would clash.
                             std::string name = param.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(UpgradeStaging, UnpacksBesideTheInstallFolderAndSeesTheTestingMark)
{
    InstallBench bench;
    // Both rounds use the same bench, so the first must discard its staging folder or the second
    // would find it beside the install folder.
    for (const bool testing : {false, true}) {
        const KvoTovani::StagedUpgrade staged =
            KvoTovani::stageUpgrade(bench.archive(testing ? "testing" : "good"), targetOf(bench));
        ASSERT_FALSE(staged.staging.isEmpty()) << staged.error.toStdString();
        // A sibling of the install folder normally lies on the same file system, where a folder
        // can be moved by a rename instead of a copy.
        EXPECT_EQ(QFileInfo(staged.staging).absolutePath(), bench.parent());
        EXPECT_EQ(QFileInfo(staged.staging).permissions() & QFile::ReadOther, 0);
        EXPECT_EQ(staged.testing, testing);
        // The archive's own top folder is kept inside the staging folder, so the new program lies
        // one level further down.
        QFile tables(staged.staging + QStringLiteral("/Kvo Tovani/translations/tables.bin"));
        ASSERT_TRUE(tables.open(QIODevice::ReadOnly));
        EXPECT_EQ(tables.readAll(), QByteArray("tables"));
        EXPECT_TRUE(QFileInfo(staged.staging + QStringLiteral("/Kvo Tovani/kvotovani")).isExecutable());
        // A staged folder that is not going to be installed stays until the caller discards it.
        KvoTovani::discardStaged(staged.staging);
        EXPECT_EQ(bench.beside(), QStringList());
    }
}

TEST(UpgradeStaging, AnEntryMarkedAsAPipeIsWrittenAsAPlainFile)
{
    // The zip reader reports such an entry as a regular file; nothing but
    // plain files and folders is ever made.
    InstallBench bench;
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive("fifo"), targetOf(bench));
    ASSERT_FALSE(staged.staging.isEmpty()) << staged.error.toStdString();
    struct stat status {};
    // lstat() reports on the entry itself without following a link or opening it. Opening a real
    // pipe for reading would block, as nothing writes to it.
    ASSERT_EQ(::lstat(QFile::encodeName(staged.staging + QStringLiteral("/Kvo Tovani/fifo")).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    KvoTovani::discardStaged(staged.staging);
}

TEST(UpgradeStaging, WithoutTheMarkerNothingIsUnpacked)
{
    // The bench leaves out kvotovani.install while the archive is the good kind, so the refusal
    // can only come from the install folder.
    InstallBench bench(false);
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive("good"), targetOf(bench));
    EXPECT_TRUE(staged.staging.isEmpty());
    EXPECT_EQ(staged.error, QStringLiteral("Error detecting the Kvo Tovani bundle, upgrade process stopped"));
    EXPECT_EQ(bench.beside(), QStringList());
}

// The parameter is the step that the callback given to installStaged() reports as failed.
class FailedStep : public testing::TestWithParam<UpgradeStep> {};

TEST_P(FailedStep, RollsBack)
{
    InstallBench bench;
    SleepingChild old;
    const auto before = bench.contents();
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive("good", old.pid()), targetOf(bench));
    ASSERT_FALSE(staged.staging.isEmpty()) << staged.error.toStdString();

    // The callback is asked about a step and answers true to make it fail. Only the step under
    // test fails, so the steps before it really happen and have to be undone.
    const QString error = KvoTovani::installStaged(staged.staging, targetOf(bench, old.pid()),
                                                   [](UpgradeStep step) { return step == GetParam(); });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bench.contents(), before);
    // Getting the old files back is not enough: the new program must also be in the staging folder
    // again, so that discardStaged() can clear it away.
    EXPECT_TRUE(QFileInfo(staged.staging + QStringLiteral("/Kvo Tovani/kvotovani")).isFile());
    // Exactly one entry may remain. An old folder still lying aside would show up as a second one.
    EXPECT_EQ(bench.beside(), QStringList{QFileInfo(staged.staging).fileName()});
    // reap() polls with WNOHANG, so false means that the child is still running: a failed upgrade
    // must leave the old program alive.
    EXPECT_FALSE(old.reap());
    KvoTovani::discardStaged(staged.staging);
    EXPECT_EQ(bench.beside(), QStringList());
}

// RemoveOld is not listed because its failure does not fail the upgrade;
// AnOldFolderThatStaysIsOnlyLogged covers it.
INSTANTIATE_TEST_SUITE_P(Steps, FailedStep,
                         testing::Values(UpgradeStep::MoveOldAside, UpgradeStep::MoveNewIn, UpgradeStep::SetPermissions,
                                         UpgradeStep::StartRestart));

// Waits until the stub wrote its marker, reaping the old process meanwhile
// (the restart sees it gone only once it is reaped).
std::string stubReport(const InstallBench& bench, SleepingChild& old)
{
    std::string report;
    waitFor([&] {
        old.reap();
        if (!QFileInfo::exists(QString::fromStdString(bench.marker())))
            return false;
        report = test_support::read_whole(bench.marker());
        // The shell creates the marker when it sets up the redirection, before echo writes to it,
        // so an empty file means that the stub is still at work and the polling goes on.
        return !report.empty();
    });
    // If the wait ran out this is still empty, and the callers' comparison with "gone\n" fails.
    return report;
}

// The stub text must equal the one built in InstallBench::archive() byte for byte, so a change
// there belongs here too, and `pid` must be the one the archive was made with. old-only.txt is
// absent on purpose: the new folder replaces the old one and is not merged into it.
std::map<QString, QByteArray> newContents(const InstallBench& bench, pid_t pid)
{
    const std::string stub = "#!/bin/sh\nif kill -0 " + std::to_string(pid) +
        " 2>/dev/null; then echo alive; else echo gone; fi > '" + bench.marker() + "'\n";
    return {{QStringLiteral("kvotovani"), QByteArray::fromStdString(stub)},
            {QStringLiteral("kvotovani.install"), QByteArray()},
            {QStringLiteral("translations/tables.bin"), QByteArray("tables")}};
}

TEST(UpgradeInstall, TheNewFolderTakesThePlaceAndStartsOnceTheOldProcessIsGone)
{
    InstallBench bench;
    SleepingChild old;
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive("good", old.pid()), targetOf(bench));
    ASSERT_FALSE(staged.staging.isEmpty()) << staged.error.toStdString();
    // An empty string means success; otherwise the result is the error text.
    EXPECT_EQ(KvoTovani::installStaged(staged.staging, targetOf(bench, old.pid())), QString());
    // The test sends the child no signal itself. The restart has to end it, while stubReport()
    // only reaps it, so "gone" shows that the new program started after the old one ended.
    EXPECT_EQ(stubReport(bench, old), "gone\n");
    EXPECT_EQ(bench.contents(), newContents(bench, old.pid()));
    EXPECT_EQ(bench.beside(), QStringList());
}

TEST(UpgradeInstall, AnOldFolderThatStaysIsOnlyLogged)
{
    InstallBench bench;
    SleepingChild old;
    const KvoTovani::StagedUpgrade staged = KvoTovani::stageUpgrade(bench.archive("good", old.pid()), targetOf(bench));
    ASSERT_FALSE(staged.staging.isEmpty()) << staged.error.toStdString();
    // Only the removal of the old folder fails here. The new one is in place by then, so the call
    // still reports success.
    EXPECT_EQ(KvoTovani::installStaged(staged.staging, targetOf(bench, old.pid()),
                                       [](UpgradeStep step) { return step == UpgradeStep::RemoveOld; }),
              QString());
    EXPECT_EQ(stubReport(bench, old), "gone\n");
    EXPECT_EQ(bench.contents(), newContents(bench, old.pid()));
    // This has to be an ASSERT, since first() on an empty list is undefined.
    ASSERT_EQ(bench.beside().size(), 1);
    // The leading dot hides the leftover folder; beside() finds it only because it lists hidden
    // entries too.
    EXPECT_TRUE(bench.beside().first().startsWith(QStringLiteral(".Kvo Tovani old ")));
}

TEST(UpgradeInstall, TheRestartScriptQuotesTheExecutable)
{
    // A single quote cannot be escaped inside single quotes, so the script closes the string, adds
    // \' and opens it again: it's becomes 'it'\''s'.
    EXPECT_EQ(KvoTovani::restartScript(4242, QStringLiteral("/opt/it's here/kvotovani")),
              QStringLiteral("kill 4242 2>/dev/null; while kill -0 4242 2>/dev/null; do sleep 0.1; done; "
                             "exec '/opt/it'\\''s here/kvotovani'"));
    // The pid is above the highest that Linux hands out, so both kills fail and the loop ends at
    // once. In the arguments after -c, "sh" becomes $0, and "a b" and "it's" reach echo through
    // "$@" as two whole words.
    const auto run = test_support::run_process(
        {"/bin/sh", "-c", KvoTovani::restartScript(2147483000, QStringLiteral("/bin/echo")).toStdString() + " \"$@\"",
         "sh", "a b", "it's"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a b it's\n");
}

// The offer against the chat peer, from the download to the restart.
class UpgradeOffer : public testing::Test {
protected:
    // Without `more` the zip is served through --catalogue. Otherwise `more` takes the place of
    // that switch, and each "@" in it becomes the zip's path, which is not known until the archive
    // is written. An ASSERT here leaves only this function, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void start(const std::string& kind, const std::vector<std::string>& more = {})
    {
        const std::string zip =
            connections_test::homeFile("kvotovani-2.zip", bench.archive(kind, old.pid()).toStdString());
        std::vector<std::string> switches{"--account", "me:pw", "--program-key", connections_test::peerFiles().key};
        if (more.empty())
            switches.insert(switches.end(), {"--catalogue", "kvotovani-2.zip=" + zip});
        for (const std::string& word : more)
            switches.push_back(word == "@" ? zip : word);
        peer = connections_test::startChatPeer(switches);
        live = std::make_unique<connections_test::LiveConnection>(peer->port);
        ASSERT_TRUE(waitFor([&] { return live->connection->connected(); })) << peer->output_so_far();
        // Taken last, when the connection is up, so that a later difference can only come from the
        // offer.
        before = bench.contents();
    }

    // Offers the upgrade and waits until the object has gone.
    void offer()
    {
        // Nothing here deletes the object: it has to delete itself when it is done, and the
        // QPointer then turns null.
        QPointer<KvoTovani::UpgradeProgram> upgrade = new KvoTovani::UpgradeProgram(
            *live->registry, live->id, QStringLiteral("kvotovani-2.zip"), targetOf(bench, old.pid()));
        ASSERT_TRUE(waitFor([&] { return upgrade.isNull(); })) << peer->output_so_far();
        // A declined upgrade's folder goes on the pool, without a report.
        waitFor([&] { return bench.beside().isEmpty(); });
    }

    // Members are destroyed in reverse order, so the connection goes before the peer it talks to
    // and before the hooks, and the install folder goes after all that use it.
    InstallBench bench;
    SleepingChild old;
    connections_test::RecordingHooks hooks;
    std::unique_ptr<test_support::peer_process> peer;
    std::unique_ptr<connections_test::LiveConnection> live;
    std::map<QString, QByteArray> before;
};

// These are compared whole with what the hooks recorded, so a change to either question's wording
// has to be made here as well.
const QString upgradeQuestion = QStringLiteral("confirmUpgrade 0 Would you like to upgrade Kvo Tovani?");
const QString testingWarning =
    QStringLiteral("confirmTestingVersion 0 You are installing a testing version of Kvo Tovani, which might "
                   "crash occasionally. Please contact technical support, if you wish to install a stable version.");

TEST_F(UpgradeOffer, ASignedZipReplacesTheFolderAndRestarts)
{
    ASSERT_NO_FATAL_FAILURE(start("good"));
    hooks.acceptUpgrade = true;
    ASSERT_NO_FATAL_FAILURE(offer());
    // The list is compared in full and in order, so a testing warning for a stable archive would
    // fail here too.
    EXPECT_EQ(hooks.calls, QStringList({upgradeQuestion, QStringLiteral("quitForRestart")}));
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-download", {"name=kvotovani-2.zip", "signed=1"}).empty());
    EXPECT_EQ(stubReport(bench, old), "gone\n");
    EXPECT_EQ(bench.contents(), newContents(bench, old.pid()));
    EXPECT_EQ(bench.beside(), QStringList());
}

// The test sets acceptTesting alone and relies on acceptUpgrade being off by default. With
// "testing" accepted, the warning is answered yes, the upgrade question follows, and that one is
// declined.
struct Declined {
    const char* name;
    const char* kind;
    bool acceptTesting;
    QStringList questions;
};

class DeclinedOffer : public UpgradeOffer, public testing::WithParamInterface<Declined> {};

TEST_P(DeclinedOffer, LeavesTheFolderUntouched)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam().kind));
    hooks.acceptTesting = GetParam().acceptTesting;
    // Begins after start(), so the message looked for must come from the offer itself.
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(offer());
    EXPECT_EQ(hooks.calls, GetParam().questions);
    EXPECT_TRUE(debug.contains(QStringLiteral("Error/cancelled applying the update")));
    EXPECT_EQ(bench.contents(), before);
    EXPECT_EQ(bench.beside(), QStringList());
    EXPECT_FALSE(old.reap());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeclinedOffer,
    testing::Values(Declined{"AtTheQuestion", "good", false, {upgradeQuestion}},
                    Declined{"AtTheTestingWarning", "testing", false, {testingWarning}},
                    Declined{"AfterTheTestingWarning", "testing", true, {testingWarning, upgradeQuestion}}),
    [](const testing::TestParamInfo<Declined>& param) { return std::string(param.param.name); });

// Empty `switches` make start() serve the archive in the ordinary way, so that the fault lies in
// the archive alone.
struct Unusable {
    const char* name;
    const char* kind;
    std::vector<std::string> switches;
    const char* logged;
};

class UnusableOffer : public UpgradeOffer, public testing::WithParamInterface<Unusable> {};

TEST_P(UnusableOffer, AsksNothingAndChangesNothing)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(start(GetParam().kind, GetParam().switches));
    // Both answers are yes, so an upgrade that got as far as the questions would go through and
    // show in the calls and the folder.
    hooks.acceptTesting = true;
    hooks.acceptUpgrade = true;
    ASSERT_NO_FATAL_FAILURE(offer());
    EXPECT_EQ(hooks.calls, QStringList());
    EXPECT_TRUE(debug.contains(QString::fromLatin1(GetParam().logged)));
    EXPECT_EQ(bench.contents(), before);
    EXPECT_EQ(bench.beside(), QStringList());
}

// The first two rows fail at the download. The last one uses the kind that RefusedArchive stages
// directly, here fetched from the peer first, and expects the link to be named in the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableOffer,
    testing::Values(Unusable{"NotVerified",
                             "good",
                             {"--program-part", "@", "--program-name", "kvotovani-2.zip", "--program-flip-part", "0"},
                             "Program upgrade download failed"},
                    Unusable{"NotOffered", "good", {"--program-name", "none"}, "Program upgrade download failed"},
                    Unusable{"ALinkInside", "symlink", {}, "link refused"}),
    [](const testing::TestParamInfo<Unusable>& param) { return std::string(param.param.name); });

}  // namespace
