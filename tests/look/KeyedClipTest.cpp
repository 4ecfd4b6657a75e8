// A keyed clip under the luma key: where the performer has walked away from,
// nothing of it may stay. The edge smoother follows small alpha changes at
// its rate, and what it leaves behind must fade with that rate at every
// frame rate, and the key must not count a faint leftover of a pose as body.
// The demo performer walks for a second and a half at 24, 60 and 120 frames
// a second through Quorl Water (Mask_Source "Luma Key") and Quorl Echo (on
// the luma key from the start, here with Studio_3D and echoes right behind
// the body); the last frame must be transparent wherever the performer stood
// solidly between 1.0 and 0.4 s before and has not come near since.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PluginSuite.h"

namespace {

constexpr int kW = 320, kH = 180;
constexpr double kSeconds = 1.5;

struct Case {
    const char* name;
    harness::Built plugin;
    double fps;
    std::vector<std::pair<const char*, float>> settings;
    int margin;  // pixels around recent poses the effect may legitimately draw in
};

const std::vector<std::pair<const char*, float>> kWaterLuma = {{"Mask_Source", 1}, {"Splash", 0}};
// Echoes on the body's own path (no drift), the newest at most 0.2 s old.
const std::vector<std::pair<const char*, float>> kEchoLuma = {{"Drift", 0}, {"Delay", 0.05f}, {"Studio_3D", 1}};

const Case kCases[] = {
    {"water-24", harness::Built::Water, 24.0, kWaterLuma, 16},
    {"water-60", harness::Built::Water, 60.0, kWaterLuma, 16},
    {"water-120", harness::Built::Water, 120.0, kWaterLuma, 16},
    {"echo-24", harness::Built::Echo, 24.0, kEchoLuma, 24},
    {"echo-60", harness::Built::Echo, 60.0, kEchoLuma, 24},
    {"echo-120", harness::Built::Echo, 120.0, kEchoLuma, 24},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A context per process is shared with the other suites; the plug-in is chosen per case.
class KeyedClip : public PluginSuite<Case> {};

// The demo's alpha, premultiplied picture rows bottom-up as the host's framebuffer reads.
std::vector<uint8_t> demoAlpha(int index, double fps)
{
    qrender::Image picture = qrender::demoFrame(kW, kH, index, fps);
    harness::flipRows(picture.rgba, kW, kH);
    std::vector<uint8_t> alpha(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = picture.rgba[i * 4 + 3];
    return alpha;
}

// `mask` widened by `r` pixels each way (a square).
std::vector<uint8_t> dilate(const std::vector<uint8_t>& mask, int r)
{
    std::vector<uint8_t> rows(mask.size(), 0), out(mask.size(), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int d = -r; d <= r && !rows[static_cast<size_t>(y) * kW + x]; ++d) {
                const int xx = std::clamp(x + d, 0, kW - 1);
                rows[static_cast<size_t>(y) * kW + x] = mask[static_cast<size_t>(y) * kW + xx];
            }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int d = -r; d <= r && !out[static_cast<size_t>(y) * kW + x]; ++d) {
                const int yy = std::clamp(y + d, 0, kH - 1);
                out[static_cast<size_t>(y) * kW + x] = rows[static_cast<size_t>(yy) * kW + x];
            }
    return out;
}

TEST_P(KeyedClip, NothingStaysWhereThePerformerHasLeft)
{
    const Case& c = GetParam();
    std::string error;
    harness::Plugin* p = harness::builtPlugin(c.plugin, &error);
    ASSERT_NE(p, nullptr) << error;
    void* inst = p->instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    for (const auto& [name, value] : c.settings)
        ASSERT_TRUE(p->setParam(inst, p->paramIndex(name), value)) << name;
    const int ls = p->paramIndex("Mask_Source");
    ASSERT_GE(ls, 0);
    ASSERT_EQ(p->paramDisplay(inst, ls), "Luma Key");

    const int frames = static_cast<int>(std::lround(kSeconds * c.fps));
    std::vector<uint8_t> stood(static_cast<size_t>(kW) * kH, 0), recent(stood.size(), 0);
    harness::HostFramebuffer host;
    harness::InputTexture input;
    ASSERT_TRUE(host.create(kW, kH));
    std::vector<uint8_t> out;
    for (int i = 0; i <= frames; ++i) {
        ASSERT_TRUE(uploadDemoFrame(input, kW, kH, i, c.fps));
        ASSERT_TRUE(p->setTime(inst, i / c.fps));
        host.bind();
        host.clear(0.f, 0.f, 0.f, 0.f);
        ASSERT_TRUE(p->process(inst, {input.record()}, host.fbo()));
        const double age = (frames - i) / c.fps;
        if (age > 1.0)
            continue;
        const std::vector<uint8_t> a = demoAlpha(i, c.fps);
        for (size_t k = 0; k < a.size(); ++k) {
            if (age >= 0.4)
                stood[k] |= a[k] >= 128;
            else
                recent[k] |= a[k] > 0;
        }
    }
    out = host.readRGBA8();
    ASSERT_TRUE(p->deinstantiate(inst));

    const std::vector<uint8_t> near = dilate(recent, c.margin);
    long left = 0, stays = 0, drawn = 0;
    for (size_t k = 0; k < stood.size(); ++k) {
        drawn += out[k * 4 + 3] > 0;
        if (!stood[k] || near[k])
            continue;
        ++left;
        stays += out[k * 4 + 3] > 0;
    }
    ASSERT_GT(left, 500) << "the performer must have walked out of a part of the frame";
    EXPECT_GT(drawn, 500) << "the effect drew the performer";
    EXPECT_EQ(stays, 0) << stays << " of " << left << " pixels the performer left ("
                        << 100.0 * static_cast<double>(stays) / static_cast<double>(left) << " %) stay covered";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(LumaKey, KeyedClip, ::testing::ValuesIn(kCases), caseName);

}  // namespace
