// The environment that makes a Qt test run alike whatever the caller's: UTC,
// the C.UTF-8 locale (for the C library too), no preferred-language list,
// and Qt's offscreen platform. Set in main(), so that a run by hand and test
// discovery see what a CTest run sees.
//
// Call first in main(), on the main thread, before any Qt object exists.
// Changes the environment of the whole process; throws nothing.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace test_support {

inline void fix_environment()
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace test_support
