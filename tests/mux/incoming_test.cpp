// What the multiplexer tells its sink of the bytes it read and has not
// handed over: a frame not yet whole, and whole frames a pause holds.
#include "mux_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mux_test;

const certificate& shared_certificate()
{
    static const certificate made = make_certificate("incoming");
    return made;
}

// The sink hears the bytes each time they cross a step, up or down, and
// hears them go once the frames are handed over.
TEST(Incoming, AFrameNotYetWholeIsToldAsItCrossesEachStep)
{
    memory_session session("incoming.example");
    session.start();
    session.deliver(muxv2_reply("Incoming Grid", shared_certificate().pem));
    const long long channel = session.mux->open_channel("public", false);
    const int64_t step = bruk::rptMux::incoming_step;
    const std::string whole = frame(channel, std::string(2 * step + step / 2, 'b'));
    // As a socket reads it, the last piece with the frame's end.
    const size_t piece = 64 * 1024;
    size_t at = 0;
    for (; at + piece < whole.size(); at += piece)
        session.deliver(whole.substr(at, piece));
    EXPECT_EQ(session.events->told(), (std::vector<int64_t>{step, 2 * step}));
    EXPECT_TRUE(session.events->snapshot().empty());

    session.deliver(whole.substr(at));
    EXPECT_EQ(session.events->told(), (std::vector<int64_t>{step, 2 * step, 0}));
    EXPECT_EQ(session.events->snapshot().size(), 1u);
}

TEST(Incoming, WholeFramesAPauseHoldsAreToldUntilTheyAreHandedOver)
{
    memory_session session("incoming-pause.example");
    session.start();
    session.deliver(muxv2_reply("Incoming Pause Grid", shared_certificate().pem));
    const long long channel = session.mux->open_channel("public", false);
    const int64_t step = bruk::rptMux::incoming_step;
    const std::string one = frame(channel, std::string(step / 2, 'p'));
    session.mux->pause_receive(true);
    session.deliver(one + one + one);
    ASSERT_EQ(session.events->told().size(), 1u);
    EXPECT_EQ(session.events->told().front(), 3 * static_cast<int64_t>(one.size()));

    session.mux->pause_receive(false);
    const std::vector<int64_t> handed{3 * static_cast<int64_t>(one.size()), 0};
    for (int i = 0; i < 20000 && session.events->told() != handed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session.events->told(), handed);
    EXPECT_EQ(session.events->snapshot().size(), 3u);
}

}  // namespace
