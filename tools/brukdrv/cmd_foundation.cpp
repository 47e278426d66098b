// brukdrv fmt | log | time
#include "driver.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fmt.h"
#include "base/bruk_time.h"

#include <iostream>

namespace brukdrv {

// Exposes message formatting, the error log and the clocks as small commands, each of which checks
// its argument count before calling the library.
int cmd_fmt(const args_t& args)
{
    if (args.empty())
        throw usage_error("fmt needs a format");
    bruk::fmt f(args[0]);
    // Index 0 is the format itself; with no further arguments the loop adds nothing.
    for (size_t i = 1; i < args.size(); ++i)
        f.add(args[i]);
    std::cout << f.str() << '\n';
    return 0;
}

int cmd_log(const args_t& args)
{
    if (args.size() != 2)
        throw usage_error("log needs a channel and a text");
    bruk::errlog(args[0].c_str(), true).log(0, args[1]);
    return 0;
}

int cmd_time(const args_t& args)
{
    if (!args.empty())
        throw usage_error("time takes no arguments");
    std::cout << "relative " << bruk::relative_time() << '\n' << "absolute " << bruk::absolute_time() << '\n';
    return 0;
}

}  // namespace brukdrv
