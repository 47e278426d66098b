// Checks against things written elsewhere: Python's standard library reads
// what our writer writes and supplies the standard reason phrases, and the
// driver's "http parse" command keeps its contract.
#include "http_test_util.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using test_support::unhex;

using http_test::written;

// What run() hands back. An exit of -1 stands for a command that did not end by exiting, a value
// no exit code from 0 to 255 can collide with.
struct process_result {
    int exit = -1;
    std::string out;
    std::string err;
};

// Reads the bytes unchanged, so the CR LF pairs the tests compare survive. A file that cannot be
// opened reads as an empty string.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command line with the bytes on its standard input.
process_result run(const std::string& command, const std::string& input)
{
    char pattern[] = "/tmp/http_peer_XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it.
    std::ofstream(dir / "in", std::ios::binary) << input;
    const std::string line =
        command + " <" + (dir / "in").string() + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    // system() gives back a wait status, not the exit code, so the code has to be unpacked from
    // it.
    const int status = std::system(line.c_str());
    process_result result;
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(dir / "out");
    result.err = read_file(dir / "err");
    std::filesystem::remove_all(dir);
    return result;
}

std::string python_peer(const std::string& args)
{
    return "python3 " TEST_SOURCE_DIR "/http/python_peer.py " + args;
}


struct peer_view {
    std::vector<std::string> start;
    std::vector<std::pair<std::string, std::string>> fields;
};

// What Python's HTTP library read from the head, in its reading order.
peer_view python_reads(const xstd::http& head)
{
    const process_result r = run(python_peer(head.is_request ? "request" : "response"), written(head));
    EXPECT_EQ(r.exit, 0) << r.err;
    peer_view view;
    std::istringstream lines(r.out);
    std::string kind;
    while (lines >> kind) {
        std::string rest;
        std::getline(lines, rest);
        std::vector<std::string> parts;
        // Drops the space left after kind and adds one at the end, so that an empty last piece is
        // not lost: "field 41 " splits into "41" and "", where without the added space getline
        // would stop after "41". Each line therefore needs a space after its kind.
        std::istringstream words(rest.substr(1) + " ");
        for (std::string part; std::getline(words, part, ' ');)
            parts.push_back(unhex(part));
        if (kind == "start")
            view.start = parts;
        else if (kind == "field" && parts.size() == 2)
            view.fields.emplace_back(parts[0], parts[1]);
        else
            ADD_FAILURE() << "Python refused the head: " << r.out;
    }
    return view;
}

// The field lines the record stands for, in the order the writer puts them.
std::vector<std::pair<std::string, std::string>> field_lines(const xstd::http& head)
{
    std::vector<std::pair<std::string, std::string>> lines;
    // Gives one line for each value: Cookie with two values makes two lines, an empty list none.
    // Names are put in canonical form only after ordering, so "host" keeps its place behind
    // "User-Agent".
    for (const auto& [name, values] : head.fields) {
        for (const std::string& value : values)
            lines.emplace_back(xstd::get_http_field_canon(name), value);
    }
    return lines;
}

std::vector<xstd::http> written_heads()
{
    std::vector<xstd::http> heads;
    xstd::http get = xstd::get_http_request("GET", "/webaccess/in?id=42&x=%20", 1, 1);
    get.set_field("User-Agent", "agent/2.0 (x; y)");
    get.set_field("host", "server.example:8080");
    get.set_field("Connection", "keep-alive");
    get.set_field("Proxy-Authorization", "Basic dXNlcjpwYXNz");
    get.set_field("x-empty", "");
    // Written straight into the map because set_field leaves a single value under a name.
    get.fields["Cookie"] = {"a=1", "b=2"};
    heads.push_back(get);
    xstd::http post = xstd::get_http_request("POST", "/webaccess/out", 1, 0);
    post.set_field("Content-Length", "0");
    post.set_field("X-Long", std::string(8000, 'v'));
    heads.push_back(post);
    xstd::http ok;
    ok.is_request = false;
    ok.version = "HTTP/1.1";
    ok.status = 200;
    ok.set_field("protocol", "MUXV2");
    ok.set_field("Public-Ip", "127.0.0.1");
    heads.push_back(ok);
    xstd::http challenge = ok;
    challenge.status = 407;
    challenge.fields.clear();
    challenge.fields["Proxy-Authenticate"] = {"NTLM", "Digest realm=\"r\", nonce=\"n\", qop=\"auth\""};
    heads.push_back(challenge);
    return heads;
}

TEST(PythonPeer, ReadsWhatTheWriterWrites)
{
    for (const xstd::http& head : written_heads()) {
        SCOPED_TRACE(written(head));
        const peer_view view = python_reads(head);
        // The responses carry no reason, so the writer is expected to fill in the phrase for the
        // status: 407 gives "HTTP/1.1", "407" and "Proxy Authentication Required".
        const std::vector<std::string> start = head.is_request
            ? std::vector<std::string>{head.method, head.uri, head.version}
            : std::vector<std::string>{head.version, std::to_string(head.status),
                                       xstd::get_http_response_text(head.status)};
        EXPECT_EQ(view.start, start);
        EXPECT_EQ(view.fields, field_lines(head));
    }
}

TEST(PythonPeer, ReasonPhrasesAreTheStandardOnes)
{
    std::string codes;
    for (const auto& [code, phrase] : *xstd::g_http_error_codes)
        codes += " " + std::to_string(code);
    const process_result r = run(python_peer("phrases" + codes), "");
    // Stops here on failure, as the loop below would feed whatever was printed to stoi, which
    // throws on text without a leading number.
    ASSERT_EQ(r.exit, 0) << r.err;
    std::istringstream lines(r.out);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const int code = std::stoi(line);
        EXPECT_EQ(xstd::get_http_response_text(code), line.substr(line.find(' ') + 1)) << code;
    }
    // Without the count, output that is empty or cut short would pass, since the loop checks only
    // the lines it gets.
    EXPECT_EQ(count, 40U);
}

struct driver_case {
    const char* name;
    std::string input;
    int exit;
    std::string out;
};

// The 23 in the size cases is what surrounds the value: 16 bytes of request line with its CR LF, 3
// of "X: " and 4 of closing CR LF pairs. So 65513 letters make a head of exactly 65536 bytes,
// which is accepted, and one more is refused.
const driver_case driver_cases[] = {
    {"Request", "GET / HTTP/1.1\r\nuser-agent: u\r\nhost: h\r\n\r\nignored", 0,
     "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\n\r\n"},
    {"Response", "HTTP/1.1 407\nProxy-Authenticate: Basic realm=\"x\"\n\n", 0,
     "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n"},
    {"MalformedRequestLine", "GET /\r\n\r\n", 1, ""},
    {"MalformedResponseLine", "HTTP/1.1\r\n\r\n", 1, ""},
    {"FieldWithoutColon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", 1, ""},
    {"EndsBeforeTheEmptyLine", "GET / HTTP/1.1\r\nHost: h\r\n", 1, ""},
    {"Empty", "", 1, ""},
    {"Exactly64KiB", "GET / HTTP/1.1\r\nX: " + std::string(65536 - 23, 'a') + "\r\n\r\n", 0,
     "GET / HTTP/1.1\r\nX: " + std::string(65536 - 23, 'a') + "\r\n\r\n"},
    {"OneByteOver64KiB", "GET / HTTP/1.1\r\nX: " + std::string(65537 - 23, 'a') + "\r\n\r\n", 1, ""},
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const driver_case& c, std::ostream* out)
{
    *out << c.name;
}

class Driver : public ::testing::TestWithParam<driver_case> {};

// GoogleTest makes the returned name part of the test's name, so it must be unique and made of
// letters, digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(Heads, Driver, ::testing::ValuesIn(driver_cases),
                         [](const ::testing::TestParamInfo<driver_case>& param) { return param.param.name; });

TEST_P(Driver, HttpParse)
{
    const process_result r = run(BRUKDRV_PATH " http parse", GetParam().input);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    // Exit code 1 alone could come from some other failure, so the parser's own message is looked
    // for as well.
    if (GetParam().exit == 1) {
        EXPECT_NE(r.err.find(http_test::parse_error), std::string::npos) << r.err;
    }
}

}  // namespace
