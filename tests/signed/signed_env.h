// Test plumbing for signed packages and LZMA buffers: a private scratch
// directory, file helpers, the driver runner, a runner for reference tools
// and deterministic sample data. signed_env.cpp also brings in the buffer
// start-up every test of the area needs.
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
using test_support::run_brukdrv;
using test_support::write_whole;

// Runs a program, failing the test with its standard error when it does not
// exit 0; gives its standard output.
std::string run_ok(const std::vector<std::string>& argv, const std::string& input = {});

// Deterministic test data: compressible text interleaved with pseudo-random
// bytes from a fixed seed.
std::string sample_data(size_t size, unsigned seed);

}  // namespace signed_test
