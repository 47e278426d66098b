// The test executable's main: a fixed environment (offscreen platform, UTC,
// one locale, no preferred-language list), a private home with its own XDG
// folders, the runtime started as the application starts it, then one Qt
// application for all tests of the process.
#include "support/fixed_environment.h"
#include "support/private_home.h"

#include "core/qtutils_app.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start the executable afresh, so the child has its own
    // translator and application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    test_support::fix_environment();

    const test_support::private_home home("qtutils-home");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = home.path() + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }

    QApplication app(argc, argv);
    QtUtils::init();
    return RUN_ALL_TESTS();
}
