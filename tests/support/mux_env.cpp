/*
 * Keeps the one private home of the process in a function-local static pointer, which open_home
 * fills, home_dir dereferences and close_home empties.
 */
#include "mux_env.h"

#include "private_home.h"

#include <memory>

namespace mux_test {

namespace {

std::unique_ptr<test_support::private_home>& home()
{
    static std::unique_ptr<test_support::private_home> made;
    return made;
}

}  // namespace

void open_home()
{
    home() = std::make_unique<test_support::private_home>("mux_test_home");
}

void close_home()
{
    home().reset();
}

const std::string& home_dir()
{
    return home()->path();
}

}  // namespace mux_test
