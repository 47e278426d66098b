// Test plumbing for signed packages and LZMA buffers: the runtime start-up,
// a private scratch directory, and runners for the driver and reference tools.
#pragma once

#include "support/run_process.h"
#include "support/scratch_dir.h"

#include <string>
#include <vector>

namespace signed_test {

class scratch : public test_support::scratch_dir {
public:
    scratch() : scratch_dir("signed-test") {}
};

using test_support::read_whole;
using test_support::list_dir;
using test_support::write_whole;

// Runs a program, failing the test with its standard error when it does not
// exit 0; gives its standard output.
std::string run_ok(const std::vector<std::string>& argv, const std::string& input = {});
test_support::process_result run_driver(const std::vector<std::string>& args);

// Deterministic test data: compressible text interleaved with pseudo-random
// bytes from a fixed seed.
std::string sample_data(size_t size, unsigned seed);

}  // namespace signed_test
