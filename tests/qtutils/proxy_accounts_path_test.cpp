// The proxy accounts' file as the console runs: a FIFO or a link to a device
// put at its path is neither waited on nor written through; the request is
// asked and answered, the writers are held, and the trouble is told once.
#include "core/qtutils_guarded_settings.h"
#include "core/qtutils_password_prompt.h"
#include "core/qtutils_proxy_auth.h"
#include "core/qtutils_settings_gate.h"
#include "qt_wait.h"
#include "support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void setter(void* destination, const char* value)
{
    *static_cast<std::string*>(destination) = value;
}

QString accountsPath()
{
    return QtUtils::userSettingsPath(QStringLiteral("Kvomar"), QStringLiteral("AutoTransport HTTP proxy passwords"));
}

struct Node {
    const char* name;
    bool device;  // a link to a copy of /dev/zero; else a FIFO in the file's place
};

class ProxyAccountsPath : public testing::TestWithParam<Node> {
protected:
    void SetUp() override
    {
        // No session bus: these run without a keyring.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(accountsPath()).absolutePath()));
        QtUtils::setPasswordPrompt(
            [](const char*, const QString&, const QString&, QString& user, QString& password, bool* remember, int) {
                user = QStringLiteral("bob");
                password = QStringLiteral("pw");
                *remember = true;
                return true;
            });
        QtUtils::setSettingsTroubleHook([this](const QtUtils::SettingsTrouble& trouble) { told.push_back(trouble); });
    }
    void TearDown() override
    {
        QtUtils::setPasswordPrompt({});
        QtUtils::setSettingsTroubleHook({});
        ::unlink(QFile::encodeName(accountsPath()).constData());
        QtUtils::keepSettingsReadersAway(false);
        QtUtils::setSettingsFileHeld(false);
    }

    test_support::scratch_dir nodes{"proxy-nodes"};
    std::vector<QtUtils::SettingsTrouble> told;
};

TEST_P(ProxyAccountsPath, IsNeitherWaitedOnNorWrittenThrough)
{
    const QByteArray path = QFile::encodeName(accountsPath());
    const std::string node = nodes / "node";
    if (GetParam().device) {
        if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            GTEST_SKIP() << "making a device node needs root (" << std::strerror(errno) << ")";
        ASSERT_EQ(::symlink(node.c_str(), path.constData()), 0);
    } else {
        ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    }
    const QByteArray nodePath = GetParam().device ? QByteArray::fromStdString(node) : path;
    struct stat before {};
    ASSERT_EQ(::lstat(nodePath.constData(), &before), 0);

    // A reader that opens the FIFO would wait for ever: a writer that comes
    // along ends its wait, and tells.
    std::atomic<bool> done = false;
    std::atomic<bool> opened = false;
    std::thread watch([&] {
        while (!done && !GetParam().device) {
            const int fd = ::open(nodePath.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            ::usleep(20000);
        }
    });
    std::string user;
    std::string password;
    std::atomic<int> result = -1;
    std::thread transport(
        [&] { result = QtUtils::http_auth_dialog(nullptr, 0, "realm", &setter, &user, &setter, &password); });
    EXPECT_TRUE(qt_test::waitUntil([&] { return result.load() != -1; }));
    transport.join();
    done = true;
    watch.join();

    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(user, "bob");
    EXPECT_FALSE(opened) << "something opened the FIFO to read it";
    EXPECT_TRUE(QtUtils::settingsFileHeld());
    struct stat after {};
    ASSERT_EQ(::lstat(nodePath.constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, accountsPath());
    EXPECT_FALSE(told[0].refusal.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Nodes, ProxyAccountsPath, testing::Values(Node{"Fifo", false}, Node{"LinkToADevice", true}),
                         [](const testing::TestParamInfo<Node>& row) { return std::string(row.param.name); });

}  // namespace
