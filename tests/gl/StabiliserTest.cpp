// The two temporal stabilisers: the field stabiliser driven directly on
// known fields, the picture stabiliser through a whole FXBase at 60 frames
// per second so the rate comes from Edge_Smooth and the measured interval.
#include "FieldReadback.h"
#include "TestEffects.h"

#include <algorithm>
#include <cmath>

#include "framework/Stabilisers.h"
#include "kit/GLScopes.h"

namespace {

constexpr float kSixtieth = 1.0f / 60.0f;

float smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

class FieldStabiliserTest : public PassTest {
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pass_.compile());
        for (auto* t : {&state_.pair.member[0], &state_.pair.member[1], &raw_})
            ASSERT_TRUE(t->create(fx::kFieldWidth, 16, GL_RGBA16F));
        fx::clearTarget(state_.pair.member[0]);
        fx::clearTarget(state_.pair.member[1]);
    }
    void TearDown() override
    {
        pass_.release();
        state_.pair.release();
        raw_.release();
        PassTest::TearDown();
    }

    // One frame of a uniform raw field; returns the stabilised texel.
    Texel step(Texel raw, float amin)
    {
        writeTarget(raw_, FloatImage(fx::kFieldWidth, 16, raw));
        kit::ScopedViewport keep;
        pass_.run(state_, fx::pictureOf(raw_), amin, quad_);
        return readTarget(state_.pair.current()).at(240, 8);
    }

    fx::FieldStabiliserPass pass_;
    fx::FieldStabiliserState state_;
    kit::RenderTarget raw_;
};

void expectTexel(const Texel& got, const Texel& want, const char* what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], 1.5e-3f) << what << ", channel " << c;
}

// Two warm-up frames copy the field; from the third every channel moves
// towards the new field by amin for small changes, by more for larger
// ones, and at once from a change of 0.35.
TEST_F(FieldStabiliserTest, FollowsSmallChangesAtTheRateAndTakesLargeOnesAtOnce)
{
    const float amin = fx::smoothingRate(0.8f, kSixtieth);
    ASSERT_NEAR(amin, 0.28f, 1e-5f);  // 1 - 0.9 x 0.8 at 60 fps

    expectTexel(step({0.5f, 0.5f, 0.5f, 0.5f}, amin), {0.5f, 0.5f, 0.5f, 0.5f}, "first frame");
    expectTexel(step({0.2f, 0.3f, 0.4f, 0.6f}, amin), {0.2f, 0.3f, 0.4f, 0.6f}, "second frame");

    // r +0.05 (a flicker), g +0.45 (a real move), b +0.2 (in between), a unchanged.
    const Texel raw{0.25f, 0.75f, 0.6f, 0.6f};
    const float kB = amin + smooth(0.06f, 0.35f, 0.2f);
    Texel want{0.2f + amin * 0.05f, 0.75f, 0.4f + kB * 0.2f, 0.6f};
    expectTexel(step(raw, amin), want, "third frame");
    // The flicker keeps being followed at 28 % of what is left.
    want[0] += amin * (0.25f - want[0]);
    want[2] += std::min(1.f, amin + smooth(0.06f, 0.35f, 0.6f - want[2])) * (0.6f - want[2]);
    expectTexel(step(raw, amin), want, "fourth frame");
}

// Edge_Smooth 0 gives the pass amin 1: the field passes unchanged.
TEST_F(FieldStabiliserTest, RateOneCopies)
{
    EXPECT_EQ(fx::smoothingRate(0.f, kSixtieth), 1.f);
    for (Texel raw : {Texel{0.1f, 0.2f, 0.3f, 0.4f}, Texel{0.1f, 0.2f, 0.3f, 0.4f}, Texel{0.13f, 0.19f, 0.7f, 0.41f},
                      Texel{0.12f, 0.2f, 0.3f, 0.42f}})
        expectTexel(step(raw, 1.f), raw, "amin 1");
}

// Through a whole FXBase: a picture whose band A flickers by 12/255 of
// alpha, band B drops by 115/255 once (a real move), band C by 64/255 (in
// between: followed faster than a flicker, slower than a move).
class PictureStabiliserTest : public GLTest {
protected:
    static constexpr int kW = 24, kH = 4;

    static Picture picture(uint8_t alphaA, uint8_t alphaB, uint8_t alphaC)
    {
        Picture p(kW, kH);
        // Premultiplied light grey (straight 0.8).
        auto grey = [](uint8_t a) {
            const auto c = static_cast<uint8_t>(std::lround(0.8 * a));
            return std::array<uint8_t, 4>{c, c, c, a};
        };
        p.fillColumns(0, 8, grey(alphaA));
        p.fillColumns(8, 16, grey(alphaB));
        p.fillColumns(16, 24, grey(alphaC));
        return p;
    }

    // One frame, `sixtieths` of a second of host time after the previous
    // one; returns the stabilised alpha of the three bands.
    std::array<float, 3> frame(TestEffect& fx, EffectRig& rig, uint8_t alphaA, uint8_t alphaB, uint8_t alphaC = 200,
                               int sixtieths = 1)
    {
        EXPECT_TRUE(rig.input.update(picture(alphaA, alphaB, alphaC).px.data()));
        frame_ += sixtieths;
        EXPECT_EQ(rig.frame(fx, frame_ / 60.0), FF_SUCCESS);
        const FloatImage p = readTarget(fx.pictureStabiliser().pictures().current());
        EXPECT_EQ(p.width, kW);
        // The colour stays the picture's colour under the stabilised alpha.
        for (int x : {4, 12, 20})
            EXPECT_NEAR(p.at(x, 2)[0], 0.8f * p.at(x, 2)[3], 2.5f / 255.f) << "band at " << x;
        return {p.at(4, 2)[3], p.at(12, 2)[3], p.at(20, 2)[3]};
    }

    int frame_ = -1;
};

float stored(float a)
{
    return std::round(a * 255.f) / 255.f;  // RGBA8 storage of every frame's result
}

TEST_F(PictureStabiliserTest, FlickerIsFollowedAtTheRateAndRealChangesPassAtOnce)
{
    TestEffect fx(kResolutionEffect);
    EffectRig rig;
    ASSERT_TRUE(rig.create(fx, 480, 32, picture(128, 255, 200), 16, 16));
    const float tol = 1.01f / 255.f;
    const float amin = 0.28f;  // Edge_Smooth's default 0.8 at 60 fps
    auto expectBands = [&](std::array<float, 3> got, float a, float b, const char* what, float c = 200.f / 255.f) {
        EXPECT_NEAR(got[0], a, tol) << what << ": band A";
        EXPECT_NEAR(got[1], b, tol) << what << ": band B";
        EXPECT_NEAR(got[2], c, tol) << what << ": band C";
    };

    // The first two frames are the input.
    expectBands(frame(fx, rig, 128, 255), 128.f / 255.f, 1.f, "first frame");
    expectBands(frame(fx, rig, 140, 255), 140.f / 255.f, 1.f, "second frame");
    EXPECT_TRUE(fx.pictureStabiliser().running());

    // A flicker back to 128 is followed at 28 % a frame; B's drop of 0.45
    // is taken at once; C's drop of 0.25 at amin plus the ramp between.
    const float kC = amin + smooth(0.1f, 0.45f, 64.f / 255.f);
    ASSERT_GT(kC, 0.5f);
    ASSERT_LT(kC, 0.8f);
    float a = stored(140.f / 255.f + amin * (128.f - 140.f) / 255.f);
    float c = stored(200.f / 255.f - kC * 64.f / 255.f);
    expectBands(frame(fx, rig, 128, 140, 136), a, 140.f / 255.f, "third frame", c);
    a = stored(a + amin * (128.f / 255.f - a));
    c = stored(c + (amin + smooth(0.1f, 0.45f, c - 136.f / 255.f)) * (136.f / 255.f - c));
    expectBands(frame(fx, rig, 128, 140, 136), a, 140.f / 255.f, "fourth frame", c);

    // Edge_Smooth 0 switches the picture stabiliser off; back on, its two
    // warm-up frames equal the input again.
    setParam(fx, "Edge_Smooth", 0.f);
    EXPECT_EQ(rig.frame(fx, ++frame_ / 60.0), FF_SUCCESS);
    EXPECT_FALSE(fx.pictureStabiliser().running());
    setParam(fx, "Edge_Smooth", 0.8f);
    expectBands(frame(fx, rig, 140, 255), 140.f / 255.f, 1.f, "first frame back on");
    expectBands(frame(fx, rig, 128, 255), 128.f / 255.f, 1.f, "second frame back on");
    a = stored(128.f / 255.f + amin * 12.f / 255.f);
    expectBands(frame(fx, rig, 140, 255), a, 1.f, "blending again");

    // At 30 fps the rate is 1 - 0.72^2, so the retention per second stays
    // the same; the first frame after the change still uses the interval
    // measured on the frame before it. Steps of about 0.09 (still below the
    // ramp) tell the two rates apart.
    a = stored(a + amin * (155.f / 255.f - a));
    expectBands(frame(fx, rig, 155, 255, 200, 2), a, 1.f, "first frame at 30 fps");
    const float amin30 = 1.f - 0.72f * 0.72f;
    a = stored(a + amin30 * (131.f / 255.f - a));
    expectBands(frame(fx, rig, 131, 255, 200, 2), a, 1.f, "second frame at 30 fps");
    fx.DeInitGL();
}

// Edge_Smooth 0 with the person scope: no picture stabilisation, and the
// field stabiliser hands the raw field on unchanged, flicker included.
TEST_F(PictureStabiliserTest, EdgeSmoothZeroCopiesTheField)
{
    TestEffect fx(kResolutionEffect);
    EffectRig rig;
    ASSERT_TRUE(rig.create(fx, 480, 16, picture(128, 255, 200), 16, 16));
    setParam(fx, "Edge_Smooth", 0.f);
    const uint8_t alphas[] = {128, 140, 128, 150, 128};
    for (uint8_t alpha : alphas) {
        ASSERT_TRUE(rig.input.update(picture(alpha, 255, 200).px.data()));
        ASSERT_EQ(rig.frame(fx, ++frame_ / 60.0), FF_SUCCESS);
        EXPECT_FALSE(fx.pictureStabiliser().running());
        const FloatImage raw = readTarget(fx.analysis().mask.field);
        const FloatImage stable = readTarget(fx.analysis().fieldStabiliser.pair.current());
        // Equal up to the sampler's sub-texel rounding at texel centres.
        for (size_t i = 0; i < raw.px.size(); ++i)
            ASSERT_NEAR(raw.px[i], stable.px[i], 1e-3f) << "alpha " << int(alpha) << " texel " << i / 4;
        EXPECT_NEAR(raw.at(40, 8)[0], alpha / 255.f, 2e-3f);  // band A's coverage, straight from the input
    }
    fx.DeInitGL();
}

}  // namespace
