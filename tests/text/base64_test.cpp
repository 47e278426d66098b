#include "base/bruk_exception.h"
#include "base/xstd-text-b64.h"

#include "support/netbuf_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string encode(const std::string& data, const char* alphabet = xstd::base64_encoding)
{
    return xstd::encode_base64(data, alphabet).to_string();
}

std::string decode(const std::string& text, const char* alphabet = xstd::base64_encoding)
{
    std::string bytes = text;
    xstd::decode_base64(bytes, alphabet);
    return bytes;
}

struct vector_case {
    std::string data;
    std::string text;
};

// RFC 4648, section 10.
const vector_case rfc4648[] = {
    {"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},          {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648Vectors)
{
    for (const auto& c : rfc4648) {
        EXPECT_EQ(encode(c.data), c.text) << c.data;
        EXPECT_EQ(decode(c.text), c.data) << c.text;
    }
}

TEST(Base64, UnpaddedFinalGroup)
{
    const vector_case cases[] = {{"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"f", "Zg"}, {"fo", "Zm8"}};
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.text), c.data) << c.text;
}

TEST(Base64, MalformedTextThrows)
{
    const char* const bad[] = {
        "Zg==Zg==",  // pad before the last group
        "Z===",      // pad in the second position
        "====",      // pad in the first position
        "Zg=x",      // pad followed by a digit
        "Zm9vZ",     // a lone final digit
        "Z",         // the same with nothing before it
        "Zg=",       // a short group with a pad
        "Zm9v Zg==", // a character outside the alphabet
        "Zm9\xff",   // a byte from 0x80
        "Zg==\n",    // a line break after the pad
        "Zm9vZm9=Zm9v",     // a pad ending a group before the last
        "Zm9vZm\x80vZm9v", // a byte from 0x80 inside a group before the last
    };
    for (const char* text : bad) {
        std::string bytes = text;
        try {
            xstd::decode_base64(bytes, xstd::base64_encoding);
            ADD_FAILURE() << "accepted " << text;
        } catch (const bruk::exception& e) {
            EXPECT_EQ(e.description(), "/xstd/base64/decode:Decode error") << text;
        }
    }
}

TEST(Base64, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(decode(encode(all.substr(0, n))), all.substr(0, n));
    EXPECT_EQ(encode("\xff\xfe\x00"s), "//4A");
}

TEST(Base64, OutputIsExactlySized)
{
    EXPECT_EQ(xstd::encode_base64("abcdefg", 7, xstd::base64_encoding).size(), 12);
    EXPECT_TRUE(xstd::encode_base64("x", 0, xstd::base64_encoding).empty());
    EXPECT_TRUE(xstd::encode_base64("x", -5, xstd::base64_encoding).empty());
    // Refused before any byte is read: the text would not fit in a buffer.
    EXPECT_THROW(xstd::encode_base64("x", 1610612736, xstd::base64_encoding), bruk::exception);
}

TEST(Base64, OtherAlphabet)
{
    const char* const url_safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
    EXPECT_EQ(encode("\xfb\xff", url_safe), "-_8.");
    EXPECT_EQ(decode("-_8.", url_safe), "\xfb\xff");
    EXPECT_THROW(decode("+/8=", url_safe), bruk::exception);
}

}  // namespace
