// The driver's xml and tr commands: output format and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct run_result {
    int status;
    std::string out;
};

std::string quoted(const std::string& arg)
{
    std::string q = "'";
    for (const char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

run_result brukdrv(const std::string& args, const std::string& input = "")
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid());
    const std::filesystem::path in = dir / ("brukdrv_in_" + tag);
    const std::filesystem::path out = dir / ("brukdrv_out_" + tag);
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = std::string(BRUKDRV_PATH) + " " + args + " <" + in.string() + " >" + out.string() +
                                " 2>/dev/null";
    const int status = std::system(command.c_str());
    run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

TEST(brukdrv_xml, events_in_hex)
{
    const run_result r = brukdrv("xml events", "<a b=\"1\">x<!--c--><d/></a>");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "begin 61\nattribute 62 31\nchildren\ntext 78\ncomment 63\nbegin 64\nend_empty\nend 61\n");
}

std::string hex_of(size_t count, const char* byte_hex)
{
    std::string hex;
    for (size_t i = 0; i < count; ++i)
        hex += byte_hex;
    return hex;
}

TEST(brukdrv_xml, events_of_a_document_larger_than_one_read)
{
    const run_result r = brukdrv("xml events", std::string(10000, 'a'));
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < 9; ++i)
        expected += "text " + hex_of(1024, "61") + "\n";
    expected += "text " + hex_of(10000 - 9 * 1024, "61") + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(brukdrv_xml, limit_overflow_prints_events_so_far_and_fails)
{
    const run_result r = brukdrv("xml events", "<a>x<" + std::string(9000, 'n'));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "begin 61\nchildren\ntext 78\n");
}

TEST(brukdrv_xml, normalize_is_raw)
{
    const run_result r = brukdrv("xml normalize", "<?xml version=\"1.0\"?>\n<a  b=\"1\"></a>");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<a b=\"1\"/>");
    EXPECT_EQ(brukdrv("xml normalize", "<!--" + std::string(0x80001, 'c')).status, 1);
}

TEST(brukdrv_xml, wrong_usage)
{
    EXPECT_EQ(brukdrv("xml").status, 2);
    EXPECT_EQ(brukdrv("xml parse").status, 2);
    EXPECT_EQ(brukdrv("tr render pdf x").status, 2);
    EXPECT_EQ(brukdrv("tr render gui").status, 2);
}

struct render_case {
    const char* output;
    const char* raw;
    int status;
    const char* out;
};

TEST(brukdrv_tr, render)
{
    const render_case cases[] = {
        {"gui", "Hello &World", 0, "Hello &World\n"},
        {"html", "[]Hello <s/>World", 0, "Hello World\n"},
        {"gui", "[]Tom & Jerry", 0, "Tom && Jerry\n"},
        {"gui", "[]a<br/>b", 0, "a\nb\n"},
        {"gui", "[output=pdf]x", 1, ""},
        {"gui", "Hello &", 1, ""},
    };
    for (const render_case& c : cases) {
        const run_result r = brukdrv(std::string("tr render ") + c.output + " " + quoted(c.raw));
        EXPECT_EQ(r.status, c.status) << c.raw;
        EXPECT_EQ(r.out, c.out) << c.raw;
    }
}

}  // namespace
