// A host may call with its own scissor box or blending left on for the
// output it composites. They act on what the plug-in draws into the host's
// framebuffer, never on its own passes: the analysis, the memory passes, the
// pre-pass and the debris layers live in targets of their own sizes, where
// the host's box means nothing. Two instances render the same demo frames
// through plugMain, one for a host in the default state, one for a host with
// the setting; the picture inside the scissor box (or, blended over a
// transparent framebuffer, everywhere) must be the default host's, and
// outside the box the host's own pixels must be left alone.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <ostream>
#include <utility>
#include <vector>

#include "PluginSuite.h"

namespace {

constexpr int kW = 240, kH = 136;
constexpr int kFrames = 8;
constexpr double kFps = 12.0;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;  // width 0: no scissor test
    bool contains(int px, int py) const
    {
        return width == 0 || (px >= x && px < x + width && py >= y && py < y + height);
    }
};

struct Case {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    Box scissor;
    bool blending = false;
    // Levels allowed: blending over a transparent framebuffer rounds once
    // more, and a blending host has the debris composed in a picture of our
    // own first, rounded to 8 bits once per layer.
    int tolerance = 0;
};

// The boxes leave out the performer's left side (the field of a pass
// clipped by them would miss the body there) or lie off the origin.
const Case kCases[] = {
    {"scissor-right-half", {}, {kW / 2, 0, kW / 2, kH}},
    {"scissor-inner-box", {{"Splash", 1}}, {30, 20, 150, 90}},
    {"scissor-debris", {{"Material", 1}, {"Debris", 1}}, {kW / 3, 10, kW / 2, kH - 20}},
    {"scissor-glowing-debris", {{"Material", 9}, {"Debris", 1}}, {kW / 3, 10, kW / 2, kH - 20}},
    {"blending", {}, {}, true, 1},
    {"blending-debris", {{"Material", 1}, {"Debris", 1}}, {}, true, 4},
    {"blending-glowing-debris", {{"Material", 9}, {"Debris", 1}}, {}, true, 4},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

using HostSettings = PluginSuite<Case>;

constexpr uint8_t kHostMark[4] = {0, 60, 0, 60};  // the host's own pixels, premultiplied

// The last frame, rows bottom-up; `host` applies the host's setting before
// each call and takes it back after.
std::vector<uint8_t> render(harness::Plugin& p, const Case& c, bool withSetting)
{
    void* inst = p.instantiate(kW, kH);
    EXPECT_NE(inst, nullptr);
    if (!inst)
        return {};
    for (const auto& [name, value] : c.settings)
        EXPECT_TRUE(p.setParam(inst, p.paramIndex(name), value)) << name;
    harness::HostFramebuffer host;
    harness::InputTexture input;
    EXPECT_TRUE(host.create(kW, kH));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(uploadDemoFrame(input, kW, kH, 30 + i, kFps));
        EXPECT_TRUE(p.setTime(inst, (30 + i) / kFps));
        host.bind();
        host.clear(kHostMark[0] / 255.f, kHostMark[1] / 255.f, kHostMark[2] / 255.f, kHostMark[3] / 255.f);
        if (withSetting && c.blending) {
            host.clear(0.f, 0.f, 0.f, 0.f);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        if (withSetting && c.scissor.width > 0) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(c.scissor.x, c.scissor.y, c.scissor.width, c.scissor.height);
        }
        EXPECT_TRUE(p.process(inst, {input.record()}, host.fbo()));
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
    }
    std::vector<uint8_t> px = host.readRGBA8();
    EXPECT_TRUE(p.deinstantiate(inst));
    return px;
}

TEST_P(HostSettings, ActOnlyOnTheOutput)
{
    const Case& c = GetParam();
    const std::vector<uint8_t> want = render(*plugin_, c, false);
    const std::vector<uint8_t> got = render(*plugin_, c, true);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(want.size(), static_cast<size_t>(kW) * kH * 4);
    int wrong = 0, largest = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t at = (static_cast<size_t>(y) * kW + x) * 4;
            const bool inside = c.scissor.contains(x, y);
            int worst = 0;
            for (int k = 0; k < 4; ++k) {
                const int expected = inside ? want[at + k] : kHostMark[k];
                worst = std::max(worst, std::abs(got[at + k] - expected));
            }
            largest = std::max(largest, worst);
            if (worst > c.tolerance) {
                if (wrong++ == 0)
                    firstX = x, firstY = y;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the default host's picture (largest difference " << largest
                        << "), the first at " << firstX << "," << firstY;
}

INSTANTIATE_TEST_SUITE_P(Water, HostSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

}  // namespace
