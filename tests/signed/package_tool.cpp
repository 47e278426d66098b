/*
 * Runs openssl and a Python script as child processes to give tests RSA keys and signed packages.
 * make_key writes one key in two forms, key_of_bits puts a per-process map and a shared directory
 * in front of it, and build_package hands the private key to the script. A tool that fails is
 * reported through run_ok as a test failure.
 */
#include "package_tool.h"

#include "base/bruk_fs.h"
#include "base/bruk_hash.h"
#include "base/xstd-text-hex.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

namespace signed_test {

namespace {

const std::string tool = std::string(TEST_SOURCE_DIR) + "/peer/signed_package.py";

}  // namespace

rsa_key make_key(const std::string& dir, int bits)
{
    rsa_key key{dir};
    run_ok({"/usr/bin/openssl", "genrsa", "-out", key.pem(), std::to_string(bits)});
    run_ok({"/usr/bin/python3", tool, "keyss", key.pem(), key.key_ss()});
    return key;
}

const rsa_key& key_of_bits(int bits)
{
    static std::mutex lock;
    static std::map<int, rsa_key> keys;
    // Held while a key is being made as well, so two threads asking for one size cannot both make
    // it. References given out stay valid, since std::map does not move its entries.
    const std::lock_guard guard(lock);
    const auto found = keys.find(bits);
    if (found != keys.end())
        return found->second;

    const std::string home = bruk::dirname(bruk::get_exe_path());
    const rsa_key shared{home + "/rsa-key-" + std::to_string(bits)};
    if (!bruk::file_exists(shared.key_ss())) {
        // Made aside and renamed into place, so that test processes running
        // at the same time never see half a key; the first rename wins.
        std::string pattern = home + "/rsa-key-new-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        make_key(pattern, bits);
        // Renaming onto a non-empty directory fails, so a process that lost the race drops its own
        // key and uses the winner's.
        if (std::rename(pattern.c_str(), shared.dir.c_str()) != 0)
            bruk::delete_recursive(pattern);
    }
    return keys.emplace(bits, shared).first->second;
}

void build_package(const rsa_key& key, const std::string& out, const std::vector<std::string>& options)
{
    std::vector<std::string> argv{"/usr/bin/python3", tool, "build", key.pem(), out};
    argv.insert(argv.end(), options.begin(), options.end());
    run_ok(argv);
}

std::string cache_name(const std::string& content)
{
    return "file_cache_v2_" + xstd::hexcode(bruk::get_md5(content));
}

}  // namespace signed_test
