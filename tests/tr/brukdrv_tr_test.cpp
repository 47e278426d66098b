// The driver's table-set commands on sets written by the independent encoder.
#include "tr_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::run_process;

// Runs the driver as a child process on table sets encoded from JSON, and checks its exit status
// and output. This spec is shared by most of the tests, so a change to it alters their expected
// texts. In these tests status 0 means success, 1 a set or text that could not be used, and 2 a
// wrong command line. The language tests start the driver through env, so that only the variables
// of the case reach it.
const char* const set_spec = R"js({
  "version": "v\"9\"",
  "translations": {"gui": {"Main": {"Open": {"": "Open", "de": "Öffnen", "fr": "Ouvrir"},
                                    "Close": {"de": "Schließen"}}}},
  "languages": {"de": {"MATCH_MAC": "de"}, "sr": {"MATCH_MAC": "sr-Cyrl|sr-RS"},
                "sr_Latn": {"MATCH_MAC": "sr-Latn"}},
  "language_data": {"fonts": {"main": {"ja": "01"}}}
})js";

std::vector<std::string> driver(std::initializer_list<std::string> args)
{
    std::vector<std::string> argv{BRUKDRV_PATH};
    argv.insert(argv.end(), args);
    return argv;
}

TEST(BrukdrvTableSet, LoadPrintsVersionLanguagesAndTextCount)
{
    const tr_test::encoded_set set(set_spec);
    const auto run = run_process(driver({"tr", "load", set.path()}));
    EXPECT_EQ(run.status, 0) << run.err;
    // The four translations are three texts for Open and one for Close. The code ja is listed
    // although only the fonts name it, while sr and sr_Latn, which have only match patterns, are
    // not.
    EXPECT_EQ(run.out, "{\"version\": \"v\\\"9\\\"\", \"languages\": [\"de\", \"en\", \"fr\", \"ja\"], "
                       "\"translations\": 4}\n");
}

TEST(BrukdrvTableSet, LoadsAnLzmaAloneBuffer)
{
    std::string spec = set_spec;
    // Inserting before the last brace makes the new key a top-level member of the spec.
    spec.insert(spec.rfind('}'), R"js(, "lzma": true)js");
    const tr_test::encoded_set packed(spec);
    const tr_test::encoded_set plain(set_spec);
    const auto run = run_process(driver({"tr", "load", packed.path(), "--lz"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, run_process(driver({"tr", "load", plain.path()})).out);
    // The option must agree with the file: a plain set with --lz and a packed set without it both
    // fail. The spelling --lzma is a usage error instead.
    EXPECT_EQ(run_process(driver({"tr", "load", plain.path(), "--lz"})).status, 1);
    EXPECT_EQ(run_process(driver({"tr", "load", packed.path()})).status, 1);
    EXPECT_EQ(run_process(driver({"tr", "load", plain.path(), "--lzma"})).status, 2);
}

TEST(BrukdrvTableSet, UnreadableOrBrokenSetsFail)
{
    const tr_test::encoded_set set(set_spec);
    const tr_test::encoded_set broken(R"js({"languages": {"de": {}}, "omit_ext2": true})js");
    // One path does not exist and the other holds a set the loader rejects; both must fail with
    // nothing on standard output.
    for (const std::string& path : {set.path() + ".missing", broken.path()}) {
        const auto run = run_process(driver({"tr", "load", path}));
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.out, "");
    }
    const auto usage = run_process(driver({"tr", "load"}));
    EXPECT_EQ(usage.status, 2);
}

TEST(BrukdrvTableSet, TranslatePrintsTheTextOrFails)
{
    const tr_test::encoded_set set(set_spec);
    // Open has an entry under the empty language code, which serves "it". Close has none, so "it"
    // fails there instead of echoing the source text.
    const struct {
        const char* source;
        const char* language;
        int status;
        const char* out;
    } cases[] = {
        {"Open", "de", 0, "Öffnen\n"},
        {"Open", "it", 0, "Open\n"},
        {"Close", "it", 1, ""},
        {"Missing", "de", 1, ""},
    };
    for (const auto& c : cases) {
        const auto run = run_process(driver({"tr", "translate", set.path(), "gui", "Main", c.source, c.language}));
        EXPECT_EQ(run.status, c.status) << c.source << " " << c.language;
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run_process(driver({"tr", "translate", set.path(), "gui"})).status, 2);
}

TEST(BrukdrvTableSet, RenderStillWorksBesideTheTableCommands)
{
    const auto run = run_process(driver({"tr", "render", "gui", "&&Open"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.out.empty());
}

TEST(BrukdrvLanguageMatch, FollowsTheLocaleEnvironment)
{
    const tr_test::encoded_set set(set_spec);
    // Only the first preferred language counts: LANGUAGE=fr:de gives en, because no pattern covers
    // fr and the later de is not tried. LC_ALL=C is skipped, so sr_RS@latin decides and becomes
    // sr-Latn-RS, which the sr-Latn pattern covers.
    const struct {
        std::vector<std::string> environment;
        const char* out;
    } cases[] = {
        {{"LANG=de_AT.UTF-8"}, "de"},
        {{"LANGUAGE=fr:de", "LANG=de_DE"}, "en"},
        {{"LC_ALL=C", "LC_MESSAGES=sr_RS@latin", "LANG=de_DE"}, "sr_Latn"},
        {{"LANG=sr_RS"}, "sr"},
        {{"LANG=POSIX"}, "en"},
        {{}, "en"},
    };
    for (const auto& c : cases) {
        // The -i option empties the inherited environment, so the locale of the machine running
        // the test cannot change the result. The assignments must come before the command.
        std::vector<std::string> argv{"/usr/bin/env", "-i"};
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
        for (const std::string& arg : driver({"lang", "match", set.path()}))
            argv.push_back(arg);
        const auto run = run_process(argv);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << (c.environment.empty() ? "" : c.environment.front());
    }
}

TEST(BrukdrvLanguageMatch, AnUnreadableSetGivesTheDefault)
{
    // Even an unreadable set exits with 0 here, unlike the tr commands, and prints the default
    // without a newline.
    const auto run = run_process({"/usr/bin/env", "-i", "LANG=de_DE", BRUKDRV_PATH, "lang", "match", "/nonexistent"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "en");
}

}  // namespace
