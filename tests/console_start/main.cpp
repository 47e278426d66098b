// The test executable's main. Started as "EXE webBrowser URL ..." (by
// KvoTovani::webBrowser, which starts the running executable again), it
// appends its arguments after the program, one per line and an empty line
// after them, to the file that CONSOLE_START_RECORD names, and ends.
// Otherwise: a fixed environment, a private home, one offscreen application
// for all tests.
#include "support/fixed_environment.h"
#include "support/private_home.h"

#include "core/qtutils_app.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int recordCall(int argc, char** argv)
{
    const char* path = std::getenv("CONSOLE_START_RECORD");
    if (!path)
        return 2;
    FILE* out = std::fopen(path, "a");
    if (!out)
        return 2;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fputs("\n", out);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "webBrowser") == 0)
        return recordCall(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    test_support::fix_environment();
    const test_support::private_home home("console-start-home");

    QApplication app(argc, argv);
    QtUtils::init();
    QCoreApplication::setOrganizationName(QStringLiteral("QUOR"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani"));
    return RUN_ALL_TESTS();
}
