// The main pass, the pre-pass and the state pass draw only the tiles the
// effect's coverage allows; everywhere else they leave transparent black,
// which must be exactly what drawing the whole frame gives. While the
// relighting and the motion reveal are off, the main pass also runs the
// plain main program, which must draw what the full one draws. Two
// instances of the plug-in, one made with FX_NO_TILES set (whole frames, one
// main program), render the same demo frames
// with the same settings through plugMain, as a host does; their pictures
// must be equal to the bit, over a table of settings that move the plume and
// the spray (Water) or the echoes (Echo), change the target the main pass
// draws into, or make the wrapper draw everywhere.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PluginSuite.h"

namespace {

constexpr int kW = 320, kH = 180;
constexpr int kFrames = 8;
constexpr double kFps = 12.0;  // a quick walk, so the plume and the spray move

struct Case {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    int originX = 0, originY = 0;  // host viewport origin in a larger framebuffer
    int padding = 0;               // texels of host padding right of and above the picture
    // The host's viewport, when it differs from the size the instance was
    // made at (kW x kH): droplets and the plume then lie in the instance's
    // aspect while the frame is drawn at the viewport's.
    int viewportW = kW, viewportH = kH;
};

const Case kCases[] = {
    {"defaults", {}},
    {"splash-behind", {{"Splash_Angle", 0}, {"Splash", 1}}},
    {"splash-down", {{"Splash_Angle", 270}, {"Splash", 1}}},
    {"fast-spray", {{"Speed", 3}, {"Splash", 1}}},
    {"no-splash", {{"Splash", 0}}},
    {"strong-refraction", {{"Refraction", 1}, {"Ripple_Scale", 10}}},
    {"volume-3d", {{"Volume_3D", 1}}},
    {"motion-reveal", {{"Motion_Mode", 1}}},
    {"render-scale-50", {{"Render_Scale", 3}}},
    {"debris-auto", {{"Material", 1}}},
    {"offset-viewport", {}, 24, 10},
    {"padded-input", {}, 0, 0, 40},
    {"narrower-viewport", {{"Splash", 1}}, 0, 0, 0, 240, 180},
    {"taller-viewport", {{"Speed", 3}}, 0, 0, 0, 320, 250},
    {"narrower-viewport-scale-50", {{"Render_Scale", 3}}, 0, 0, 0, 240, 180},
    {"narrower-viewport-debris", {{"Material", 1}}, 0, 0, 0, 240, 180},
    // Over 360 rows: the pre-pass is smaller than the main pass.
    {"pre-pass-below-full-size", {{"Splash", 1}, {"Ripple_Scale", 10}}, 0, 0, 0, 640, 480},
    {"state-finer-than-the-field", {{"Splash", 1}}, 0, 0, 0, 960, 600},
};

// Quorl Echo: its echoes come from the history, which only the echo
// maximum shows the coverage; it leaves inertia to the framework, relights
// with the wrapper's Studio_3D and draws its glow from a fixed-size pre-pass.
const Case kEchoCases[] = {
    {"defaults", {}},
    {"studio-3d", {{"Studio_3D", 1}}},
    {"strong-inertia", {{"Inertia", 2}}},
    {"wide-drift-up", {{"Drift", 1}, {"Drift_Angle", 90}, {"Glow", 1}}},
    {"one-echo-alpha-key", {{"Echoes", 1.5f}, {"Mask_Source", 0}}},
    {"short-delay-studio-3d-scale-50", {{"Delay", 0.02f}, {"Studio_3D", 0.5f}, {"Render_Scale", 3}}},
    {"full-frame", {{"Scope", 0}}},
    {"motion-reveal", {{"Motion_Mode", 1}}},
    {"debris-auto", {{"Material", 1}}},
    {"offset-viewport", {}, 24, 10},
    {"padded-input", {}, 0, 0, 40},
    {"narrower-viewport-studio-3d", {{"Studio_3D", 1}}, 0, 0, 0, 240, 180},
    {"portrait-viewport", {{"Drift", 1}}, 0, 0, 0, 150, 266},
    {"odd-viewport-scale-75", {{"Render_Scale", 2}}, 0, 0, 0, 301, 171},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

using Tiles = PluginSuite<Case>;
using EchoTiles = PluginSuite<Case, harness::Built::Echo>;

// The host framebuffer after each frame, whole (viewport and its surround).
std::vector<std::vector<uint8_t>> render(harness::Plugin& p, const Case& c, bool tiled)
{
    if (!tiled)
        setenv("FX_NO_TILES", "1", 1);
    void* inst = p.instantiate(kW, kH, c.originX, c.originY);
    unsetenv("FX_NO_TILES");
    EXPECT_NE(inst, nullptr);
    std::vector<std::vector<uint8_t>> frames;
    if (!inst)
        return frames;
    for (const auto& [name, value] : c.settings)
        EXPECT_TRUE(p.setParam(inst, p.paramIndex(name), value)) << name;

    harness::HostFramebuffer host;
    harness::InputTexture input;
    EXPECT_TRUE(host.create(c.viewportW + 2 * c.originX, c.viewportH + 2 * c.originY));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(uploadDemoFrame(input, c.viewportW, c.viewportH, 40 + i, kFps, c.padding));
        EXPECT_TRUE(p.setTime(inst, (40 + i) / kFps));
        host.bind();
        host.clear(0.2f, 0.4f, 0.6f, 1.0f);  // the surround must come back untouched
        glViewport(c.originX, c.originY, c.viewportW, c.viewportH);
        EXPECT_TRUE(p.process(inst, {input.record()}, host.fbo()));
        frames.push_back(host.readRGBA8());
    }
    EXPECT_TRUE(p.deinstantiate(inst));
    return frames;
}

void expectTilesEqualWholeFrames(harness::Plugin& p, const Case& c)
{
    const auto tiled = render(p, c, true);
    const auto whole = render(p, c, false);
    ASSERT_EQ(tiled.size(), whole.size());
    for (size_t f = 0; f < tiled.size(); ++f) {
        ASSERT_EQ(tiled[f].size(), whole[f].size());
        long differing = 0, drawn = 0;
        for (size_t i = 0; i < tiled[f].size(); i += 4) {
            differing += tiled[f][i] != whole[f][i] || tiled[f][i + 1] != whole[f][i + 1] ||
                         tiled[f][i + 2] != whole[f][i + 2] || tiled[f][i + 3] != whole[f][i + 3];
            drawn += whole[f][i + 3] > 0 && whole[f][i + 3] < 255;
        }
        EXPECT_EQ(differing, 0) << c.name << ", frame " << f;
        EXPECT_GT(drawn, 0) << c.name << ", frame " << f << ": the effect drew nothing to compare";
    }
}

TEST_P(Tiles, DrawExactlyWhatWholeFramesDraw)
{
    expectTilesEqualWholeFrames(*plugin_, GetParam());
}

TEST_P(EchoTiles, DrawExactlyWhatWholeFramesDraw)
{
    expectTilesEqualWholeFrames(*plugin_, GetParam());
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Water, Tiles, ::testing::ValuesIn(kCases), caseName);
INSTANTIATE_TEST_SUITE_P(Echo, EchoTiles, ::testing::ValuesIn(kEchoCases), caseName);

}  // namespace
