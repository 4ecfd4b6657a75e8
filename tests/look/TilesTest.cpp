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

#include <algorithm>
#include <cmath>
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
    // Above 0: instead of the demo, a small opaque square that stands with
    // its left edge this many pixels into the frame for two frames, then
    // jumps to the far side: its older echoes and their glow then lie far
    // from the body, where only the echoes' own coverage draws them.
    float dotX = 0.f;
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
    // The plume's reach read from the state, worked out at the viewport's
    // aspect, while the main pass draws at the instance's.
    {"square-viewport-splash-behind", {{"Splash_Angle", 0}, {"Splash", 1}}, 0, 0, 0, 540, 540},
    {"portrait-viewport-splash-behind", {{"Splash_Angle", 0}, {"Splash", 1}}, 0, 0, 0, 360, 640},
    {"square-viewport-splash-rising", {{"Splash_Angle", 30}, {"Splash", 1}}, 0, 0, 0, 600, 600},
};

// Echo settings that keep the older echoes where the square stood while the
// body has jumped away: a long delay, no drift, the glow at full.
const std::vector<std::pair<const char*, float>> kLeftEcho = {{"Glow", 1}, {"Delay", 0.3f}, {"Drift", 0}};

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
    {"square-viewport-glow", {{"Glow", 1}, {"Drift", 1}}, 0, 0, 0, 540, 540},
    // The square's edges at steps of a fraction of a tile (8/3 pixels): an
    // echo or its glow reaches some tile only across its border.
    {"left-echo-on-a-tile-edge", kLeftEcho, 0, 0, 0, kW, kH, 80.0f},
    {"left-echo-past-a-tile-edge", kLeftEcho, 0, 0, 0, kW, kH, 80.7f},
    {"left-echo-mid-tile", kLeftEcho, 0, 0, 0, kW, kH, 81.4f},
    {"left-echo-before-a-tile-edge", kLeftEcho, 0, 0, 0, kW, kH, 82.1f},
    // Larger: the echoes' texels are finer than the tiles, so the glow's
    // radius is all that brings some tiles in.
    {"left-echo-large-viewport", kLeftEcho, 0, 0, 0, 960, 540, 240.0f},
    {"left-echo-large-viewport-past-an-edge", kLeftEcho, 0, 0, 0, 960, 540, 241.3f},
    {"drifted-echo-on-a-tile-edge", {{"Glow", 1}, {"Delay", 0.3f}, {"Drift", 1}, {"Drift_Angle", 90}}, 0, 0, 0, kW, kH, 80.0f},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

using Tiles = PluginSuite<Case>;
using EchoTiles = PluginSuite<Case, harness::Built::Echo>;

// A bright opaque 10 x 10 square on transparent black with its left edge
// `left` pixels into the frame (a fractional edge covers that column in part)
// and its bottom edge at a third of the height.
bool uploadSquare(harness::InputTexture& input, int width, int height, float left)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4, 0);
    const int bottom = height / 3;
    for (int y = bottom; y < bottom + 10; ++y) {
        for (int x = 0; x < width; ++x) {
            const float cover = std::clamp(std::min(static_cast<float>(x) + 1.f - left, left + 10.f - static_cast<float>(x)), 0.f, 1.f);
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = p[3] = static_cast<uint8_t>(std::lround(255.f * cover));
        }
    }
    return input.valid() ? input.update(px.data()) : input.create(width, height, px.data());
}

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
        if (c.dotX > 0.f)
            EXPECT_TRUE(uploadSquare(input, c.viewportW, c.viewportH, i < 2 ? c.dotX : 0.8f * c.viewportW));
        else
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
