// Reference pictures: the plug-in, loaded and driven through plugMain as a
// host does, renders the built-in demo performer with a few settings; each
// last frame is compared with a committed PNG. Rendered on the demo clock
// at fixed host times, so the pictures are the same on every run.
//
// Regenerate them on purpose (after a deliberate change of the look) with
//   FX_UPDATE_REFERENCES=1 FX_DEMO_CLOCK=1 build/tests/look/reference_tests
// then look at tests/reference/*.png before committing them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "PluginSuite.h"
#include "Png.h"

namespace {

constexpr int kW = 192, kH = 108;
constexpr int kFrames = 10;  // long enough for the stabilisers, physics and motion history
constexpr double kFps = 24.0;

struct Reference {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    int width = kW, height = kH;
    int frames = kFrames;
};

const Reference kReferences[] = {
    {"ocean", {}},
    {"aqua", {{"Palette", 1}}},
    {"ink", {{"Palette", 2}}},
    {"toxic", {{"Palette", 3}}},
    {"ice", {{"Palette", 4}}},
    {"splash-angle-0", {{"Splash_Angle", 0}, {"Splash", 1}}},
    {"splash-angle-90", {{"Splash_Angle", 90}, {"Splash", 1}}},
    {"refraction-0", {{"Refraction", 0}}},
    {"volume-3d", {{"Volume_3D", 1}}},
    {"full-frame", {{"Scope", 0}}},
    {"motion-reveal", {{"Motion_Mode", 1}}},
    // Over 360 rows the pre-pass keeps 360: its waves and caustics, at the
    // default and the finest ripples, read back at twice and three times
    // its size.
    {"ocean-720p", {}, 1280, 720},
    {"fine-ripples-720p", {{"Ripple_Scale", 10}}, 1280, 720},
    {"fine-ripples-1080p", {{"Ripple_Scale", 10}}, 1920, 1080},
};

void PrintTo(const Reference& ref, std::ostream* os)
{
    *os << ref.name;
}

// Every debris material at full Debris on the moving performer, large enough
// that a piece is several pixels across and long enough (1.7 s) that pieces
// fly in front of the body and behind it and lie near the floor.
constexpr int kDebrisW = 320, kDebrisH = 180, kDebrisFrames = 40;
Reference debrisReference(const char* name, float material)
{
    return {name, {{"Material", material}, {"Debris", 1.f}}, kDebrisW, kDebrisH, kDebrisFrames};
}
const Reference kDebrisReferences[] = {
    debrisReference("debris-fragment", 2),  debrisReference("debris-solid", 3),
    debrisReference("debris-leaf-paper", 4), debrisReference("debris-water", 5),
    debrisReference("debris-viscous", 6),   debrisReference("debris-gas-fire", 7),
    debrisReference("debris-light", 8),     debrisReference("debris-sparks", 9),
    debrisReference("debris-sand-dust", 10), debrisReference("debris-digital", 11),
};

// Quorl Echo: its echoes trail the demo's walk; and with the performer
// standing still (the same frame over and over, step 0) they fan out along
// the drift.
struct EchoReference : Reference {
    int step = 1;
};

const EchoReference kEchoReferences[] = {
    {{"echo-neon", {}}},
    {{"echo-ember", {{"Palette", 1}}}},
    {{"echo-aurora", {{"Palette", 2}}}},
    {{"echo-mono", {{"Palette", 3}, {"Glow", 1}}}},
    {{"echo-studio-3d", {{"Studio_3D", 1}}}},
    {{"echo-standing", {{"Drift_Angle", 160}}}, 0},
};

std::string referencePath(const char* name)
{
    return std::string(REFERENCE_DIR) + "/" + name + ".png";
}

using ReferencePictures = PluginSuite<Reference>;
using EchoReferencePictures = PluginSuite<EchoReference, harness::Built::Echo>;

// The last of the reference's frames of the demo, premultiplied, rows
// top-down; frame i is demo frame 30 + i x step.
qrender::Image render(harness::Plugin& p, const Reference& ref, int step = 1)
{
    const int w = ref.width, h = ref.height;
    qrender::Image result(w, h);
    void* inst = p.instantiate(w, h);
    EXPECT_NE(inst, nullptr);
    if (!inst)
        return result;
    for (const auto& [name, value] : ref.settings) {
        const int index = p.paramIndex(name);
        EXPECT_GE(index, 0) << name;
        EXPECT_TRUE(p.setParam(inst, index, value)) << name;
    }
    harness::HostFramebuffer host;
    harness::InputTexture input;
    EXPECT_TRUE(host.create(w, h));
    for (int i = 0; i < ref.frames; ++i) {
        EXPECT_TRUE(uploadDemoFrame(input, w, h, 30 + i * step, kFps));
        EXPECT_TRUE(p.setTime(inst, (30 + i) / kFps));
        host.bind();
        host.clear(0, 0, 0, 0);
        EXPECT_TRUE(p.process(inst, {input.record()}, host.fbo()));
    }
    result.rgba = host.readRGBA8();
    harness::flipRows(result.rgba, w, h);
    EXPECT_TRUE(p.deinstantiate(inst));
    return result;
}

void compareWithReference(const Reference& ref, const qrender::Image& got)
{
    const std::string path = referencePath(ref.name);
    std::string error;

    if (std::getenv("FX_UPDATE_REFERENCES")) {
        qrender::Image straight = got;
        harness::unpremultiply(straight.rgba);
        ASSERT_TRUE(qrender::writePng(path, straight, &error)) << error;
        GTEST_SKIP() << "wrote " << path;
    }

    qrender::Image want;
    ASSERT_TRUE(qrender::readPng(path, &want, &error)) << error;
    ASSERT_EQ(want.width, ref.width);
    ASSERT_EQ(want.height, ref.height);
    harness::premultiply(want.rgba);

    // Per pixel: every channel within 16 levels of the reference, allowing a
    // few pixels more (a droplet edge landing one pixel over), and the mean
    // difference small. A changed look moves far more than that.
    long outliers = 0, sum = 0, drawn = 0;
    int largest = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(got.rgba[i + c]) - int(want.rgba[i + c]));
            worst = std::max(worst, d);
            sum += d;
        }
        largest = std::max(largest, worst);
        outliers += worst > 16;
        drawn += got.rgba[i + 3] > 0;
    }
    const long pixels = static_cast<long>(ref.width) * ref.height;
    std::printf("%s: largest channel difference %d, %ld pixels over 16, mean %.3f\n", ref.name, largest, outliers,
                static_cast<double>(sum) / (pixels * 4.0));
    EXPECT_LE(outliers, pixels / 200) << ref.name << ": pixels off by more than 16 levels";
    EXPECT_LE(static_cast<double>(sum) / (pixels * 4.0), 1.0) << ref.name << ": mean difference per channel";
    EXPECT_GT(drawn, pixels / 50) << ref.name << ": the picture is (nearly) empty";
}

TEST_P(ReferencePictures, MatchWithinTolerance)
{
    compareWithReference(GetParam(), render(*plugin_, GetParam()));
}

TEST_P(EchoReferencePictures, MatchWithinTolerance)
{
    const EchoReference& ref = GetParam();
    compareWithReference(ref, render(*plugin_, ref, ref.step));
}

std::string caseName(const Reference& ref)
{
    std::string name = ref.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

std::string testName(const ::testing::TestParamInfo<Reference>& info)
{
    return caseName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Water, ReferencePictures, ::testing::ValuesIn(kReferences), testName);
INSTANTIATE_TEST_SUITE_P(Debris, ReferencePictures, ::testing::ValuesIn(kDebrisReferences), testName);
INSTANTIATE_TEST_SUITE_P(Echo, EchoReferencePictures, ::testing::ValuesIn(kEchoReferences),
                         [](const ::testing::TestParamInfo<EchoReference>& info) { return caseName(info.param); });

}  // namespace
