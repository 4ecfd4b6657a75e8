// The mask field passes on a real context: the downsample's coverage rules
// (alpha, luma key, whole frame) and luma, the two separable blurs against a
// reference computed here from the field's own mask, and the field size the
// pipeline picks for wide and tall instance viewports.
#include "FieldReadback.h"
#include "TestEffects.h"

#include <algorithm>
#include <cmath>

#include "framework/MaskFieldPass.h"
#include "kit/GLScopes.h"

namespace {

class MaskFieldTest : public PassTest {
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pass_.compileField());
        ASSERT_TRUE(pass_.compileBlur());
    }
    void TearDown() override
    {
        pass_.release();
        targets_.release();
        input_.release();
        PassTest::TearDown();
    }

    // Runs the three passes on `picture` into a fresh 480 x fieldHeight set.
    // The input is allocated larger than the picture, as hosts do, so the
    // pass must honour maxUV. Returns the field.
    FloatImage run(const Picture& picture, int fieldHeight, float maskMode, float lumaKey, int spareWidth = 32,
                   int spareHeight = 8)
    {
        targets_.release();
        EXPECT_TRUE(targets_.field.create(fx::kFieldWidth, fieldHeight, GL_RGBA16F));
        EXPECT_TRUE(targets_.blurScratch.create(fx::kFieldWidth, fieldHeight, GL_RGBA16F));
        EXPECT_TRUE(input_.create(picture.width, picture.height, picture.px.data(), picture.width + spareWidth,
                                  picture.height + spareHeight));
        fx::MaskFieldInputs in;
        in.input.texture = input_.id();
        in.input.maxUV[0] = static_cast<float>(picture.width) / static_cast<float>(picture.width + spareWidth);
        in.input.maxUV[1] = static_cast<float>(picture.height) / static_cast<float>(picture.height + spareHeight);
        in.fieldTexel[0] = 1.0f / fx::kFieldWidth;
        in.fieldTexel[1] = 1.0f / static_cast<float>(fieldHeight);
        in.maskMode = maskMode;
        in.lumaKey = lumaKey;
        kit::ScopedViewport keep;
        pass_.run(targets_, in, quad_);
        return readTarget(targets_.field);
    }

    fx::MaskFieldPass pass_;
    fx::MaskFieldTargets targets_;
    harness::InputTexture input_;
};

constexpr float kHalfTolerance = 2e-3f;  // RGBA16F storage between the passes

// Full Frame: every texel is covered, blurs included up to the borders (edge
// clamping), while a still carries the picture's luma.
TEST_F(MaskFieldTest, FullFrameCoversEverythingAndKeepsTheLuma)
{
    Picture pic(480, 32);                           // one picture pixel per field texel
    pic.fillColumns(0, 160, {128, 128, 128, 255});  // opaque grey
    pic.fillColumns(160, 320, {64, 64, 64, 128});   // half-covered grey, straight luma 0.5
    // 320..480 transparent
    const FloatImage f = run(pic, 32, 2.f, 0.12f);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const Texel t = f.at(x, y);
            ASSERT_NEAR(t[0], 1.f, 1e-3f) << x << "," << y;
            ASSERT_NEAR(t[1], 1.f, 1e-3f) << x << "," << y;
            ASSERT_NEAR(t[2], 1.f, 1e-3f) << x << "," << y;
        }
    }
    // Luma of the premultiplied picture, away from the band edges.
    EXPECT_NEAR(f.at(80, 16)[3], 128.f / 255.f, kHalfTolerance);
    EXPECT_NEAR(f.at(240, 16)[3], 64.f / 255.f, kHalfTolerance);
    EXPECT_NEAR(f.at(400, 16)[3], 0.f, kHalfTolerance);
}

// Nothing covered gives a field of zeros in every channel, also when the
// transparent texels carry colour (only alpha decides, in both keyed modes).
TEST_F(MaskFieldTest, TransparentInputGivesAnEmptyField)
{
    Picture pic(120, 8);
    pic.fillColumns(0, 120, {255, 255, 255, 0});
    struct Case {
        float mode, key;
    } cases[] = {{0.f, 0.12f}, {1.f, 0.12f}, {1.f, 0.f}};  // at key 0 a black pixel would sit on the threshold
    for (const Case& c : cases) {
        // Padded as hosts do, with opaque magenta beyond the picture: the
        // outermost taps must not mix any of it into the field's edge.
        const FloatImage f = run(pic, 16, c.mode, c.key);
        for (size_t i = 0; i < f.px.size(); ++i)
            ASSERT_EQ(f.px[i], 0.f) << "mode " << c.mode << " key " << c.key << " at texel " << i / 4;
    }
}

// Luma key: coverage is a smoothstep of the straight (un-premultiplied) luma
// over key +- 0.04; half the coverage exactly at the key, full from key +
// 0.04 whatever the pixel's alpha, down to a single 8-bit level; a pixel of
// no alpha no coverage, whatever the colour.
TEST_F(MaskFieldTest, LumaKeyAroundItsThreshold)
{
    const float key = 128.f / 255.f;
    auto expected = [&](float y) {
        const float t = std::clamp((y - (key - 0.04f)) / 0.08f, 0.f, 1.f);
        return t * t * (3.f - 2.f * t);
    };
    struct Band {
        std::array<uint8_t, 4> rgba;
        float coverage;
    } bands[] = {
        {{117, 117, 117, 255}, 0.f},                      // below key - 0.04
        {{128, 128, 128, 255}, 0.5f},                     // at the key
        {{131, 131, 131, 255}, expected(131.f / 255.f)},  // on the ramp
        {{139, 139, 139, 255}, 1.f},                      // key + 0.04 and above
        {{70, 70, 70, 128}, 1.f},                         // half covered, straight luma 0.547
        {{40, 40, 40, 128}, 0.f},                         // half covered, straight luma 0.31
        {{1, 1, 1, 1}, 1.f},                              // white at one level of alpha
        {{5, 5, 5, 5}, 1.f},                              // white at 2 % alpha
        {{255, 255, 255, 0}, 0.f},                        // invalid colour with no alpha
    };
    const int n = static_cast<int>(std::size(bands));
    Picture pic(480, 16);
    for (int b = 0; b < n; ++b)
        pic.fillColumns(b * 48, (b + 1) * 48, bands[b].rgba);
    const FloatImage f = run(pic, 16, 1.f, key);
    for (int b = 0; b < n; ++b)
        EXPECT_NEAR(f.at(b * 48 + 24, 8)[0], bands[b].coverage, kHalfTolerance) << "band " << b;
}

// Separable 2D Gaussian of the field's own r with edge clamping, as the two
// blur passes define it: 9 taps of sigma 2 into g, 15 taps by a stride of 3
// of sigma 12 into b.
FloatImage referenceBlur(const FloatImage& field)
{
    const int w = field.width, h = field.height;
    auto blur1D = [](auto sample, int radius, int stride, float twoSigmaSq) {
        float sum = 0.f, weight = 0.f;
        for (int i = -radius; i <= radius; ++i) {
            const float wi = std::exp(-static_cast<float>(i * i) / twoSigmaSq);
            sum += wi * sample(i * stride);
            weight += wi;
        }
        return sum / weight;
    };
    FloatImage horizontal(w, h), out(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto r = [&](int d) { return field.at(std::clamp(x + d, 0, w - 1), y)[0]; };
            horizontal.set(x, y, {0.f, blur1D(r, 4, 1, 8.f), blur1D(r, 7, 3, 32.f), 0.f});
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto g = [&](int d) { return horizontal.at(x, std::clamp(y + d, 0, h - 1))[1]; };
            auto b = [&](int d) { return horizontal.at(x, std::clamp(y + d, 0, h - 1))[2]; };
            out.set(x, y, {field.at(x, y)[0], blur1D(g, 4, 1, 8.f), blur1D(b, 7, 3, 32.f), field.at(x, y)[3]});
        }
    }
    return out;
}

// A keyed disc near the bottom edge: g and b are the 2D blurs of r (so the
// vertical pass must blur g and b, not r again), 1 deep inside the body,
// about 0.5 on the outline, and clamped, not wrapped, at the borders.
TEST_F(MaskFieldTest, BlursAreTheSeparableGaussiansOfTheMask)
{
    const int fh = 96;
    Picture pic(480, fh);
    for (int y = 0; y < fh; ++y) {
        for (int x = 0; x < 480; ++x) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - 240.f, static_cast<float>(y) + 0.5f - 30.f);
            if (d < 45.f)
                pic.set(x, y, {180, 140, 120, 255});
        }
    }
    const FloatImage f = run(pic, fh, 0.f, 0.12f, 0, 0);
    const FloatImage ref = referenceBlur(f);
    float worstG = 0.f, worstB = 0.f;
    for (int y = 0; y < fh; ++y) {
        for (int x = 0; x < 480; ++x) {
            worstG = std::max(worstG, std::abs(f.at(x, y)[1] - ref.at(x, y)[1]));
            worstB = std::max(worstB, std::abs(f.at(x, y)[2] - ref.at(x, y)[2]));
        }
    }
    EXPECT_LT(worstG, 4e-3f);
    EXPECT_LT(worstB, 4e-3f);

    const Texel centre = f.at(240, 30);
    EXPECT_NEAR(centre[0], 1.f, 1e-3f);
    EXPECT_NEAR(centre[1], 1.f, 1e-3f);
    EXPECT_NEAR(centre[2], 1.f, 1e-3f);
    const Texel outline = f.at(285, 30);  // right edge of the disc
    EXPECT_NEAR(outline[1], 0.5f, 0.1f);
    EXPECT_NEAR(outline[2], 0.5f, 0.1f);
    EXPECT_NEAR(f.at(300, 30)[1], 0.f, 1e-3f);  // g falls to 0 within a few texels
    EXPECT_GT(f.at(300, 30)[2], 0.05f);         // b still reaches there
    EXPECT_NEAR(f.at(320, 30)[2], 0.f, 2e-3f);  // and not beyond about 21 texels
}

using FieldSizeTest = GLTest;

// The pipeline sizes its fields from the instance viewport it was given,
// not from the host's framebuffer: 480 wide, the aspect kept, at least 16
// rows. (A viewport too tall for the context's largest texture renders in
// the soak tests; one frame of it costs tens of seconds on llvmpipe.)
TEST_F(FieldSizeTest, WideAndTallInstanceViewports)
{
    struct Case {
        uint32_t w, h;
        int expected;
    } cases[] = {{4000, 100, 16}, {32, 48, 720}};
    for (const Case& c : cases) {
        TestEffect fx(kResolutionEffect);
        TestHost host;
        ASSERT_TRUE(host.create(16, 16, 16, 16));
        const FFGLViewportStruct vp{0, 0, c.w, c.h};
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        EXPECT_EQ(host.process(fx), FF_SUCCESS) << c.w << "x" << c.h;
        EXPECT_EQ(fx.analysis().size(), (fx::Size{480, c.expected})) << c.w << "x" << c.h;
        EXPECT_EQ(fx.analysis().mask.field.height(), c.expected);
        EXPECT_EQ(fx.analysis().physics.currentPhysics().height(), c.expected);
        fx.DeInitGL();
    }
}

}  // namespace
