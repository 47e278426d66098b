// A transport sink that keeps the bytes a transport delivers and counts the
// times it reports itself broken. The transport calls it under the global
// lock; the readers take that lock too, so any thread may read. No test
// framework needed, so fuzz targets use it as well.
#pragma once

#include "base/bruk_lock.h"
#include "net/bruk_transport.h"

#include <string>

namespace test_support {

class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override { bytes += data.to_string(); }
    void broken() override { ++broken_count; }
    void queue_empty() override {}

    std::string stream()
    {
        bruk::global_lock guard;
        return bytes;
    }
    int broken_calls()
    {
        bruk::global_lock guard;
        return broken_count;
    }

private:
    std::string bytes;
    int broken_count = 0;
};

}  // namespace test_support
