#include "bruk_hash.h"
#include "xstd-text-hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct digest_case {
    std::string input;
    const char* hex;
};

// The test suite of RFC 1320, appendix A.5.
const digest_case md4_cases[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {alnum, "043f8582f241db351ce627e153e7f0e4"},
    {digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

// The test suite of RFC 1321, appendix A.5.
const digest_case md5_cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {digits, "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Digest, Md4Rfc1320)
{
    for (const auto& c : md4_cases) {
        const std::string digest = xstd::get_md4(c.input);
        EXPECT_EQ(digest.size(), 16u);
        EXPECT_EQ(xstd::hexcode(digest), c.hex) << c.input;
    }
}

TEST(Digest, Md5Rfc1321)
{
    for (const auto& c : md5_cases) {
        EXPECT_EQ(xstd::hexcode(xstd::get_md5(c.input)), c.hex) << c.input;
        EXPECT_EQ(bruk::get_md5(c.input), xstd::get_md5(c.input)) << c.input;
    }
}

}  // namespace
