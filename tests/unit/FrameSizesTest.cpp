#include <gtest/gtest.h>

#include <cmath>

#include "framework/FrameSizes.h"

namespace {

TEST(FieldHeight, KeepsAspectWithLowerClamp)
{
    struct Case {
        uint32_t w, h;
        int expected;
    } cases[] = {
        {1920, 1080, 270}, {1280, 720, 270}, {10000, 1, 16}, {100, 4000, 19200},
        {0, 0, 480},  // both clamped to 1
        {640, 0, 16}, {481, 1, 16}, {960, 1, 16}, {3, 2, 320},
        {1001, 1, 16}, {2, 1, 240}, {479, 1, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::fieldHeight(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// The pipeline passes the context's largest texture size: a very tall
// viewport gets the tallest field the context can hold, and the lower
// clamp still wins over a limit below it.
TEST(FieldHeight, CappedAtTheLargestTexture)
{
    EXPECT_EQ(fx::fieldHeight(100, 4000, 16384), 16384);
    EXPECT_EQ(fx::fieldHeight(1, 10000, 16384), 16384);
    EXPECT_EQ(fx::fieldHeight(1080, 1920, 16384), 853);
    EXPECT_EQ(fx::fieldHeight(100, 4000, 8), 16);
}

TEST(RenderScale, AutoAndFixedEntries)
{
    struct Case {
        float option;
        int w, h;
        int pw, ph;
    } cases[] = {
        {0, 3840, 2160, 3840, 2160},  // exactly the Auto budget
        {0, 4000, 2160, 4000, 2160},  // r ~ 0.98 stays at full size
        {0, 5120, 2880, 3840, 2160},  // r = 0.75
        {0, 4096, 2400, 3762, 2205},  // r ~ 0.9186
        {1, 5120, 2880, 5120, 2880},  // Full
        {2, 101, 20, 76, 16},         // 75%, with the lower clamp
        {3, 1920, 1080, 960, 540},    // 50%
        {2.4f, 1000, 1000, 750, 750}, // nearest entry
        {7, 1920, 1080, 1920, 1080},  // unknown entries are Auto
        {0, 0, 0, 16, 16},
        {0, 1, 1, 16, 16},
    };
    for (const auto& c : cases) {
        const float s = fx::renderScale(c.option, c.w, c.h);
        const fx::Size p = fx::processingSize(c.w, c.h, s);
        EXPECT_EQ(p.width, c.pw) << c.option << " on " << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.ph) << c.option << " on " << c.w << "x" << c.h;
    }
    EXPECT_FLOAT_EQ(fx::autoRenderScale(5120, 2880), 0.75f);
    EXPECT_NEAR(fx::autoRenderScale(4096, 2400), 0.9186, 1e-4);
    EXPECT_EQ(fx::autoRenderScale(4000, 2160), 1.0f);
}

TEST(InertiaPreFilter, OnlyForGenericInertiaAboveFourMillionPixels)
{
    EXPECT_FALSE(fx::inertiaPreFilter(true, {2000, 2000}));  // exactly 4,000,000
    EXPECT_TRUE(fx::inertiaPreFilter(true, {2001, 2000}));
    EXPECT_FALSE(fx::inertiaPreFilter(false, {3840, 2160}));
}

TEST(FrameInterval, HostTimeCases)
{
    struct Step {
        double now;
        float expected;
    };
    const Step steps[] = {
        {5.0, 1.0f / 60.0f},    // first frame: no previous step
        {5.0, 1.0f / 60.0f},    // standing still
        {6.0, 1.0f / 15.0f},    // a one-second gap is clamped
        {6.001, 1.0f / 240.0f}, // too short a gap is clamped up
        {6.021, 0.02f},
        {3.0, 1.0f / 60.0f},    // backwards
    };
    double last = -1.0;
    for (const auto& s : steps)
        EXPECT_NEAR(fx::frameInterval(s.now, last), s.expected, 1e-6) << "at " << s.now;
    EXPECT_EQ(last, 3.0);

    // A host that never sends a time: always 1/60.
    double never = -1.0;
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(fx::frameInterval(0.0, never), 1.0f / 60.0f);
}

TEST(RoundHalfAway, Halves)
{
    EXPECT_EQ(fx::roundHalfAway(2.5), 3);
    EXPECT_EQ(fx::roundHalfAway(-2.5), -3);
    EXPECT_EQ(fx::roundHalfAway(2.4999), 2);
    EXPECT_EQ(fx::roundHalfAway(NAN), 0);
    EXPECT_EQ(fx::roundHalfAway(1e300), 2147483647);
}

}  // namespace
