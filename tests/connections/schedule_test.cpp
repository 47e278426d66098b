// When a connection may try again, on the runtime's clock and random hooks,
// and how a server text configures the transport.
#include "model/tovani_reconnect.h"
#include "model/tovani_server_address.h"

#include "base/bruk_rand.h"
#include "base/bruk_time.h"

#include <gtest/gtest.h>

namespace {

using KvoTovani::ReconnectSchedule;

// Fixes the clock at `now` and the random numbers at `random` for a test.
class FixedClock : public testing::Test {
protected:
    // The earlier hooks are kept before they are replaced, so TearDown can put them back.
    void SetUp() override
    {
        m_clock = bruk::x_relative_time;
        m_rand = bruk::x_rand;
        // The hooks are plain function pointers, so these lambdas cannot capture the fixture. That
        // is why `now` and `random` are static, and why they are set anew for every test.
        bruk::x_relative_time = [] { return now; };
        bruk::x_rand = [] { return random; };
        now = 1000000;
        random = 0;
    }
    void TearDown() override
    {
        // Without this, later tests in the same process would run on a clock that stands still.
        bruk::x_relative_time = m_clock;
        bruk::x_rand = m_rand;
    }

    static inline long long now = 0;
    static inline int random = 0;

private:
    long long (*m_clock)() = nullptr;
    int (*m_rand)() = nullptr;
};

using Backoff = FixedClock;

TEST_F(Backoff, EachBreakWaitsTenSecondsLongerUpToSixty)
{
    ReconnectSchedule schedule;
    EXPECT_LE(schedule.remaining(), 0) << "the first attempt starts at once";
    // The wait is ten seconds for each break in a row, capped at sixty: the third gives 30000, the
    // sixth 60000, and the seventh stays there. The clock does not move, so remaining() shows the
    // whole wait.
    const long long expected[] = {10000, 20000, 30000, 40000, 50000, 60000, 60000, 60000};
    for (long long wait : expected) {
        schedule.attemptStarted();
        schedule.broken();
        EXPECT_EQ(schedule.remaining(), wait);
    }
}

TEST_F(Backoff, TheRandomPartAddsUpToThreeSeconds)
{
    ReconnectSchedule schedule;
    // This is 23999, and 23999 modulo 3000 is 2999, the largest random part. The raw number must
    // not reach the wait.
    random = 3000 * 7 + 2999;
    schedule.broken();
    EXPECT_EQ(schedule.remaining(), 10000 + 2999);
}

TEST_F(Backoff, ALoginResetsTheFactor)
{
    ReconnectSchedule schedule;
    schedule.broken();
    schedule.broken();
    schedule.broken();
    // A fourth break in a row would wait 40000; after the login it counts as the first again.
    schedule.loggedIn();
    schedule.broken();
    EXPECT_EQ(schedule.remaining(), 10000);
}

TEST_F(Backoff, AClosingByTheServerAllowsTheNextAttemptAtOnce)
{
    ReconnectSchedule schedule;
    schedule.broken();
    schedule.broken();
    // Both the running wait of 20000 and the factor must go: the break that follows waits 10000,
    // not 30000.
    schedule.closedByServer();
    EXPECT_LE(schedule.remaining(), 0);
    schedule.broken();
    EXPECT_EQ(schedule.remaining(), 10000);
}

TEST_F(Backoff, AnAnsweredPasswordWaitsOneToThreeSeconds)
{
    ReconnectSchedule schedule;
    schedule.broken();
    schedule.broken();
    // The wait is 1000 plus the random part, so 1999 gives 2999, the top of the range.
    random = 1999;
    schedule.passwordAnswered();
    EXPECT_EQ(schedule.remaining(), 2999);
    // remaining() is measured against the clock, so moving it by the whole wait is enough to allow
    // the attempt.
    now += 2999;
    EXPECT_LE(schedule.remaining(), 0);
    EXPECT_EQ(schedule.attempts(), 1);
}

TEST_F(Backoff, TheRegistrysWishResetsEverything)
{
    ReconnectSchedule schedule;
    schedule.broken();
    schedule.reset();
    EXPECT_LE(schedule.remaining(), 0);
    EXPECT_EQ(schedule.attempts(), 1);
}

// One row of the table. `target` is the text before the first slash, `transports` the text after
// it, and `forced` tells whether there was a slash at all, even with nothing behind it.
struct AddressCase {
    const char* name;
    const char* server;
    const char* target;
    const char* host;
    int port;
    const char* transports;
    bool forced;
};

class ServerText : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerText, ConfiguresTargetPortAndTransports)
{
    const AddressCase& row = GetParam();
    const KvoTovani::ServerAddress address = KvoTovani::parseServerAddress(QString::fromUtf8(row.server));
    EXPECT_EQ(address.target.toStdString(), row.target);
    EXPECT_EQ(address.host.toStdString(), row.host);
    EXPECT_EQ(address.port, row.port);
    EXPECT_EQ(address.transports.toStdString(), row.transports);
    EXPECT_EQ(address.forced, row.forced);
}

// A port counts only when digits alone follow the colon: "chat.example:8000" gives host
// "chat.example" and port 8000, while "chat.example:80x" stays whole as the host and takes the
// default 7615.
const AddressCase addressCases[] = {
    {"Host", "chat.example", "chat.example", "chat.example", 7615, "", false},
    {"HostAndPort", "chat.example:8000", "chat.example:8000", "chat.example", 8000, "", false},
    {"HostPortAndTransport", "127.0.0.1:4000/direct", "127.0.0.1:4000", "127.0.0.1", 4000, "direct", true},
    {"HostAndTransports", "chat.example/tls http", "chat.example", "chat.example", 7615, "tls http", true},
    {"ColonWithoutDigits", "chat.example:", "chat.example:", "chat.example:", 7615, "", false},
    {"PortNotANumber", "chat.example:80x", "chat.example:80x", "chat.example:80x", 7615, "", false},
    {"EmptyTransportList", "chat.example/", "chat.example", "chat.example", 7615, "", true},
    {"SecondSlashBelongsToTheList", "h:1/a/b", "h:1", "h", 1, "a/b", true},
    {"Empty", "", "", "", 7615, "", false},
};

INSTANTIATE_TEST_SUITE_P(Table, ServerText, testing::ValuesIn(addressCases),
                         [](const testing::TestParamInfo<AddressCase>& row) { return std::string(row.param.name); });

}  // namespace
