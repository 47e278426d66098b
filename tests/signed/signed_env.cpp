/*
 * Runs helper programs for the tests, recording a failed exit in the current test, and makes
 * repeatable sample bytes.
 */
#include "signed_env.h"

#include "support/netbuf_env.h"

#include <gtest/gtest.h>

#include <random>

namespace signed_test {

std::string run_ok(const std::vector<std::string>& argv, const std::string& input)
{
    const test_support::process_result r = test_support::run_process(argv, input);
    if (r.status != 0)
        ADD_FAILURE() << argv[0] << " exited " << r.status << ": " << r.err;
    return r.out;
}

std::string sample_data(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string data;
    data.reserve(size);
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    while (data.size() < size) {
        // About one turn in four adds a random byte, the others a non-empty tail of the sentence.
        // The last tail may overshoot, hence the final resize.
        if (gen() % 4 == 0)
            data.push_back(static_cast<char>(gen() & 0xFF));
        else
            data += text.substr(gen() % text.size());
    }
    data.resize(size);
    return data;
}

}  // namespace signed_test
