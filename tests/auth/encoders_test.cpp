// Authentication header encoders against published values (RFC 2617, RFC 7617,
// the NTLM protocol document's version-1 example) and the challenge reader's
// edge cases.
#include "base/bruk_exception.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text-hex.h"
#include "http/xnet-http-auth.h"
#include "http/xnet-http-ntlm.h"
#include "support/hex.h"

#include "support/run_process.h"

#include <gtest/gtest.h>

namespace {

using test_support::unhex;


// Checks the fields that answer Basic, Digest and NTLM challenges, and the reader that turns a
// response's challenge fields into schemes and parameters. This helper builds the 407 response
// which that reader and the third NTLM message take as input. Digest is checked first as a bare
// hash and then inside a whole field, where the random part has to be cut out and hashed again.
// The NTLM tests read binary messages at fixed offsets. At the end the driver program's auth
// commands are compared with published values and with the encoders' own results.
xstd::http response_with(const std::vector<std::string>& challenges)
{
    xstd::http response;
    response.is_request = false;
    response.status = 407;
    response.fields["Proxy-Authenticate"] = challenges;
    return response;
}

struct basic_case {
    const char* user;
    const char* password;
    const char* field;
};

TEST(BasicAuth, Rfc7617Examples)
{
    // The second password holds the two UTF-8 bytes of a pound sign, which must reach the base64
    // text unchanged.
    const basic_case cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"test", "123\xC2\xA3", "Basic dGVzdDoxMjPCow=="},
    };
    for (const auto& c : cases) {
        xstd::http request;
        xnet::set_basic_auth(request, true, c.user, c.password);
        EXPECT_EQ(request.get_field("Proxy-Authorization"), c.field);
        // The flag true selects the proxy's field, so the origin server's field must stay unset; a
        // password written there would travel on to the wrong party.
        EXPECT_EQ(request.get_field("Authorization"), "");
    }
}

TEST(BasicAuth, ColonInUserRefused)
{
    // Basic joins user and password with a colon and the receiver splits at the first one, so user
    // a:b with password x would be read as user a with password b:x.
    xstd::http request;
    try {
        xnet::set_basic_auth(request, true, "a:b", "x");
        // Reached when nothing was thrown; it ends the test as failed.
        FAIL();
    } catch (const bruk::exception& e) {
        EXPECT_NE(e.description().find("/xnet/set_basic_auth:Username cannot contain ':'"), std::string::npos);
    }
}

TEST(DigestAuth, Rfc2617Example)
{
    xnet::digest_input in;
    in.user = "Mufasa";
    in.password = "Circle Of Life";
    in.realm = "testrealm@host.com";
    in.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    in.method = "GET";
    in.uri = "/dir/index.html";
    in.qop = "auth";
    in.nc = "00000001";
    in.cnonce = "0a4f113b";
    EXPECT_EQ(xnet::digest_response(in), "6629fae49393a05397450978507c4ef1");
}

TEST(DigestAuth, FieldWithQopCarriesNcAndRandomCnonce)
{
    // The offer lists auth and auth-int. With auth-int not allowed by the call below, the answer
    // has to name auth alone.
    const auto challenges = xnet::get_http_auth(
        response_with({"Digest realm=\"r\", nonce=\"n1\", qop=\"auth,auth-int\", opaque=\"op\""}), true);
    xstd::http request = xstd::get_http_request("GET", "/x", 1, 1);
    xnet::set_digest_auth(request, true, challenges.at("digest"), "ann", "pw", false, "");
    const std::string field = request.get_field("Proxy-Authorization");
    // Searching backwards from position 0 can match at the very start or not at all, which makes
    // this a prefix test. The prefix stops where the random cnonce begins.
    EXPECT_EQ(field.rfind("Digest username=\"ann\", realm=\"r\", qop=\"auth\", algorithm=\"MD5\", uri=\"/x\", "
                          "nonce=\"n1\", nc=00000001, cnonce=\"",
                          0),
              0u)
        << field;
    // The 8 skips the text cnonce=" itself, leaving start on the first character of the value.
    const size_t start = field.find("cnonce=\"") + 8;
    const std::string cnonce = field.substr(start, field.find('"', start) - start);
    EXPECT_EQ(cnonce.size(), 32u);
    // The response depends on the random cnonce, so it cannot be a fixed text. It is computed
    // again from the cnonce found in the field and must match what the field carries.
    xnet::digest_input in{"ann", "pw", "r", "n1", "GET", "/x", "auth", "00000001", cnonce, false, ""};
    EXPECT_NE(field.find("response=\"" + xnet::digest_response(in) + "\", opaque=\"op\""), std::string::npos);

    xstd::http again = xstd::get_http_request("GET", "/x", 1, 1);
    xnet::set_digest_auth(again, true, challenges.at("digest"), "ann", "pw", false, "");
    EXPECT_NE(again.get_field("Proxy-Authorization"), field) << "cnonce must not repeat";
}

TEST(DigestAuth, WithoutQopHashesOnlyHa1NonceHa2)
{
    // Without qop the hash covers HA1, the nonce and HA2 alone, so the expected field has no qop,
    // nc or cnonce. Nothing in it is random, and the whole text can be compared.
    xstd::http request = xstd::get_http_request("GET", "/dir/index.html", 1, 1);
    xnet::set_digest_auth(request, true,
                          {{"realm", "testrealm@host.com"}, {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"}},
                          "Mufasa", "Circle Of Life", false, "");
    // The RFC 2617 example without qop; the value comes from Python's hashlib.
    EXPECT_EQ(request.get_field("Proxy-Authorization"),
              "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", algorithm=\"MD5\", "
              "uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "response=\"670fd8c2df070c60b045671b8b24ff02\"");
}

// The expected map is keyed by the scheme in lower case; the parameter values keep their case, as
// FALSE and UTF-8 show.
struct challenge_case {
    const char* name;
    std::vector<std::string> values;
    xnet::auth_challenges expected;
};

TEST(Challenges, ParsedMergedAndBrokenOnesSkipped)
{
    // A comma inside quotes belongs to the value, so "a, b" stays whole. A field that cannot be
    // parsed is dropped entirely: in the last case the nonce after the junk is lost too, yet the
    // Basic field beside it is kept. Two Basic fields merge into one entry, where realm ends as
    // two and charset is added.
    const challenge_case cases[] = {
        {"bare scheme", {"NTLM"}, {{"ntlm", {}}}},
        {"quoted and plain",
         {"Digest realm=\"a, b\", nonce=xyz, stale=FALSE"},
         {{"digest", {{"realm", "a, b"}, {"nonce", "xyz"}, {"stale", "FALSE"}}}}},
        {"trailing empty value", {"Basic realm="}, {{"basic", {{"realm", ""}}}}},
        {"later value wins and schemes merge",
         {"Basic realm=\"one\"", "basic realm=\"two\", charset=UTF-8"},
         {{"basic", {{"realm", "two"}, {"charset", "UTF-8"}}}}},
        {"unterminated quote skipped, others kept",
         {"Digest realm=\"open", "Basic realm=\"ok\""},
         {{"basic", {{"realm", "ok"}}}}},
        {"no equals sign skipped", {"Digest realm", "NTLM"}, {{"ntlm", {}}}},
        {"junk after quote skipped", {"Digest realm=\"a\"x, nonce=1", "Basic realm=b"}, {{"basic", {{"realm", "b"}}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xnet::get_http_auth(response_with(c.values), true), c.expected) << c.name;
    EXPECT_TRUE(xnet::get_http_auth(response_with({"Basic realm=x"}), false).empty())
        << "a server challenge is not a proxy challenge";
}

struct digest_able_case {
    xnet::auth_params params;
    bool allow_auth_int;
    bool expected;
};

TEST(Challenges, DigestUsability)
{
    // No algorithm means MD5 and no qop means the older form, so empty parameters are usable.
    // MD5-sess needs a cnonce, which is sent just with qop, hence its refusal alone and acceptance
    // with auth. The qop list is matched item by item with spaces trimmed: "auth-int , auth "
    // contains auth, while " ,auth-conf" has an empty item and an unsupported one.
    const digest_able_case cases[] = {
        {{}, false, true},
        {{{"algorithm", "MD5"}}, false, true},
        {{{"algorithm", "SHA-256"}}, false, false},
        {{{"algorithm", "MD5-sess"}}, false, false},
        {{{"algorithm", "MD5-sess"}, {"qop", "auth"}}, false, true},
        {{{"qop", "auth-int"}}, false, false},
        {{{"qop", "auth-int"}}, true, true},
        {{{"qop", "auth, auth-int"}}, false, true},
        {{{"qop", "auth-int , auth "}}, false, true},
        {{{"qop", " ,auth-conf"}}, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xnet::can_digest_auth(c.params, c.allow_auth_int), c.expected)
            << (c.params.count("qop") ? c.params.at("qop") : "") << " "
            << (c.params.count("algorithm") ? c.params.at("algorithm") : "");
}

// The protocol document's NTLM version 1 example: user "User", domain
// "Domain", password "Password", server challenge 0123456789abcdef.
TEST(Ntlm, ProtocolDocumentVersion1Values)
{
    const std::string nonce = unhex("0123456789abcdef");
    EXPECT_EQ(xstd::hexcode(xnet::nt_hash("Password")), "a46ecfd7d3e5be03630ec990b6f5164d");
    EXPECT_EQ(xstd::hexcode(xnet::lm_hash("Password")), "e50ad92fe673450930a80f8c0a5b027b");
    // The response splits its key into three DES keys of 7 bytes, 21 in all. A hash has 16, so the
    // caller adds 5 zero bytes. Each key encrypts the 8-byte challenge, giving 24 bytes.
    EXPECT_EQ(xstd::hexcode(xnet::ntlm_response(xnet::nt_hash("Password") + std::string(5, '\0'), nonce)),
              "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(xstd::hexcode(xnet::ntlm_response(xnet::lm_hash("Password") + std::string(5, '\0'), nonce)),
              "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
}

// Reads a 16-bit little-endian number: the bytes 03 b2 give 0xb203. The casts to unsigned char
// matter where char is signed, since b2 would otherwise widen to a negative number and spoil the
// high bits.
uint16_t short_at(const std::string& m, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(m[at]) | (static_cast<unsigned char>(m[at + 1]) << 8));
}

// Follows a buffer descriptor in an NTLM message: length, allocated length, then the offset from
// the start of the message. A length of 12 with offset 64 returns bytes 64 to 75. Just the low 16
// bits of the offset are read, enough for the short messages built here.
std::string buffer_at(const std::string& m, size_t at)
{
    EXPECT_EQ(short_at(m, at), short_at(m, at + 2));
    return m.substr(short_at(m, at + 4), short_at(m, at));
}

TEST(Ntlm, Type1Layout)
{
    const std::string m = xnet::make_ntlm_type1("Computer", "Domain");
    // The first 16 bytes are the signature with its closing zero, the message type 1 and the
    // flags, the numbers in little-endian order.
    EXPECT_EQ(xstd::hexcode(m.substr(0, 16)), "4e544c4d5353500001000000" "03b20000");
    EXPECT_EQ(buffer_at(m, 24), "COMPUTER");
    EXPECT_EQ(buffer_at(m, 16), "DOMAIN");
    // The host's offset sits 4 bytes into its descriptor at 24. The value 32 puts the host
    // directly after the fixed header, although the domain's descriptor comes first.
    EXPECT_EQ(short_at(m, 28), 32);
}

// The lowest flag bit in the challenge asks for UTF-16 names, the next one for single-byte names;
// the answer must return the flags it was given.
struct type3_case {
    uint16_t challenge_flags;
    uint16_t flags;
    std::string domain, user, host;
};

TEST(Ntlm, Type3LayoutCarriesNtResponseInBothSlots)
{
    // The UTF-16 texts contain zero bytes, so their lengths are given explicitly; built from the
    // bare literal, the first would end after D. Domain and host are expected in upper case, the
    // user as typed.
    const type3_case cases[] = {
        {0x8201, 0x8201, std::string("D\0O\0M\0A\0I\0N\0", 12), std::string("U\0s\0e\0r\0", 8),
         std::string("C\0O\0M\0P\0U\0T\0E\0R\0", 16)},
        {0x8202, 0x8202, "DOMAIN", "User", "COMPUTER"},
    };
    for (const auto& c : cases) {
        const xnet::ntlm_challenge challenge{c.challenge_flags, unhex("0123456789abcdef")};
        const std::string m = xnet::make_ntlm_type3(challenge, "Computer", "Domain", "User", "Password");
        EXPECT_EQ(xstd::hexcode(m.substr(0, 12)), "4e544c4d5353500003000000");
        EXPECT_EQ(buffer_at(m, 28), c.domain);
        EXPECT_EQ(buffer_at(m, 36), c.user);
        EXPECT_EQ(buffer_at(m, 44), c.host);
        EXPECT_EQ(short_at(m, 32), 64) << "domain is the first payload";
        // The same 24 bytes as in the version 1 example, for both name encodings: the choice
        // affects the names but not the hash.
        EXPECT_EQ(xstd::hexcode(buffer_at(m, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
        EXPECT_EQ(buffer_at(m, 12), buffer_at(m, 20)) << "no LM hash leaves the machine";
        // The last descriptor is empty: its length is zero and its offset, checked next, points at
        // the end of the message.
        EXPECT_EQ(short_at(m, 52), 0);
        EXPECT_EQ(short_at(m, 56), m.size());
        EXPECT_EQ(short_at(m, 60), c.flags);
    }
}

struct type2_case {
    std::string field;
    const char* error;
};

TEST(Ntlm, BadType2Refused)
{
    // A type 2 header of exactly 32 bytes, the smallest size that holds the challenge at bytes 24
    // to 31. Cut to 31 it must fail on size; the type 3 variant below is again 32 bytes long, so
    // it gets as far as the type check.
    const std::string good_head = std::string("NTLMSSP\0\x02\0\0\0", 12) + std::string(20, '\0');
    const type2_case cases[] = {
        {"Basic abc", "/xnet/set_ntlm_auth3:No message type 2 response found"},
        {"NTLM", "/xnet/set_ntlm_auth3:No message type 2 response found"},
        {"NTLM " + xstd::encode_base64(good_head.substr(0, 31), xstd::base64_encoding).to_string(),
         "/xnet/ntlm/decode_message_2:Wrong size 31"},
        {"NTLM " + xstd::encode_base64(std::string("NTLMSSP\0\x03", 9) + std::string(23, '\0'), xstd::base64_encoding)
                       .to_string(),
         "/xnet/ntlm/decode_message_2:Wrong type 3"},
    };
    for (const auto& c : cases) {
        xstd::http request;
        try {
            xnet::set_ntlm_auth3(request, true, response_with({c.field}), "h", "d", "u", "p");
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.field;
        } catch (const bruk::exception& e) {
            EXPECT_NE(e.description().find(c.error), std::string::npos) << e.description();
        }
    }
}

// Status 0 is success, 1 an input the encoder refuses, such as a colon in the user, and 2 a wrong
// number of arguments. The output counts just for status 0.
struct driver_case {
    std::vector<std::string> args;
    int status;
    std::string out;
};

TEST(Driver, AuthCommands)
{
    // The smallest complete challenge: 12 bytes of signature and type, 8 for an empty target name,
    // the flags 0x8202 in little-endian order, then the 8-byte server challenge, 32 bytes in all.
    const std::string type2 = xstd::encode_base64(std::string("NTLMSSP\0\x02\0\0\0", 12) + std::string(8, '\0') +
                                                      std::string("\x02\x82\0\0", 4) + unhex("0123456789abcdef"),
                                                  xstd::base64_encoding)
                                  .to_string();
    // The NTLM results come from the encoders themselves, whose bytes are checked above, so these
    // cases test how the driver passes its arguments on. The ntlm3 command takes user, password,
    // domain and host, whereas the function wants host, domain, user and password.
    const driver_case cases[] = {
        {{"basic", "Aladdin", "open sesame"}, 0, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\n"},
        {{"digest", "Mufasa", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET",
          "/dir/index.html", "auth", "00000001", "0a4f113b"},
         0,
         "6629fae49393a05397450978507c4ef1\n"},
        {{"digest", "Mufasa", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET",
          "/dir/index.html", "", "", ""},
         0,
         "670fd8c2df070c60b045671b8b24ff02\n"},
        // MD5-sess of the same example, from Python's hashlib.
        {{"digest", "Mufasa", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET",
          "/dir/index.html", "auth", "00000001", "0a4f113b", "MD5-sess"},
         0,
         "8e3825c57e897f5a0dec6c2d4e5059d0\n"},
        {{"ntlm1", "Computer", "Domain"},
         0,
         xstd::encode_base64(xnet::make_ntlm_type1("COMPUTER", "DOMAIN"), xstd::base64_encoding).to_string() + "\n"},
        {{"ntlm3", "User", "Password", "Domain", "Computer", type2},
         0,
         xstd::encode_base64(xnet::make_ntlm_type3({0x8202, unhex("0123456789abcdef")}, "Computer", "Domain", "User",
                                                   "Password"),
                             xstd::base64_encoding)
                 .to_string() +
             "\n"},
        {{"basic", "a:b", "x"}, 1, ""},
        {{"basic", "only-user"}, 2, ""},
        {{"digest", "a", "b"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {BRUKDRV_PATH, "auth"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = test_support::run_process(argv);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << result.err;
        if (c.status == 0) {
            EXPECT_EQ(result.out, c.out) << c.args[0];
        }
    }
}

}  // namespace
