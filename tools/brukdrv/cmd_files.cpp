// brukdrv storage | run | open
#include "driver.h"

#include "base/bruk_process.h"
#include "base/bruk_storage.h"

#include <iostream>

namespace brukdrv {

namespace {

// Long enough for any program a script hands to the driver; every wait is bounded.
constexpr int64_t run_timeout_seconds = 3600;

// Gives scripts access to stored settings, to running a program and to opening a target. Storage
// commands turn the location word into a library constant, prepare the storage, then either print
// the value or store what arrives on standard input.
xstd::StorageLocation location_word(const std::string& word)
{
    if (word == "user")
        return xstd::per_user;
    if (word == "system")
        return xstd::system_wide;
    throw usage_error("the location is 'user' or 'system', not '" + word + "'");
}

}  // namespace

int cmd_storage(const args_t& args)
{
    if (args.size() != 3 || (args[0] != "set" && args[0] != "get"))
        throw usage_error("storage needs set|get, a location and a key path");
    // The location is resolved first, so a bad word throws before the storage is touched.
    const xstd::StorageLocation location = location_word(args[1]);
    xstd::init_storage();
    xstd::check_storage_root(location);
    if (args[0] == "get") {
        write_stdout(xstd::get_config_string_ex(location, args[2]));
        return 0;
    }
    const std::string value = read_stdin();
    xstd::set_config_string_ex(location, args[2], value, xstd::persistent);
    return 0;
}

int cmd_run(const args_t& args)
{
    if (args.empty())
        throw usage_error("run needs a program");
    int status = 0;
    bruk::process::system(args[0], args_t(args.begin() + 1, args.end()), run_timeout_seconds, &status);
    // The program's status is printed, not returned: a program exiting with 3 prints "exit 3"
    // while this command still returns 0.
    std::cout << "exit " << status << '\n';
    return 0;
}

int cmd_open(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("open needs one target");
    bruk::generic_open(args[0]);
    return 0;
}

}  // namespace brukdrv
