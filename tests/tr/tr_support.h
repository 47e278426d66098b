// Table sets made by the independent Python encoder (trset_encode.py) from a
// JSON description, as a file on disk and as its bytes.
#pragma once

#include "support/run_process.h"
#include "support/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tr_test {

class encoded_set {
public:
    explicit encoded_set(const std::string& spec)
    {
        char name[] = "/tmp/trset-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        close(fd);
        m_path = name;
        const auto run = test_support::run_process(
            {"/usr/bin/python3", TEST_SOURCE_DIR "/tr/trset_encode.py", m_path}, spec);
        if (run.status != 0)
            throw std::runtime_error("encoder failed: " + run.err);
        m_bytes = test_support::read_whole(m_path);
    }
    ~encoded_set() { std::remove(m_path.c_str()); }
    encoded_set(const encoded_set&) = delete;
    encoded_set& operator=(const encoded_set&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_path;
    std::string m_bytes;
};

}  // namespace tr_test
