// Grid settings: the name sanitiser, the storage layout on disk and the rule
// that a grid's first identity and protocol stay.
#include "support/mux_env.h"
#include "transport/bruk_connection_def.h"

#include <gtest/gtest.h>

namespace {

using mux_test::file_exists;
using mux_test::file_text;
using mux_test::grid_file;

struct sanitise_case {
    const char* name;
    const char* in;
    const char* out;
};

// Letters, digits, dashes and inner dots stay, and other characters are dropped. Blanks shrink to
// one, and vanish before a dot or at either end: "../x y .z" loses its leading dots and slash,
// then the blank before ".z", giving "x y.z". If nothing is left, the name becomes "tmp".
const sanitise_case sanitise_cases[] = {
    {"punctuation", "My Grid!", "My Grid"},
    {"dots_and_slashes", "../x y .z", "x y.z"},
    {"empty", "", "tmp"},
    {"only_dots", "...", "tmp"},
    {"runs_of_blanks", "a \t\n  b", "a b"},
    {"dash_kept", "Main Grid-2", "Main Grid-2"},
    {"non_ascii", "gr\xc3\xbc\xc3\x9f", "gr"},
    {"trailing_dot_space", " x . ", "x"},
};

class FixRegConf : public ::testing::TestWithParam<sanitise_case> {};

TEST_P(FixRegConf, Sanitises)
{
    // A copy is needed, since fix_reg_conf() changes the string in place.
    std::string name = GetParam().in;
    bruk::connection_def::fix_reg_conf(name);
    EXPECT_EQ(name, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Names, FixRegConf, ::testing::ValuesIn(sanitise_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ConnectionDef, SettingsLiveInTheEncodedGridDirectory)
{
    // Constructing the definition is enough to save its id and protocol; the files are checked
    // with no further call.
    const bruk::connection_def def("id-main", "Main Grid-2", "chat", xstd::per_user);
    EXPECT_EQ(def.get_grid_conf(), "Grid\\Main Grid-2");
    // On disk the names are encoded: a blank becomes "+", a dash "%2d" and a dot "%2e", with
    // lower-case hex digits. The name from get_grid_conf() stays unencoded.
    EXPECT_EQ(file_text(grid_file("Main+Grid%2d2", "grid_id")), "id-main");
    EXPECT_EQ(file_text(grid_file("Main+Grid%2d2", "cp_protocol")), "chat");
    def.set_grid_setting("key.cs", "pem");
    EXPECT_EQ(file_text(grid_file("Main+Grid%2d2", "key%2ecs")), "pem");
    EXPECT_EQ(def.get_grid_setting("key.cs"), "pem");
}

TEST(ConnectionDef, MissingGridNameGivesTmp)
{
    // With no name among the parameters, the grid falls back to "tmp", the same name the sanitiser
    // gives for empty input, and its id is still saved there.
    const bruk::connection_def def(bruk::connection_def::params{{"grid_id", "g"}}, xstd::per_user);
    EXPECT_EQ(def.get_grid_conf(), "Grid\\tmp");
    EXPECT_EQ(file_text(grid_file("tmp", "grid_id")), "g");
}

TEST(ConnectionDef, FirstIdentityAndProtocolStay)
{
    const bruk::connection_def first("first-id", "Stay Grid", "chat", xstd::per_user);
    // The same grid name leads to the same directory, where an id and protocol are already saved.
    // The constructor must adopt those and ignore its own arguments.
    const bruk::connection_def second("second-id", "Stay Grid", "other", xstd::per_user);
    EXPECT_EQ(second.get_grid_id(), "first-id");
    EXPECT_EQ(second.get_cp_protocol(), "chat");
}

TEST(ConnectionDef, EmptyValuesWriteNothingAndAddressIsEmpty)
{
    const bruk::connection_def def("", "Empty Grid", "", xstd::per_user);
    // An empty value must not create a file, because a saved value would count as the grid's first
    // and stay.
    EXPECT_FALSE(file_exists(grid_file("Empty+Grid", "grid_id")));
    EXPECT_FALSE(file_exists(grid_file("Empty+Grid", "cp_protocol")));
    EXPECT_EQ(def.get_grid_id(), "");
    EXPECT_EQ(def.get_address(), "");
}

}  // namespace
