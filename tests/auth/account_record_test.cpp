// The packet record of a saved proxy account, against the byte vectors of the
// packet format.
#include "base/bruk_exception.h"
#include "base/xstd-text-hex.h"
#include "http/bruk_http_auth_account.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that a saved proxy account packs to fixed bytes and comes back from them. The tests build
// the bytes through the packet's push, which appends to a string, and read them with pop, which
// takes the record off the end and shortens the string. Whole, embedded, cut and altered records
// are covered.
std::string packed(const http_authentication_dialog_data& account)
{
    std::string bytes;
    bruk_packet<http_authentication_dialog_data>::push(bytes, account);
    return bytes;
}

struct record_case {
    const char* name;
    http_authentication_dialog_data account;
    const char* hex;
    http_authentication_dialog_data read_back;
};

TEST(ProxyAccountRecord, BytesAndReadBack)
{
    // The flag comes first as T or F, then each text followed by its length: bob gives 626f62 03
    // 01, while an empty text is the single byte 00.
    const record_case cases[] = {
        {"remember keeps the password", {"bob", "pw", true}, "54626f62030170770201", {"bob", "pw", true}},
        {"without remember the password is left out", {"bob", "pw", false}, "46626f62030100", {"bob", "", false}},
        {"empty account", {"", "", false}, "460000", {"", "", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = packed(c.account);
        EXPECT_EQ(xstd::hexcode(bytes), c.hex);
        // Each field starts out wrong, so one that pop leaves unset fails the checks below.
        http_authentication_dialog_data back{"stale", "stale", !c.read_back.remember};
        bruk_packet<http_authentication_dialog_data>::pop(bytes, back);
        EXPECT_EQ(back.user, c.read_back.user);
        EXPECT_EQ(back.password, c.read_back.password);
        EXPECT_EQ(back.remember, c.read_back.remember);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(ProxyAccountRecord, PopsFromTheEndOfALongerPacket)
{
    std::string bytes("earlier");
    bruk_packet<http_authentication_dialog_data>::push(bytes, {"ann", "secret", true});
    http_authentication_dialog_data back;
    bruk_packet<http_authentication_dialog_data>::pop(bytes, back);
    EXPECT_EQ(back.user, "ann");
    EXPECT_EQ(back.password, "secret");
    EXPECT_EQ(bytes, "earlier");
}

TEST(ProxyAccountRecord, TruncatedOrDamagedBytesFail)
{
    const std::string whole = packed({"bob", "pw", true});
    // Cutting at the front removes what pop reaches last: cut 1 loses just the flag, cut 9 leaves
    // a single byte.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string bytes = whole.substr(cut);
        http_authentication_dialog_data back;
        EXPECT_THROW(bruk_packet<http_authentication_dialog_data>::pop(bytes, back), bruk::exception);
    }
    std::string damaged = whole;
    damaged[0] = 'X';
    http_authentication_dialog_data back;
    EXPECT_THROW(bruk_packet<http_authentication_dialog_data>::pop(damaged, back), bruk::exception);
}

}  // namespace
