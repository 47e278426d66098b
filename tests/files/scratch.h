// Test plumbing: the runtime start-up, a private scratch directory that also
// serves as $HOME, and a way to run the driver with extra environment entries.
#pragma once

#include "support/run_process.h"
#include "support/scratch_dir.h"
#include "support/text_lines.h"

#include <string>
#include <vector>

namespace files_test {

class scratch : public test_support::scratch_dir {
public:
    scratch() : scratch_dir("files-test") {}
};

// Points HOME at a directory for the life of the object, then restores it.
class home_at {
public:
    explicit home_at(const std::string& dir);
    ~home_at();
    home_at(const home_at&) = delete;
    home_at& operator=(const home_at&) = delete;

private:
    bool m_had;
    std::string m_old;
};

// Runs the driver with `input` on standard input; `env` entries ("NAME=value")
// are added to the environment.
test_support::process_result run_driver(const std::vector<std::string>& args, const std::string& input = {},
                      const std::vector<std::string>& env = {});

using test_support::read_whole;
using test_support::write_whole;
using test_support::lines_of;
// Waits up to ten seconds for the file to appear.
bool wait_for_file(const std::string& path);

}  // namespace files_test
