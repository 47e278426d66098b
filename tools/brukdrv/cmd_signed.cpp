// brukdrv lz
#include "driver.h"

#include "bruk_exception.h"
#include "bruk_lzbuffer.h"
#include "bruk_xfile.h"

namespace brukdrv {

int cmd_lz(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("lz takes one FILE");
    std::string compressed;
    bruk::get_file(compressed, args[0]);
    std::string plain;
    if (!bruk::extract_lz_buffer(compressed, plain))
        throw bruk::exception("lz: not a valid LZMA buffer");
    write_stdout(plain);
    return 0;
}

}  // namespace brukdrv
