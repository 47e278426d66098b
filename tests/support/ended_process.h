// The id of a process that has ended and been reaped: what a lock or a file
// left by a run that ended names.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

inline pid_t ended_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace test_support
