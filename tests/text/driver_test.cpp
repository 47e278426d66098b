// The driver's text, url, hash and rand groups, as scripts call them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

struct result {
    std::string out;
    int status;
};

// Runs the driver with the (shell-safe) arguments and the bytes on its input.
result run_driver(const std::string& args, const std::string& input)
{
    char path[] = "/tmp/brukdrv-text-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {"", -1};
    close(fd);
    std::ofstream(path, std::ios::binary) << input;
    const std::string command = std::string(BRUKDRV_PATH) + " " + args + " < " + path + " 2>/dev/null";
    result r{"", -1};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.out.append(buffer, n);
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    unlink(path);
    return r;
}

struct driver_case {
    const char* name;
    std::string args;
    std::string input;
    std::string out;
    int status;
};

class Driver : public testing::TestWithParam<driver_case> {};

TEST_P(Driver, Output)
{
    const driver_case& c = GetParam();
    const result r = run_driver(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
}

const driver_case driver_cases[] = {
    {"hexcode", "text hexcode", "\x01\xff", "01ff", 0},
    {"dehexcode", "text dehexcode", "01FF", "\x01\xff", 0},
    {"dehexcode_odd", "text dehexcode", "abc", "", 1},
    {"urlencode", "text urlencode", "a b_c-d.e/~", "a+b_c%2dd%2ee%2f%7e", 0},
    {"urldecode", "text urldecode", "a+b%41%4", "a bA", 0},
    {"utf16le", "text utf16le", "a\xc3\xa9", "a\0\xe9\0"s, 0},
    {"text_unknown", "text rot13", "", "", 2},
    {"url_parse", "url parse 'web://server:8080/a%20b//c?x=1&y=2#frag'", "",
     "scheme=web\nhost=server\nport=8080\npath=/a b/c\ncgi=x=1&y=2\nfragment=frag\n"
     "as_string=web://server:8080/a%20b/c?x=1&y=2#frag\n",
     0},
    {"url_relative", "url parse rel/path", "",
     "scheme=\nhost=\nport=0\npath=rel/path\ncgi=\nfragment=\nas_string=rel/path\n", 0},
    {"url_no_argument", "url parse", "", "", 2},
    {"md4", "hash md4", "abc", "a448017aaf21d8525fc10ae87aa6729d\n", 0},
    {"md5", "hash md5", "abc", "900150983cd24fb0d6963f7d28e17f72\n", 0},
    {"hash_unknown", "hash sha1", "abc", "", 2},
    {"rand_reference", "rand 5489 3", "", "1749605806\n290934651\n1945173367\n", 0},
    {"rand_none", "rand 1 0", "", "", 0},
    {"rand_bad_seed", "rand -1 3", "", "", 2},
    {"rand_bad_count", "rand 1 x", "", "", 2},
};

INSTANTIATE_TEST_SUITE_P(Text, Driver, testing::ValuesIn(driver_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
