#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/FrameClock.h"
#include "platform/Platform.h"

namespace {

using Source = FrameClock::Source;

TEST(FrameClock, DemoClockWithoutHostTimeStaysAtZero)
{
    FrameClock c;
    for (int i = 1; i <= 3; ++i) {
        c.advance(Source::Demo, 0);
        EXPECT_EQ(c.frame(), i);
        EXPECT_EQ(c.time(), 0.f);
        EXPECT_EQ(c.deltaTime(), 0.f);
    }
}

TEST(FrameClock, DemoClockSteps)
{
    struct Step {
        double host;
        float time, delta;
    };
    const Step steps[] = {
        {1.0, 1.0f, 0.25f},         // a jump from 0 is capped at a quarter second
        {1.1, 1.1f, 0.1f},
        {11.1, 11.1f, 0.25f},       // jump forward by 10 s
        {11.1, 11.1f, 0.f},         // standing still
        {10.0, 10.0f, 0.f},         // backwards
        {4095.99, 4095.99f, 0.25f},
        {4097.5, 1.5f, 0.f},        // wrapped past 4096
        {4097.6, 1.6f, 0.1f},
        {-1.5, -1.5f, 0.f},         // remainder keeps the host time's sign
    };
    FrameClock c;
    for (const auto& s : steps) {
        ASSERT_TRUE(c.setHostTime(s.host));
        c.advance(Source::Demo, 0);
        EXPECT_NEAR(c.time(), s.time, 1e-3) << "host " << s.host;
        EXPECT_NEAR(c.deltaTime(), s.delta, 1e-4) << "host " << s.host;
    }
}

TEST(FrameClock, NonFiniteHostInputsAreRefused)
{
    FrameClock c;
    ASSERT_TRUE(c.setHostTime(2.0));
    EXPECT_FALSE(c.setHostTime(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(c.setHostTime(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(c.hostTime(), 2.0);
    c.advance(Source::Demo, 0);
    EXPECT_TRUE(std::isfinite(c.time()));
    EXPECT_FALSE(c.setBeat(std::numeric_limits<float>::quiet_NaN(), 0.f));
    EXPECT_EQ(c.bpm(), 120.f);
}

TEST(FrameClock, WallClockIgnoresHostTime)
{
    FrameClock c;
    const int64_t start = platform::wallClockNanoseconds();
    c.setHostTime(1000.0);
    c.advance(Source::Wall, start + 500000000);  // 0.5 s after construction (roughly)
    EXPECT_NEAR(c.time(), 0.5f, 0.05f);
    EXPECT_NEAR(c.deltaTime(), c.time(), 1e-6);  // the first frame's delta is its time
    c.advance(Source::Wall, start + 2500000000LL);  // a 2-second host stall
    EXPECT_NEAR(c.deltaTime(), 2.0f, 1e-3);
    EXPECT_EQ(c.frame(), 2);
}

TEST(BarClock, CountsBarsWhenThePhaseFallsBackMoreThanHalf)
{
    FrameClock c;
    EXPECT_EQ(c.bpm(), 120.f);
    EXPECT_EQ(c.advanceBarClock(), 0.f);  // no beat information at all

    FrameClock d;
    const float phases[] = {0.9f, 0.95f, 0.1f};
    float beat = 0.f;
    for (float p : phases) {
        d.setBeat(128.f, p);
        beat = d.advanceBarClock();
    }
    EXPECT_NEAR(beat, 1.1f, 1e-6);

    FrameClock e;
    for (float p : {0.6f, 0.2f}) {
        e.setBeat(128.f, p);
        beat = e.advanceBarClock();
    }
    EXPECT_NEAR(beat, 0.2f, 1e-6);  // a drop of 0.4 is not a new bar
    e.setBeat(128.f, 0.7f);
    EXPECT_NEAR(e.beatClock(), 0.7f, 1e-6);  // reading without counting
}

}  // namespace
