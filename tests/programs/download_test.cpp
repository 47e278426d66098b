// A program download end to end against the Python peer over loopback,
// through the transport's function interface as the application uses it: the
// request with the signed format and the cached parts' MD5s on the main
// channel, the transfer on the "PROGRAMS" channel decoded message by message,
// then the package checked with the grid's signing key and the cache updated.
// The signing key is made by openssl at test time; the peer signs the raw
// SHA-512 digest with `openssl pkeyutl -sign`.
#include "base/bruk_hash.h"
#include "base/bruk_lock.h"
#include "base/xstd-text-hex.h"
#include "mux/mux_fixture.h"
#include "support/peer_process.h"
#include "net/net_support.h"
#include "signed/bruk_launchpkt_client.h"
#include "signed/bruk_signed_parts.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"
#include "transport/bruk_autotransport_c.h"
#include "transport/bruk_connection_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using test_support::peer_process;
using test_support::list_dir;
using test_support::read_whole;
using test_support::scratch_dir;
using test_support::write_whole;

// What the application's receiver saw; a run of "data" calls is one entry.
class recording_download : public bruk::programsSink {
public:
    void error(std::string id, std::string message) override { record(id, "error " + message); }
    void done(std::string id) override { record(id, "done"); }
    void start(std::string id, std::string name, uint64_t size, std::string, uint64_t) override
    {
        record(id, "start");
        program_name = name;
        announced_size = size;
    }
    void data(std::string id, const netbuf& bytes) override
    {
        if (calls.empty() || calls.back() != "data")
            record(id, "data");
        received.append(bytes);
    }
    void cancelled(std::string id) override { record(id, "cancelled"); }

    bool ended() const { return !calls.empty() && calls.back() != "start" && calls.back() != "data"; }

    std::vector<std::string> calls;
    std::set<std::string> ids;
    std::string program_name;
    uint64_t announced_size = 0;
    netbuf received;

private:
    void record(const std::string& id, const std::string& call)
    {
        ids.insert(id);
        calls.push_back(call);
    }
};

// One connection through the transport's function interface, as the
// application makes it; each frame on the "PROGRAMS" channel is one message
// for bruk::programs::received. The data callback runs under the global lock.
class application {
public:
    explicit application(uint16_t port) : handle(autotransport_new())
    {
        autotransport_set_target(handle, ("127.0.0.1:" + std::to_string(port)).c_str());
        autotransport_set_force_transport(handle, "direct");
        connected = autotransport_connect(handle, 5, this, &on_data, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
    }
    ~application()
    {
        autotransport_disconnect(handle);
        autotransport_delete(handle);
    }
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    int64_t open_programs(bool tls)
    {
        const bruk::global_lock guard;
        programs_channel = tls ? autotransport_open_channel_ssl(handle, bruk::programs::proto().c_str())
                               : autotransport_open_channel(handle, bruk::programs::proto().c_str());
        return programs_channel;
    }
    recording_download download_so_far()
    {
        const bruk::global_lock guard;
        return download;
    }

    autotransport* const handle;
    bool connected = false;

private:
    static void on_data(void* user, int64_t channel, void* buffer)
    {
        auto* self = static_cast<application*>(user);
        if (channel != self->programs_channel)
            return;
        try {
            bruk::programs::received(netbuf(buffer, true), &self->download);
        } catch (const bruk::exception& e) {
            self->download.calls.push_back("malformed " + e.description());
        }
    }

    int64_t programs_channel = -1;
    recording_download download;
};

std::string sample(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(gen() % 7 == 0 ? gen() & 0xFF : 'a' + gen() % 4);
    return data;
}

// The first part sits in the client's cache before the download; the last
// is sent marked not to be cached.
const std::vector<std::string>& parts()
{
    static const std::vector<std::string> all{sample(70000, 1), sample(30000, 2), sample(5000, 3)};
    return all;
}

std::string cache_name(int part)
{
    return "file_cache_v2_" + xstd::hexcode(bruk::get_md5(parts()[static_cast<size_t>(part)]));
}

// The server's files: its TLS certificate, the signing key and the parts.
class server_files {
public:
    server_files() : certificate(mux_test::make_certificate("programs-peer"))
    {
        const test_support::process_result made = test_support::run_process(
            {"/usr/bin/openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
             signing_key()});
        if (made.status != 0)
            throw std::runtime_error("openssl genpkey: " + made.err);
        for (size_t i = 0; i < parts().size(); ++i)
            write_whole(part_path(static_cast<int>(i)), parts()[i]);
    }

    std::string signing_key() const { return dir / "signer.pem"; }
    std::string part_path(int part) const { return dir / ("part" + std::to_string(part)); }

    scratch_dir dir{"programs-server"};
    mux_test::certificate certificate;
};

const server_files& server()
{
    static const server_files files;
    return files;
}

struct download_case {
    const char* name;
    std::vector<std::string> switches;  // the peer's, besides the parts and the key
    bool programs_tls;
    bool cached_part_damaged;
    std::vector<std::string> calls;
    int save_result;  // -1: the transfer brings nothing to save
    std::vector<int> cache_after;
};

const download_case download_cases[] = {
    {"cached_and_new_parts", {}, true, false, {"start", "data", "done"}, 0, {0, 1}},
    {"cached_and_new_parts_in_clear", {}, false, false, {"start", "data", "done"}, 0, {0, 1}},
    {"tampered_part", {"--program-flip-part", "1"}, true, false, {"start", "data", "done"}, 2, {0}},
    // A cached part that no longer matches its name goes, so that the next
    // request asks for it anew.
    {"damaged_cached_part", {}, true, true, {"start", "data", "done"}, 1, {}},
    {"server_error", {"--program-end", "error", "--program-error-text", "no such program"}, true, false,
     {"error no such program"}, -1, {0}},
    {"cancelled", {"--program-end", "cancelled"}, true, false, {"start", "data", "cancelled"}, -1, {0}},
};

class ProgramDownload : public ::testing::TestWithParam<download_case> {};

TEST_P(ProgramDownload, LeavesTheExpectedCache)
{
    const download_case& c = GetParam();
    scratch_dir client("programs-client");
    const std::string cache = client / "cache";
    bruk::create_directory(cache);
    std::string cached = parts()[0];
    if (c.cached_part_damaged)
        cached[cached.size() / 3] ^= 0x10;
    write_whole(cache + "/" + cache_name(0), cached);

    std::vector<std::string> switches{"--program-part", server().part_path(0), "--program-part", server().part_path(1),
                                      "--program-part", "nocache:" + server().part_path(2), "--program-key",
                                      server().signing_key(), "--program-name", "tool.bin", "--program-piece-size",
                                      "20000"};
    switches.insert(switches.end(), c.switches.begin(), c.switches.end());
    peer_process peer(test_support::peer_script("muxv2_peer.py"), server().certificate.cert_path,
                      server().certificate.key_path, "Programs Grid", switches);
    application app(peer.port);
    ASSERT_TRUE(app.connected);

    const int64_t main_channel = autotransport_open_channel_ssl(app.handle, "chat");
    const int64_t programs_channel = app.open_programs(c.programs_tls);
    std::map<std::string, std::string> params{{"name", "tool"}, {"my_md5", "stale"}};
    bruk::construct_signed_parts::set_signed_format_query(params);
    std::set<std::string> offered;
    bruk::construct_signed_parts::get_my_md5(cache, offered);
    params["my_md5"].clear();
    bruk_packet<std::set<std::string>>::push(params["my_md5"], offered);
    netbuf request;
    xstd::packet_push(request, std::string("program-download"), programs_channel, params);
    ASSERT_EQ(autotransport_send(app.handle, main_channel, request.get_ptr()), 1);

    EXPECT_FALSE(peer.wait_line("program-request", {"signed=1", "offered=1"}).empty());
    ASSERT_TRUE(net_test::wait_until([&] { return app.download_so_far().ended(); }));
    const recording_download download = app.download_so_far();
    EXPECT_EQ(download.calls, c.calls);
    EXPECT_EQ(download.ids.size(), 1u);
    if (c.save_result >= 0) {
        EXPECT_EQ(download.program_name, "tool.bin");
        EXPECT_EQ(download.announced_size, download.received.size());
        netbuf package_bytes = download.received;
        bruk::construct_signed_parts package;
        bruk_packet<bruk::construct_signed_parts>::pop(package_bytes, package);
        const std::unique_ptr<bruk::connection_def> grid(bruk::create_connection_def_from_autotransport(app.handle));
        netbuf program;
        EXPECT_EQ(package.save(cache, grid.get(), program), c.save_result);
        if (c.save_result == 0) {
            EXPECT_TRUE(program.to_string() == parts()[0] + parts()[1] + parts()[2]);
        }
    }

    std::vector<std::string> expected;
    for (const int part : c.cache_after)
        expected.push_back(cache_name(part));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(cache), expected);
    for (const int part : c.cache_after)
        EXPECT_TRUE(read_whole(cache + "/" + cache_name(part)) == parts()[static_cast<size_t>(part)]);
}

INSTANTIATE_TEST_SUITE_P(Peer, ProgramDownload, ::testing::ValuesIn(download_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
