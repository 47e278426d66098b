// "PROGRAMS" channel messages from hostile bytes. A message whose command and
// transfer id do not read is refused before the sink hears anything; one
// that reads makes exactly one call, of the kind its command names and for
// its id, or none for a command the channel does not know.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "signed/bruk_launchpkt_client.h"

#include <set>
#include <string>
#include <vector>

namespace {

class recording_sink : public bruk::programsSink {
public:
    std::vector<std::string> kinds;
    std::vector<std::string> ids;

    void error(std::string id, std::string) override { call("error", id); }
    void done(std::string id) override { call("done", id); }
    void start(std::string id, std::string, uint64_t, std::string, uint64_t) override { call("start", id); }
    void data(std::string id, const netbuf&) override { call("data", id); }
    void cancelled(std::string id) override { call("cancelled", id); }

private:
    void call(const char* kind, const std::string& id)
    {
        kinds.emplace_back(kind);
        ids.push_back(id);
    }
};

const std::set<std::string> commands = {"error", "done", "start", "data", "cancelled"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string command;
    std::string id;
    bool head_read = true;
    try {
        std::string packet = bytes;
        xstd::packet_pop(packet, command, id);
    } catch (const bruk::exception&) {
        head_read = false;
    }

    recording_sink sink;
    try {
        bruk::programs::received(netbuf::from_string(bytes), &sink);
    } catch (const bruk::exception&) {
        fuzz::expect(sink.kinds.empty(), "a refused message reached the sink");
        fuzz::expect(!head_read || commands.count(command) != 0, "a message of another command was refused");
        return 0;
    }
    fuzz::expect(head_read, "a message without command and id was taken");
    if (commands.count(command) == 0) {
        fuzz::expect(sink.kinds.empty(), "a message of another command reached the sink");
        return 0;
    }
    fuzz::expect(sink.kinds == std::vector<std::string>{command}, "a message did not make exactly its one call");
    fuzz::expect(sink.ids == std::vector<std::string>{id}, "the call names another transfer");
    return 0;
}
