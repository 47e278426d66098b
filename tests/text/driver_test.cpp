// The driver's text, url, hash and rand groups, as scripts call them.
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// In the table, status 0 is success, 1 an operation that failed on its input, and 2 an unknown
// name or a missing or malformed argument.
struct driver_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
    std::string err = {};  // for a failed operation: its description, unchanged
};

class Driver : public testing::TestWithParam<driver_case> {};

TEST_P(Driver, Output)
{
    const driver_case& c = GetParam();
    const auto r = test_support::run_brukdrv(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The description must end its line in the error output but may have text before it; a case
    // without one leaves the error output unchecked. Standard output is compared in every case, so
    // a failed operation must have written nothing there.
    if (!c.err.empty()) {
        EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
    }
}

// Text operations write their result with no line end, while hashes and random numbers end each
// line with one. An unfinished escape at the end is dropped by urldecode: in "a+b%41%4" the '+'
// gives a space, %41 gives 'A' and "%4" gives nothing.
const driver_case driver_cases[] = {
    {"b64enc", {"text", "b64enc"}, "foob", "Zm9vYg==", 0},
    {"b64dec", {"text", "b64dec"}, "Zm9vYmE=", "fooba", 0},
    {"b64dec_unpadded", {"text", "b64dec"}, "Zm9vYg", "foob", 0},
    {"b64dec_bad", {"text", "b64dec"}, "Zg=x", "", 1, "/xstd/base64/decode:Decode error"},
    {"hexcode", {"text", "hexcode"}, "\x01\xff", "01ff", 0},
    {"dehexcode", {"text", "dehexcode"}, "01FF", "\x01\xff", 0},
    {"dehexcode_odd", {"text", "dehexcode"}, "abc", "", 1, ":Error in 'dehexcode'"},
    {"urlencode", {"text", "urlencode"}, "a b_c-d.e/~", "a+b_c%2dd%2ee%2f%7e", 0},
    {"urldecode", {"text", "urldecode"}, "a+b%41%4", "a bA", 0},
    {"utf16le", {"text", "utf16le"}, "a\xc3\xa9", "a\0\xe9\0"s, 0},
    {"text_unknown", {"text", "rot13"}, "", "", 2},
    {"url_parse", {"url", "parse", "web://server:8080/a%20b//c?x=1&y=2#frag"}, "",
     "scheme=web\nhost=server\nport=8080\npath=/a b/c\ncgi=x=1&y=2\nfragment=frag\n"
     "as_string=web://server:8080/a%20b/c?x=1&y=2#frag\n",
     0},
    {"url_relative", {"url", "parse", "rel/path"}, "",
     "scheme=\nhost=\nport=0\npath=rel/path\ncgi=\nfragment=\nas_string=rel/path\n", 0},
    {"url_no_argument", {"url", "parse"}, "", "", 2},
    {"md4", {"hash", "md4"}, "abc", "a448017aaf21d8525fc10ae87aa6729d\n", 0},
    {"md5", {"hash", "md5"}, "abc", "900150983cd24fb0d6963f7d28e17f72\n", 0},
    {"sha512", {"hash", "sha512"}, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f\n",
     0},
    {"hash_unknown", {"hash", "sha1"}, "abc", "", 2},
    {"rand_reference", {"rand", "5489", "3"}, "", "1749605806\n290934651\n1945173367\n", 0},
    {"rand_none", {"rand", "1", "0"}, "", "", 0},
    {"rand_bad_seed", {"rand", "-1", "3"}, "", "", 2},
    {"rand_bad_count", {"rand", "1", "x"}, "", "", 2},
};

// The case names become test name suffixes, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Text, Driver, testing::ValuesIn(driver_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Inputs below, at and across the driver's read blocks (48 KiB), so that
// streamed digests and encodings must join their pieces exactly as Python's
// hashlib and base64 see the whole.
struct stream_case {
    const char* name;
    size_t length;
};

class DriverStreams : public testing::TestWithParam<stream_case> {};

TEST_P(DriverStreams, MatchPython)
{
    std::string data;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods. The first state is 3429651764, whose top byte is 204.
    uint32_t state = 7;
    while (data.size() < GetParam().length) {
        state = state * 1103515245u + 12345u;
        data += static_cast<char>(state >> 24);
    }
    const auto python = test_support::run_process(
        {"/usr/bin/python3", "-c",
         "import sys, hashlib, base64; d = sys.stdin.buffer.read(); "
         "print(hashlib.md5(d).hexdigest()); print(hashlib.sha512(d).hexdigest()); "
         "print(base64.b64encode(d).decode())"},
        data);
    // Stops here if Python failed, as there would be nothing to compare with.
    ASSERT_EQ(python.status, 0) << python.err;
    std::vector<std::string> expected;
    // Each print() ends its line, so every search finds a line end. Empty input still yields three
    // entries, the third being the empty base64 text.
    for (size_t at = 0; at < python.out.size();) {
        const size_t end = python.out.find('\n', at);
        expected.push_back(python.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(test_support::run_brukdrv({"hash", "md5"}, data).out, expected[0] + "\n");
    EXPECT_EQ(test_support::run_brukdrv({"hash", "sha512"}, data).out, expected[1] + "\n");
    // No line end is added here, unlike the two digests above.
    EXPECT_EQ(test_support::run_brukdrv({"text", "b64enc"}, data).out, expected[2]);
    // Decodes Python's text instead of the driver's own, so matching mistakes in encoder and
    // decoder cannot cancel out. Comparing inside EXPECT_TRUE keeps a mismatch from printing up to
    // a megabyte of binary data.
    EXPECT_TRUE(test_support::run_brukdrv({"text", "b64dec"}, expected[2]).out == data);
}

// One block, 49152 bytes, is a multiple of three, so it encodes without padding. One byte less
// leaves two over and ends in "=", one byte more leaves one over and ends in "==", and the
// three-block case must carry its last two bytes past several block borders.
INSTANTIATE_TEST_SUITE_P(Blocks, DriverStreams,
                         testing::Values(stream_case{"empty", 0}, stream_case{"one_byte", 1},
                                         stream_case{"block_less_one", 49151}, stream_case{"one_block", 49152},
                                         stream_case{"block_and_one", 49153},
                                         stream_case{"three_blocks_and_two", 3 * 49152 + 2},
                                         stream_case{"megabyte", 1 << 20}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
