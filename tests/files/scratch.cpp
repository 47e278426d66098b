/*
 * Swaps HOME for the life of an object, polls for a file that another process creates, and runs
 * the driver with extra environment entries.
 */
#include "scratch.h"

#include "support/runtime_env.h"

#include "base/bruk_fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace files_test {

home_at::home_at(const std::string& dir)
{
    const char* old = std::getenv("HOME");
    // Remembers whether HOME was set at all, since an empty HOME and an unset one are restored
    // differently.
    m_had = old != nullptr;
    m_old = old ? old : "";
    setenv("HOME", dir.c_str(), 1);
}

home_at::~home_at()
{
    if (m_had)
        setenv("HOME", m_old.c_str(), 1);
    else
        unsetenv("HOME");
}

bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (bruk::file_exists(path))
            return true;
        usleep(10000);
    }
    return false;
}

test_support::process_result run_driver(const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& env)
{
    // env takes the leading NAME=value words as settings and runs the first other word, so the
    // entries must precede the driver's path.
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.emplace_back(BRUKDRV_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_process(argv, input);
}

}  // namespace files_test
