// The motion passes driven directly on a real context: the motion field's
// warm-up, its trail and its sensitivity thresholds, and the reveal pass's
// count of changed pixels in a 3 x 3 block.
#include "FieldReadback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/FrameSizes.h"
#include "framework/MaskFieldPass.h"
#include "framework/MotionPasses.h"
#include "kit/GLScopes.h"

namespace {

constexpr float kSixtieth = 1.0f / 60.0f;

float smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

std::array<uint8_t, 4> grey(int level)
{
    const auto v = static_cast<uint8_t>(level);
    return {v, v, v, 255};
}

// A 480 x 16 motion field fed by a 48 x 4 picture: one picture pixel is
// 10 x 4 field texels.
class MotionFieldTest : public PassTest {
protected:
    static constexpr int kFH = 16;

    void SetUp() override
    {
        PassTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pass_.compile());
        restart();
    }
    void TearDown() override
    {
        pass_.release();
        state_.release();
        maskField_.release();
        input_.release();
        PassTest::TearDown();
    }

    // Fresh, cleared history, as the analysis set makes it, with the mask
    // field the pass draws in the same go.
    void restart()
    {
        state_.release();
        maskField_.release();
        state_.pair.index = 0;
        ASSERT_TRUE(maskField_.create(fx::kFieldWidth, kFH, GL_RGBA16F));
        for (int k = 0; k < 2; ++k) {
            kit::RenderTarget& m = state_.pair.member[k];
            ASSERT_TRUE(m.create(fx::kFieldWidth, kFH, GL_RGBA16F));
            fx::clearTarget(m);
            ASSERT_TRUE(state_.withMask[k].create(maskField_, m));
        }
        state_.warmUp.restart();
    }

    FloatImage step(const Picture& picture, float sens, float decay)
    {
        if (!input_.valid() || input_.record()->Width != static_cast<uint32_t>(picture.width))
            EXPECT_TRUE(input_.create(picture.width, picture.height, picture.px.data()));
        else
            EXPECT_TRUE(input_.update(picture.px.data()));
        fx::MotionFieldInputs in;
        in.input.texture = input_.id();
        in.fieldTexel[0] = 1.0f / fx::kFieldWidth;
        in.fieldTexel[1] = 1.0f / kFH;
        in.sens = sens;
        in.decay = decay;
        kit::ScopedViewport keep;
        pass_.run(state_, in, quad_);
        return readTarget(state_.pair.current());
    }

    fx::MotionFieldPass pass_;
    fx::MotionState state_;
    kit::RenderTarget maskField_;
    harness::InputTexture input_;
};

// The first two frames report no motion although the stored luma is still
// 0; a still input reports none afterwards, and the trail of one move fades
// by the decay every frame (no trail at all with decay 0).
TEST_F(MotionFieldTest, StillInputGivesNoMotionAndTheTrailFades)
{
    Picture before(48, 4), after(48, 4);
    before.fillColumns(0, 48, grey(128));
    after.fillColumns(0, 48, grey(128));
    after.fillColumns(0, 24, grey(230));  // the left half brightens once

    for (float decay : {fx::decayOver(0.92f, kSixtieth), fx::decayOver(0.f, kSixtieth)}) {
        SCOPED_TRACE(decay);
        restart();
        for (int f = 0; f < 2; ++f) {
            const FloatImage m = step(before, 0.6f, decay);
            for (int x : {0, 120, 479}) {
                EXPECT_EQ(m.at(x, 8)[1], 0.f) << "warm-up frame " << f;  // raw
                EXPECT_EQ(m.at(x, 8)[0], 0.f) << "warm-up frame " << f;  // trail
                EXPECT_NEAR(m.at(x, 8)[2], 128.f / 255.f, 1e-3f);        // luma kept for the next frame
                EXPECT_EQ(m.at(x, 8)[3], 1.f);
            }
        }
        FloatImage m = step(after, 0.6f, decay);
        EXPECT_EQ(m.at(120, 8)[1], 1.f);
        EXPECT_EQ(m.at(120, 8)[0], 1.f);
        EXPECT_EQ(m.at(360, 8)[1], 0.f);
        float trail = 1.f;
        for (int f = 0; f < 4; ++f) {
            m = step(after, 0.6f, decay);
            trail *= decay;  // inside the band the neighbours carry the same trail
            for (int y = 0; y < kFH; ++y)
                for (int x = 0; x < fx::kFieldWidth; ++x)
                    ASSERT_EQ(m.at(x, y)[1], 0.f) << "still frame " << f << " at " << x << "," << y;
            EXPECT_NEAR(m.at(120, 8)[0], trail, 2e-3f) << "still frame " << f;
            EXPECT_EQ(m.at(400, 8)[0], 0.f);
        }
        if (decay > 0.f) {
            EXPECT_GT(m.at(245, 8)[0], 0.f);  // the trail also spreads past the band's edge
        }
    }
    EXPECT_NEAR(fx::decayOver(0.92f, kSixtieth), 0.92f, 1e-6f);
    EXPECT_NEAR(fx::decayOver(1.f, kSixtieth), 0.999f, 1e-6f);
    EXPECT_EQ(fx::decayOver(-0.5f, kSixtieth), 0.f);
}

// The motion pass draws the raw mask field in the same go as the motion
// field: the field it leaves is the one the mask pass draws alone, to the
// bit, in every mask mode (a coloured, partly transparent picture, so the
// luma key, the premultiplied luma and the coverage all vary).
TEST_F(MotionFieldTest, DrawsTheMaskFieldTheMaskPassDrawsAlone)
{
    Picture picture(48, 4);
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 4; ++y) {
            const auto a = static_cast<uint8_t>((x * 37 + y * 91) % 256);
            picture.set(x, y,
                        {static_cast<uint8_t>(a * (x % 3) / 2), static_cast<uint8_t>(a * (y % 2)),
                         static_cast<uint8_t>(a / 3), a});
        }
    fx::MaskFieldPass mask;
    ASSERT_TRUE(mask.compileField());
    ASSERT_TRUE(mask.compileBlur());
    fx::MaskFieldTargets alone, together;
    for (fx::MaskFieldTargets* t : {&alone, &together})
        ASSERT_TRUE(t->field.create(fx::kFieldWidth, kFH, GL_RGBA16F) &&
                    t->blurScratch.create(fx::kFieldWidth, kFH, GL_RGBA16F));
    for (float mode : {0.f, 1.f, 2.f}) {
        SCOPED_TRACE(mode);
        restart();
        ASSERT_TRUE(input_.create(picture.width, picture.height, picture.px.data()));
        fx::MaskFieldInputs in;
        in.input.texture = input_.id();
        in.fieldTexel[0] = 1.0f / fx::kFieldWidth;
        in.fieldTexel[1] = 1.0f / kFH;
        in.maskMode = mode;
        in.lumaKey = 0.3f;
        fx::MotionFieldInputs motion;
        static_cast<fx::FieldSampling&>(motion) = in;
        motion.maskMode = mode;
        motion.lumaKey = 0.3f;
        kit::ScopedViewport keep;
        mask.run(alone, in, quad_);
        pass_.run(state_, motion, quad_);
        const FloatImage raw = readTarget(maskField_);
        EXPECT_GT(raw.at(100, 8)[0] + raw.at(300, 8)[0], 0.f);  // something to compare
        {
            // The raw field in together's own target, as the analysis set shares one.
            kit::ScopedFramebufferBinding read(maskField_.framebuffer());
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, together.field.framebuffer());
            glBlitFramebuffer(0, 0, fx::kFieldWidth, kFH, 0, 0, fx::kFieldWidth, kFH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        mask.run(together, in, quad_, true);
        const FloatImage a = readTarget(alone.field), b = readTarget(together.field);
        ASSERT_EQ(a.px.size(), b.px.size());
        EXPECT_EQ(0, std::memcmp(a.px.data(), b.px.data(), a.px.size() * sizeof(float)));
        input_.release();
    }
    alone.release();
    together.release();
    mask.release();
}

// raw = smoothstep(thr, 2.5 thr + 0.02, luma change), thr = mix(0.14, 0.012, Motion_Sens):
// below 0.14 nothing and from 0.37 everything at Motion_Sens 0; 0.012 and 0.05 at 1.
TEST_F(MotionFieldTest, SensitivityThresholds)
{
    struct Case {
        float sens;
        int deltas[3];  // luma changes in 1/255 steps: below, on and above the ramp
    } cases[] = {{0.f, {35, 66, 95}}, {1.f, {3, 8, 13}}};
    const int base = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sens);
        restart();
        Picture still(48, 4), moved(48, 4);
        still.fillColumns(0, 48, grey(base));
        moved.fillColumns(0, 48, grey(base));
        for (int b = 0; b < 3; ++b)
            moved.fillColumns(b * 16, b * 16 + 16, grey(base + c.deltas[b]));
        step(still, c.sens, 0.f);
        step(still, c.sens, 0.f);
        const FloatImage m = step(moved, c.sens, 0.f);
        const float thr = 0.14f + (0.012f - 0.14f) * c.sens;
        const float expected[3] = {0.f, smooth(thr, thr * 2.5f + 0.02f, c.deltas[1] / 255.f), 1.f};
        EXPECT_GT(expected[1], 0.1f);
        EXPECT_LT(expected[1], 0.9f);
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(m.at(b * 160 + 80, 8)[1], expected[b], 0.01f) << "change of " << c.deltas[b] << "/255";
    }
}

class RevealTest : public PassTest {
protected:
    void TearDown() override
    {
        pass_.release();
        pair_.release();
        current_.release();
        previous_.release();
        PassTest::TearDown();
    }
    fx::RevealPass pass_;
    fx::PingPong pair_;
    harness::InputTexture current_, previous_;
};

// Blocks of 3 x 3 pixels, each centred 4 pixels from the next, with a given
// number of changed pixels: raw = smoothstep(2.5, 5, count), so isolated
// changes count for nothing. A change of alpha alone counts from thr / 0.8.
TEST_F(RevealTest, ChangedPixelsInTheBlock)
{
    struct Block {
        int changed;
        std::array<uint8_t, 4> before, after;
        float raw;
    };
    const std::array<uint8_t, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const float thr = fx::revealThreshold(0.6f);  // 0.074; alpha alone needs 0.0925
    ASSERT_NEAR(thr, 0.074f, 1e-6f);
    const Block blocks[] = {
        {1, black, white, 0.f},
        {3, black, white, smooth(2.5f, 5.f, 3.f)},  // about 0.104
        {4, black, white, smooth(2.5f, 5.f, 4.f)},  // about 0.648
        {5, black, white, 1.f},
        {9, black, white, 1.f},
        {5, {0, 0, 0, 100}, {0, 0, 0, 124}, 1.f},  // alpha up by 24/255 = 0.094
        {5, {0, 0, 0, 100}, {0, 0, 0, 123}, 0.f},  // alpha up by 23/255 = 0.090
    };
    const int n = static_cast<int>(std::size(blocks));
    const int w = n * 4 + 1, h = 5;
    Picture before(w, h), after(w, h);
    // Changed pixels fill each block in reading order from its corner.
    for (int b = 0; b < n; ++b) {
        const int cx = b * 4 + 2, cy = 2;
        before.fill(cx - 1, cx + 2, cy - 1, cy + 2, blocks[b].before);
        after.fill(cx - 1, cx + 2, cy - 1, cy + 2, blocks[b].before);
        for (int k = 0; k < blocks[b].changed; ++k)
            after.set(cx - 1 + k % 3, cy - 1 + k / 3, blocks[b].after);
    }
    ASSERT_TRUE(current_.create(w, h, after.px.data()));
    ASSERT_TRUE(previous_.create(w, h, before.px.data()));
    ASSERT_TRUE(pass_.compile());
    for (auto& m : pair_.member) {
        ASSERT_TRUE(m.create(w, h, GL_RGBA8));
        fx::clearTarget(m);
    }
    fx::RevealInputs in;
    in.current = current_.id();
    in.previous = previous_.id();
    in.texel[0] = 1.0f / static_cast<float>(w);
    in.texel[1] = 1.0f / static_cast<float>(h);
    in.threshold = thr;
    in.decay = 0.9f;
    in.warm = 1.f;
    {
        kit::ScopedViewport keep;
        pass_.run(pair_, in, quad_);
    }
    const FloatImage r = readTarget(pair_.current());
    for (int b = 0; b < n; ++b) {
        const Texel t = r.at(b * 4 + 2, 2);
        EXPECT_NEAR(t[1], blocks[b].raw, 1.01f / 255.f) << blocks[b].changed << " changed, block " << b;
        EXPECT_NEAR(t[0], blocks[b].raw, 1.01f / 255.f) << "trail of block " << b;  // no history yet
        EXPECT_EQ(t[3], 1.f);
    }
    EXPECT_EQ(r.at(0, 2)[1], 0.f);  // outside any block
}

}  // namespace
