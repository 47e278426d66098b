// Collects every log line written while an object of it lives, so tests can
// check what was (and was not) logged. One capture at a time per process;
// lines may arrive from any thread. No test framework needed.
#pragma once

#include "base/bruk_errlog.h"

#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class log_capture {
public:
    log_capture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
        bruk::errlog::set_logline_callback(keep);
    }
    ~log_capture() { bruk::errlog::set_logline_callback(nullptr); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }

    bool contains(const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store()
    {
        static std::vector<std::string> s;
        return s;
    }
    static void keep(const char* line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().emplace_back(line);
    }
};

}  // namespace test_support
