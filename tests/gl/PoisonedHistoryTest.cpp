// Float memory that NaN, infinities or overflow reached by whatever route:
// every pass that reads its own history back (the field stabiliser, the
// motion field, the body physics and the effect's state) must leave it within
// two frames of a clean input. The history targets of a running FXBase are
// filled with bad values directly, then clean frames run.
#include "FieldReadback.h"
#include "TestEffects.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// The state remembers: each frame keeps half of what it read.
const char* kRememberingEffect =
    "vec4 fxPre(vec2 uv) { return vec4(field(uv).g, 0.0, 0.0, 1.0); }\n"
    "vec4 fxState(vec2 uv) { return stateCell(uv) * 0.25 + stateAt(uv) * 0.25 + vec4(field(uv).g, 0.2, 0.3, 0.4); }\n"
    "void main() { fragColor = safePM(vec4(stateAt(fxUV0).rgb * 0.5, 1.0)); }\n";

// A texel pattern of NaN, both infinities and a float past the half range
// (which a half-float target stores as infinity), one per channel, shifted
// from texel to texel.
FloatImage badValues(int width, int height)
{
    const float bad[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f};
    FloatImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = x + y;
            image.set(x, y, {bad[k % 4], bad[(k + 1) % 4], bad[(k + 2) % 4], bad[(k + 3) % 4]});
        }
    return image;
}

// "" when every texel of `target` is finite, else how many values are not.
std::string nonFinite(const kit::RenderTarget& target, const char* name)
{
    const FloatImage image = readTarget(target);
    long bad = 0;
    for (float v : image.px)
        bad += std::isfinite(v) ? 0 : 1;
    return bad == 0 ? "" : std::string(name) + ": " + std::to_string(bad) + " non-finite values\n";
}

using PoisonedHistoryTest = GLTest;

TEST_F(PoisonedHistoryTest, EveryHistoryRecoversWithinTwoFrames)
{
    TestEffect fx(kRememberingEffect, true, true);
    EffectRig rig;
    Picture picture(64, 36);
    picture.fill(20, 44, 6, 30, {150, 120, 90, 255});
    picture.fill(18, 20, 6, 30, {40, 30, 20, 100});  // a soft edge
    ASSERT_TRUE(rig.create(fx, 160, 90, picture, 160, 90));
    int frame = 0;
    for (; frame < 4; ++frame)
        ASSERT_EQ(rig.frame(fx, frame / 60.0), FF_SUCCESS);

    const fx::AnalysisSet& set = fx.analysis();
    const fx::StatePass& state = fx.statePass();
    ASSERT_GT(state.size.width, 0);
    struct History {
        const char* name;
        const kit::RenderTarget* target;
    };
    // What each pass reads as its previous frame.
    const History read[] = {
        {"field stabiliser", &set.fieldStabiliser.pair.current()},
        {"motion field", &set.motion.pair.current()},
        {"physics", &set.physics.currentPhysics()},
        {"spring", &set.physics.currentSpring()},
        {"state", &state.pair.current()},
    };
    for (const History& h : read)
        writeTarget(*h.target, badValues(h.target->width(), h.target->height()));

    // Two frames rewrite both members of every pair.
    for (int k = 0; k < 2; ++k, ++frame)
        ASSERT_EQ(rig.frame(fx, frame / 60.0), FF_SUCCESS);
    std::string found;
    for (int m = 0; m < 2; ++m) {
        found += nonFinite(set.fieldStabiliser.pair.member[m], "field stabiliser");
        found += nonFinite(set.motion.pair.member[m], "motion field");
        found += nonFinite(set.physics.physics[m], "physics");
        found += nonFinite(set.physics.spring[m], "spring");
        found += nonFinite(state.pair.member[m], "state");
    }
    found += nonFinite(set.physics.track, "tracking terms");
    found += nonFinite(set.mask.field, "mask field");
    found += nonFinite(fx.prePass().target, "pre-pass");
    EXPECT_EQ(found, "");
    fx.DeInitGL();
}

}  // namespace
