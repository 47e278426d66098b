// Signed packages made by the independent Python tool (tests/peer/
// signed_package.py) with RSA keys that openssl makes at test time.
#pragma once

#include "signed_env.h"

#include <string>
#include <vector>

namespace signed_test {

// A private key and its "key_ss" form in one directory.
struct rsa_key {
    std::string dir;
    std::string pem() const { return dir + "/key.pem"; }
    std::string key_ss() const { return dir + "/key.ss"; }
};

// Makes a new key of the given size in the directory.
rsa_key make_key(const std::string& dir, int bits);
// One key per size, made on first use and kept beside the test executable,
// so that the test processes of one build share it.
const rsa_key& key_of_bits(int bits);

// Runs the tool's "build" with the given extra arguments and parts
// ("data:FILE", "cached-nocache:FILE", ...).
void build_package(const rsa_key& key, const std::string& out, const std::vector<std::string>& options);

std::string cache_name(const std::string& content);

}  // namespace signed_test
