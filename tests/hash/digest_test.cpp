/*
 * Checks the MD4, MD5 and SHA-512 digests against published test vectors, then against themselves
 * when the same bytes arrive in other shapes. The tables pair an input with lower-case hex, which
 * the tests compare with the hex form of the raw digest. Two helpers serve the buffer tests: one
 * cuts a string into a netbuf of several pieces, the other counts the pieces, so a test can tell
 * that the input really was split and stayed so.
 */
#include "base/bruk_hash.h"
#include "base/xstd-text-hex.h"

#include "support/netbuf_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 80 and 62 bytes, both past what one 64-byte MD4 or MD5 block holds with its padding: 62 + 1 + 8
// = 71, so even the shorter takes a second block. They are defined above the tables, which copy
// them during start-up in the order of the file.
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

// FIPS 180-2, appendix C.
const digest_case sha512_cases[] = {
    {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
     "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {std::string(1000000, 'a'), "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
                                "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
};

std::string sha512_of(const netbuf& data)
{
    xstd::sha512 digest;
    digest.update(data);
    return digest.finish();
}

TEST(Digest, Sha512Fips180)
{
    // The 112-byte input just misses fitting one 128-byte SHA-512 block: 112 + 1 + 16 = 129.
    // substr keeps the million letters out of a failure message.
    for (const auto& c : sha512_cases)
        EXPECT_EQ(xstd::hexcode(sha512_of(netbuf::from_string(c.input))), c.hex) << c.input.substr(0, 20);
}

TEST(Digest, Sha512FedInSeveralBuffers)
{
    xstd::sha512 digest;
    digest.update(netbuf::from_string("ab"));
    // An empty buffer in between must change nothing.
    digest.update(netbuf());
    digest.update(netbuf::from_string("c"));
    EXPECT_EQ(digest.finish(), sha512_of(netbuf::from_string("abc")));
}

int pieces_of(const netbuf& data)
{
    int pieces = 0;
    for (netbuf::iterator it(data); it.valid(); it.next())
        ++pieces;
    return pieces;
}

// The same bytes as a buffer of shared pieces cut at the given lengths.
netbuf in_pieces(const std::string& bytes, const std::vector<size_t>& cuts)
{
    netbuf out;
    size_t at = 0;
    // Cuts are lengths, not positions, and may not add up to more than the input, as substr throws
    // past its end. "abc" with {1} becomes "a" and "bc".
    for (size_t cut : cuts) {
        out.append(netbuf::from_string(bytes.substr(at, cut)));
        at += cut;
    }
    out.append(netbuf::from_string(bytes.substr(at)));
    return out;
}

TEST(Digest, MultiChunkBufferEqualsOnePiece)
{
    std::string bytes;
    // i * 7 alone repeats after 256 bytes; adding i / 256 shifts each run by one (byte 0 is 0,
    // byte 256 is 1), so mixed-up blocks would alter the digest.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7 + i / 256);
    const struct {
        std::string data;
        std::vector<size_t> cuts;
    } cases[] = {
        {"abc", {1}},
        {"abc", {2}},
        {bytes, {1, 63, 64, 127, 1}},
        {bytes, {111, 17, 1000, 2048}},
    };
    for (const auto& c : cases) {
        const netbuf split = in_pieces(c.data, c.cuts);
        // If append joined its pieces, the comparisons below would pass without testing a split
        // buffer.
        ASSERT_GT(pieces_of(split), 1);
        ASSERT_EQ(split.size(), static_cast<int>(c.data.size()));
        EXPECT_EQ(bruk::get_md5(split), xstd::get_md5(c.data)) << c.data.size();
        EXPECT_EQ(sha512_of(split), sha512_of(netbuf::from_string(c.data))) << c.data.size();
        EXPECT_GT(pieces_of(split), 1) << "digesting merged the buffer";
    }
    EXPECT_EQ(xstd::hexcode(bruk::get_md5(in_pieces("abc", {1}))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(bruk::get_md5(netbuf()), xstd::get_md5(""));
}

}  // namespace
