// The driver's packet and varint commands, as scripts call them.
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One command line and what it must produce. The arguments follow the program path. An empty err
// matches whatever was written to standard error, because searching for an empty string succeeds
// at position 0.
struct driver_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // exact standard output
    std::string err;  // a part of standard error
};

namespace {

// What one run of the driver left behind. A status of -1 means that the pipe could not be opened
// or that the command did not exit normally.
struct outcome {
    int status;
    std::string out;
    std::string err;
};

// Single quotes keep the shell from touching the brackets, double quotes, backslashes and spaces
// of the JSON arguments, and they turn an empty argument into '' so that it is still passed. The
// argument itself must not contain a single quote, which would end the quoting early.
std::string quote(const std::string& arg)
{
    return "'" + arg + "'";
}

outcome run(const std::vector<std::string>& args)
{
    // Tests may run in parallel processes: one error file per process.
    const std::string err_path = ::testing::TempDir() + "brukdrv_packet_err_" + std::to_string(::getpid());
    std::string command = quote(BRUKDRV_PATH);
    for (const std::string& a : args)
        command += " " + quote(a);
    // popen with "r" captures standard output alone, so standard error goes to a file and is read
    // back later. The redirection truncates the file, so nothing from an earlier run can leak into
    // this one.
    command += " 2>" + quote(err_path);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, "", "popen failed"};
    outcome result{};
    char buffer[4096];
    size_t n = 0;
    // Output is read to its end before pclose, so the driver cannot stall on a full pipe.
    // Appending by count handles output longer than the 4096-byte buffer.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    // pclose waits for the command to finish, so the error file is complete when it is opened
    // below.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    std::remove(err_path.c_str());
    return result;
}


class BrukdrvPacket : public ::testing::TestWithParam<driver_case> {};

// The type of a map from str to str, with null where a value would carry its payload. Decoding
// needs such a type because the packet bytes do not say what they hold.
const std::string string_map_type = R"(["map", [["str", null], ["str", null]]])";

}  // namespace

TEST_P(BrukdrvPacket, PrintsTheResultAndExitStatus)
{
    const driver_case& c = GetParam();
    const outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Standard output must match to the last newline, but standard error need only contain the
    // expected part. Printing the real error text on failure shows why the driver refused.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// Lengths and counts follow their data, so packets are read from the end: for -300 the bytes 2c 01
// are 300, low byte first, and 82 is two bytes plus the sign bit 80. Thus "ff2c0182" leaves "ff"
// as the rest. In 0000008004 the value is 2147483648, one above the largest 32-bit int. The short
// map announces 3 entries but holds one. A varint instead reads from the front: 300 gives ac (2c
// plus the continuation bit 80), then 02. Exit status 1 means a value or packet was refused, 2 a
// malformed request.
INSTANTIATE_TEST_SUITE_P(
    All, BrukdrvPacket,
    ::testing::Values(
        driver_case{"encode_int", {"packet", "encode", R"(["int", -300])"}, 0, "2c0182\n", ""},
        driver_case{"encode_uint", {"packet", "encode", R"(["uint", 300])"}, 0, "2c0102\n", ""},
        driver_case{"encode_ushort", {"packet", "encode", R"(["ushort", 7])"}, 0, "0701\n", ""},
        driver_case{"encode_ll", {"packet", "encode", R"(["ll", "-5"])"}, 0, "0581\n", ""},
        driver_case{"encode_ull", {"packet", "encode", R"(["ull", "18446744073709551615"])"}, 0,
                    "ffffffffffffffff08\n", ""},
        driver_case{"encode_bool", {"packet", "encode", R"(["bool", false])"}, 0, "46\n", ""},
        driver_case{"encode_str", {"packet", "encode", R"(["str", "616263"])"}, 0, "6162630301\n", ""},
        driver_case{"encode_str_with_json_escapes", {"packet", "encode", R"(["str", "\u0036\u0031"])"}, 0, "610101\n", ""},
        driver_case{"encode_empty_str", {"packet", "encode", R"(["str", ""])"}, 0, "00\n", ""},
        driver_case{"encode_pair", {"packet", "encode", R"(["pair", [["str", "61"], ["str", "62"]]])"}, 0,
                    "610101620101\n", ""},
        driver_case{"encode_set_sorted_unique",
                    {"packet", "encode", R"(["set", [["str", "62"], ["str", "61"], ["str", "62"]]])"}, 0,
                    "6201016101010201\n", ""},
        driver_case{"encode_map_sorted_first_kept",
                    {"packet", "encode",
                     R"(["map", [[["str", "62"], ["str", "79"]], [["str", "61"], ["str", "78"]],
                                 [["str", "62"], ["str", "7a"]]]])"},
                    0, "6101017801016201017901010201\n", ""},
        driver_case{"encode_vec", {"packet", "encode", R"(["vec", [["uint", 1], ["uint", 2]]])"}, 0,
                    "020101010201\n", ""},
        driver_case{"encode_msg", {"packet", "encode", R"(["msg", "636d64", [["str", "616263"]]])"}, 0,
                    "6162630301636d640301\n", ""},
        driver_case{"encode_ushort_out_of_range", {"packet", "encode", R"(["ushort", 70000])"}, 1, "", "range"},
        driver_case{"encode_uint_negative", {"packet", "encode", R"(["uint", -1])"}, 1, "", "range"},
        driver_case{"encode_ll_out_of_range", {"packet", "encode", R"(["ll", "9223372036854775808"])"}, 1, "",
                    "range"},
        driver_case{"encode_fraction", {"packet", "encode", R"(["int", 1.5])"}, 2, "", "usage"},
        driver_case{"encode_trailing_text", {"packet", "encode", R"(["int", 1] x)"}, 2, "", "usage"},
        driver_case{"encode_unknown_type", {"packet", "encode", R"(["float", 1])"}, 2, "", "usage"},
        driver_case{"encode_bad_hex", {"packet", "encode", R"(["str", "6g"])"}, 2, "", "usage"},
        driver_case{"encode_mixed_vector", {"packet", "encode", R"(["vec", [["uint", 1], ["int", 2]]])"}, 2, "",
                    "usage"},
        driver_case{"decode_int", {"packet", "decode", R"(["int", null])", "ff2c0182"}, 0,
                    "{\"value\": [\"int\", -300], \"rest\": \"ff\"}\n", ""},
        driver_case{"decode_ull", {"packet", "decode", R"(["ull", null])", "ffffffffffffffff08"}, 0,
                    "{\"value\": [\"ull\", \"18446744073709551615\"], \"rest\": \"\"}\n", ""},
        driver_case{"decode_map", {"packet", "decode", string_map_type, "6101017801016201017901010201"}, 0,
                    "{\"value\": [\"map\", [[[\"str\", \"61\"], [\"str\", \"78\"]], [[\"str\", \"62\"], "
                    "[\"str\", \"79\"]]]], \"rest\": \"\"}\n",
                    ""},
        driver_case{"decode_set", {"packet", "decode", R"(["set", ["str", null]])", "6201016101010201"}, 0,
                    "{\"value\": [\"set\", [[\"str\", \"61\"], [\"str\", \"62\"]]], \"rest\": \"\"}\n", ""},
        driver_case{"decode_vec", {"packet", "decode", R"(["vec", ["uint", null]])", "020101010201"}, 0,
                    "{\"value\": [\"vec\", [[\"uint\", 1], [\"uint\", 2]]], \"rest\": \"\"}\n", ""},
        driver_case{"decode_pair", {"packet", "decode", R"(["pair", [["bool", null], ["ll", null]]])", "540581"},
                    0, "{\"value\": [\"pair\", [[\"bool\", true], [\"ll\", \"-5\"]]], \"rest\": \"\"}\n", ""},
        driver_case{"decode_msg",
                    {"packet", "decode", R"(["msg", null, [["str", null], ["ushort", null]]])",
                     "07016162630301636d640301"},
                    0, "{\"value\": [\"msg\", \"636d64\", [[\"str\", \"616263\"], [\"ushort\", 7]]], \"rest\": \"\"}\n",
                    ""},
        driver_case{"decode_too_big", {"packet", "decode", R"(["int", null])", "0000008004"}, 1, "",
                    "number too big to be stored in native variable"},
        driver_case{"decode_short_map", {"packet", "decode", string_map_type, "6101017801010301"}, 1, "",
                    "error parsing packet"},
        driver_case{"decode_bad_bool", {"packet", "decode", R"(["bool", null])", "78"}, 1, "",
                    "error parsing packet"},
        driver_case{"decode_scalar_with_payload", {"packet", "decode", R"(["int", 1])", "00"}, 2, "", "usage"},
        driver_case{"varint_encode", {"varint", "encode", "300"}, 0, "ac02\n", ""},
        driver_case{"varint_encode_largest", {"varint", "encode", "18446744073709551615"}, 0,
                    "ffffffffffffffffff01\n", ""},
        driver_case{"varint_encode_too_large", {"varint", "encode", "18446744073709551616"}, 1, "", "range"},
        driver_case{"varint_encode_not_a_number", {"varint", "encode", "-1"}, 2, "", "usage"},
        driver_case{"varint_decode", {"varint", "decode", "ac02ff"}, 0, "300 2\n", ""},
        driver_case{"varint_decode_incomplete", {"varint", "decode", "8080"}, 0, "incomplete\n", ""},
        driver_case{"varint_decode_empty", {"varint", "decode", ""}, 0, "incomplete\n", ""},
        driver_case{"varint_decode_overlong", {"varint", "decode", "ffffffffffffffffffff01"}, 1, "",
                    "vint_read_front"}),
    netbuf_test::case_name<driver_case>);
