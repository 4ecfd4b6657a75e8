// The analysis passes as a host sees them: the built plug-in driven through
// plugMain with a keyed performer, its output read back from the host's
// framebuffer.
#include "PluginFixture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Small, wide pictures keep the frames cheap: a 160 x 40 instance has a 480 x 120 field.
constexpr int kW = 160, kH = 40;

// A keyed performer: an opaque warm ellipse with a soft edge on a
// transparent background, centred at (cx, cy) pixels. Premultiplied, rows bottom-up.
std::vector<uint8_t> performer(float cx, float cy)
{
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4, 0);
    const float rx = 0.13f * kW, ry = 0.33f * kH;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float d =
                std::hypot((static_cast<float>(x) + 0.5f - cx) / rx, (static_cast<float>(y) + 0.5f - cy) / ry);
            const float a = std::clamp((1.1f - d) / 0.2f, 0.f, 1.f);
            uint8_t* p = &px[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(std::lround(210.f * a));
            p[1] = static_cast<uint8_t>(std::lround(150.f * a));
            p[2] = static_cast<uint8_t>(std::lround(100.f * a));
            p[3] = static_cast<uint8_t>(std::lround(255.f * a));
        }
    }
    return px;
}

const uint8_t* pixel(const std::vector<uint8_t>& px, int x, int y)
{
    return &px[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y)
{
    int d = 0;
    for (int c = 0; c < 4; ++c)
        d = std::max(d, std::abs(int(pixel(a, x, y)[c]) - int(pixel(b, x, y)[c])));
    return d;
}

// How far the output is from showing the input untouched at a pixel. The
// stabilised input the effect shows keeps no colour of its own for pixels
// of at most 2 % coverage (their colour cannot be told from noise), so
// there only the alpha counts.
int untouchedError(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out, int x, int y)
{
    if (pixel(in, x, y)[3] <= 5)
        return std::abs(int(pixel(in, x, y)[3]) - int(pixel(out, x, y)[3]));
    return largestDifference(in, out, x, y);
}

class AnalysisThroughPlugMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ctx_ = harness::GLContext::create(&error);
        ASSERT_TRUE(ctx_) << error;
        ASSERT_TRUE(host_.create(kW, kH));
        inst_ = plugin().instantiate(kW, kH);
        ASSERT_NE(inst_, nullptr);
    }
    void TearDown() override
    {
        if (inst_) {
            EXPECT_TRUE(plugin().deinstantiate(inst_));
        }
    }

    void set(const char* name, float value)
    {
        const int index = plugin().paramIndex(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(plugin().setParam(inst_, index, value)) << name;
    }

    // One frame at 60 fps of the performer at (cx, cy); returns the input
    // and the host's picture.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> frame(float cx, float cy = 0.5f * kH)
    {
        std::vector<uint8_t> in = performer(cx, cy);
        EXPECT_TRUE(input_.valid() ? input_.update(in.data()) : input_.create(kW, kH, in.data()));
        EXPECT_TRUE(plugin().setTime(inst_, frames_++ / 60.0));
        host_.bind();
        host_.clear(0.f, 0.f, 0.f, 0.f);
        EXPECT_TRUE(plugin().process(inst_, {input_.record()}, host_.fbo()));
        return {std::move(in), host_.readRGBA8()};
    }

    std::unique_ptr<harness::GLContext> ctx_;
    harness::InputTexture input_;
    harness::HostFramebuffer host_;
    void* inst_ = nullptr;
    int frames_ = 0;
};

// From the very first frame, where the performer stands the picture is an
// opaque body of water in the palette's blues, not the performer's warm
// colours; far from it (ahead of the plume, which streams to the left)
// the frame stays transparent.
TEST_F(AnalysisThroughPlugMain, KeyedPerformerBecomesAWaterBody)
{
    const auto [in, out] = frame(0.5f * kW);
    const uint8_t* centre = pixel(out, kW / 2, kH / 2);
    EXPECT_GE(centre[3], 250);
    EXPECT_GT(centre[2], centre[0]) << "blue over red";
    EXPECT_GT(largestDifference(in, out, kW / 2, kH / 2), 40) << "not the input's colour";
    for (int y = 0; y < kH; ++y)
        for (int x = kW * 3 / 4; x < kW; ++x)
            ASSERT_EQ(pixel(out, x, y)[3], 0) << "far from the performer at " << x << "," << y;
}

// Motion_Mode "Motion": the effect shows only where the performer moves.
// Standing still, once the reveal trail has faded, the picture is the
// untouched input; moving, the effect appears along its moving edges while
// the space ahead of it still shows the (transparent) input.
TEST_F(AnalysisThroughPlugMain, MotionModeRevealsTheEffectOnlyWhereThePerformerMoves)
{
    set("Motion_Mode", 1.f);
    set("Motion", 1.f);
    // The reveal trail starts from whatever its new textures hold (on some
    // drivers not zero); a short decay lets any of it fade below what shows
    // within six frames.
    set("Motion_Decay", 0.5f);
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> f;
    for (int i = 0; i < 6; ++i)
        f = frame(0.4f * kW);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            worst = std::max(worst, untouchedError(f.first, f.second, x, y));
    EXPECT_LE(worst, 2) << "a still performer shows the input";

    float cx = 0.4f * kW;
    for (int i = 0; i < 3; ++i)
        f = frame(cx += 3.f);
    const auto& [in, out] = f;
    const int leading = static_cast<int>(cx + 0.13f * kW) - 1;   // pixels the body just covered
    const int trailing = static_cast<int>(cx - 0.13f * kW) - 1;  // pixels it just left
    EXPECT_GT(largestDifference(in, out, leading, kH / 2), 40) << "the effect shows at the leading edge";
    EXPECT_GT(largestDifference(in, out, trailing, kH / 2), 20) << "and in the trail behind it";
    for (int y = 0; y < kH; ++y)
        for (int x = kW * 7 / 8; x < kW; ++x)
            ASSERT_LE(untouchedError(in, out, x, y), 2) << "ahead of the performer at " << x << "," << y;
}

// A host whose texture record gives a hardware size of 0 (some fill in only
// the picture's size) gets the same picture as one that reports the
// allocation: the picture is never stabilised at 1 x 1.
TEST_F(AnalysisThroughPlugMain, HardwareSizeZeroMeansThePictureSize)
{
    void* reported = plugin().instantiate(kW, kH);
    ASSERT_NE(reported, nullptr);
    harness::InputTexture second;
    for (int i = 0; i < 4; ++i) {
        const float cx = 0.45f * kW + 2.f * i;
        const std::vector<uint8_t> in = performer(cx, 0.5f * kH);
        ASSERT_TRUE(second.valid() ? second.update(in.data()) : second.create(kW, kH, in.data()));
        ASSERT_TRUE(plugin().setTime(reported, frames_ / 60.0));
        host_.bind();
        host_.clear(0.f, 0.f, 0.f, 0.f);
        ASSERT_TRUE(plugin().process(reported, {second.record()}, host_.fbo()));
        const std::vector<uint8_t> expected = host_.readRGBA8();

        ASSERT_TRUE(input_.valid() ? input_.update(in.data()) : input_.create(kW, kH, in.data()));
        input_.record()->HardwareWidth = 0;
        input_.record()->HardwareHeight = 0;
        ASSERT_TRUE(plugin().setTime(inst_, frames_++ / 60.0));
        host_.bind();
        host_.clear(0.f, 0.f, 0.f, 0.f);
        ASSERT_TRUE(plugin().process(inst_, {input_.record()}, host_.fbo()));
        ASSERT_EQ(host_.readRGBA8(), expected) << "frame " << i;
    }
    EXPECT_TRUE(plugin().deinstantiate(reported));
}

// A host that makes the instance at 0 x 0 (it does not know the output size
// yet) and then draws frames at kW x kH gets, from the first frame on, what
// an instance made at that size draws; one resized to 0 x 0 likewise.
TEST_F(AnalysisThroughPlugMain, ZeroViewportInstanceDrawsAtTheFramesSize)
{
    void* unsized = plugin().instantiate(0, 0);
    ASSERT_NE(unsized, nullptr);
    void* resized = plugin().instantiate(kW, kH);
    ASSERT_NE(resized, nullptr);
    ASSERT_TRUE(plugin().resize(resized, 0, 0));
    for (int i = 0; i < 3; ++i) {
        const auto [in, expected] = frame(0.45f * kW + 2.f * i);
        long drawn = 0;
        for (size_t k = 3; k < expected.size(); k += 4)
            drawn += expected[k] > 0;
        ASSERT_GT(drawn, 0) << "frame " << i << ": the reference drew nothing";
        for (void* inst : {unsized, resized}) {
            ASSERT_TRUE(plugin().setTime(inst, (frames_ - 1) / 60.0));
            host_.bind();
            host_.clear(0.f, 0.f, 0.f, 0.f);
            ASSERT_TRUE(plugin().process(inst, {input_.record()}, host_.fbo()));
            const std::vector<uint8_t> got = host_.readRGBA8();
            long differing = 0;
            for (size_t k = 0; k < got.size(); ++k)
                differing += got[k] != expected[k];
            EXPECT_EQ(differing, 0) << "frame " << i << (inst == unsized ? ", made at 0 x 0" : ", resized to 0 x 0");
        }
    }
    EXPECT_TRUE(plugin().deinstantiate(unsized));
    EXPECT_TRUE(plugin().deinstantiate(resized));
}

}  // namespace

// A host that hands the picture in a larger allocation (its padding opaque
// magenta) gets what an exact texture of the same picture gets: the passes
// read the visible part alone, from the host's texture and from the
// stabilised picture that stands in for it in the host's layout.
TEST_F(AnalysisThroughPlugMain, APaddedInputDrawsWhatTheExactPictureDraws)
{
    struct Case {
        const char* what;
        float renderScale;  // the option's index
        float edgeSmooth;
        float motionMode;
        int spareWidth, spareHeight;
    } cases[] = {
        {"full scale, stabilised", 1.f, 0.8f, 0.f, 32, 8},
        {"full scale, stabilised, wide padding", 1.f, 0.8f, 0.f, 96, 0},
        {"full scale, motion reveal", 1.f, 0.8f, 1.f, 32, 8},
        {"50%, stabilised", 3.f, 0.8f, 0.f, 32, 8},
        {"75%, stabilised, wide padding", 2.f, 0.8f, 0.f, 96, 0},
        {"50%, motion reveal", 3.f, 0.8f, 1.f, 32, 8},
        {"50%, the host's picture read directly", 3.f, 0.f, 0.f, 32, 8},
        {"75%, the host's picture read directly", 2.f, 0.f, 0.f, 8, 40},
    };
    for (const Case& c : cases) {
        void* exact = plugin().instantiate(kW, kH);
        void* padded = plugin().instantiate(kW, kH);
        ASSERT_NE(exact, nullptr);
        ASSERT_NE(padded, nullptr);
        for (void* inst : {exact, padded}) {
            ASSERT_TRUE(plugin().setParam(inst, plugin().paramIndex("Render_Scale"), c.renderScale));
            ASSERT_TRUE(plugin().setParam(inst, plugin().paramIndex("Edge_Smooth"), c.edgeSmooth));
            ASSERT_TRUE(plugin().setParam(inst, plugin().paramIndex("Motion_Mode"), c.motionMode));
        }
        harness::InputTexture exactInput, paddedInput;
        int worst = 0;
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint8_t> in = performer(0.45f * kW + 3.f * i, 0.5f * kH);
            ASSERT_TRUE(exactInput.create(kW, kH, in.data()));
            ASSERT_TRUE(paddedInput.create(kW, kH, in.data(), kW + c.spareWidth, kH + c.spareHeight));
            std::vector<uint8_t> out[2];
            int k = 0;
            for (auto [inst, input] : {std::pair{exact, &exactInput}, std::pair{padded, &paddedInput}}) {
                ASSERT_TRUE(plugin().setTime(inst, i / 60.0));
                host_.bind();
                host_.clear(0.f, 0.f, 0.f, 0.f);
                ASSERT_TRUE(plugin().process(inst, {input->record()}, host_.fbo()));
                out[k++] = host_.readRGBA8();
            }
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    worst = std::max(worst, largestDifference(out[0], out[1], x, y));
        }
        // A few levels where the refraction's reads reach the frame's edge.
        EXPECT_LE(worst, 8) << c.what;
        EXPECT_TRUE(plugin().deinstantiate(exact));
        EXPECT_TRUE(plugin().deinstantiate(padded));
    }
}
