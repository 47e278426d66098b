// brukdrv signed | lz
#include "driver.h"

#include "base/bruk_exception.h"
#include "base/bruk_lzbuffer.h"
#include "base/bruk_packet.h"
#include "base/bruk_xfile.h"
#include "signed/bruk_signed_parts.h"

#include <iostream>

namespace brukdrv {

namespace {

// Exit status for a failure around the save (reading the inputs, writing the
// program), kept apart from save's own results 0 to 3.
constexpr int outside_save_failed = 4;

}  // namespace

// Saves a signed package through a cache directory, and unpacks LZMA files. The save reads key and
// package, pops the package from its packet form, and writes the program file only if the save
// succeeded.
int cmd_signed(const args_t& args)
{
    if (args.size() != 5 || args[0] != "save")
        throw usage_error("signed save takes CACHE_DIR KEY_SS_FILE PACKAGE_FILE OUT_FILE");
    const std::string& cache_dir = args[1];
    try {
        std::string key;
        bruk::get_file(key, args[2]);
        netbuf packet;
        bruk::get_file(packet, args[3], 0);
        bruk::construct_signed_parts package;
        bruk_packet<bruk::construct_signed_parts>::pop(packet, package);

        netbuf program;
        const int result = package.save(cache_dir, reinterpret_cast<const unsigned char*>(key.data()),
                                        static_cast<int>(key.size()), program);
        if (result == bruk::construct_signed_parts::saved)
            bruk::put_file(args[4], program);
        // The save result becomes the exit status, whether or not a program was written.
        return result;
    } catch (const bruk::exception& e) {
        // Exceptions from reading, unpacking or writing end here with a status of their own; the
        // usage_error above is thrown outside the try block.
        std::cerr << e.description() << '\n';
        return outside_save_failed;
    }
}

int cmd_lz(const args_t& args)
{
    if (args.size() != 1)
        throw usage_error("lz takes one FILE");
    std::string compressed;
    bruk::get_file(compressed, args[0]);
    std::string plain;
    // Nothing reaches standard output unless the whole buffer was extracted.
    if (!bruk::extract_lz_buffer(compressed, plain))
        throw bruk::exception("lz: not a valid LZMA buffer");
    write_stdout(plain);
    return 0;
}

}  // namespace brukdrv
