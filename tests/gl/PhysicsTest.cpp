// Body physics driven directly on known fields: the physics and spring
// targets are written texel by texel, one PhysicsPass::run steps them, and
// the result is compared with the per-texel rule computed here. The frame
// interval the pipeline hands to the pass is checked through a whole FXBase.
#include "FieldReadback.h"
#include "TestEffects.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "framework/PhysicsPass.h"
#include "kit/GLScopes.h"

namespace {

constexpr double kStiffness = 101.0;
const double kDamping = 2.0 * 0.35 * std::sqrt(kStiffness);
constexpr float kSixtieth = 1.0f / 60.0f;

// One component of the spring step for a texel whose velocity is known.
struct Spring {
    double D = 0.0, sv = 0.0;
    void step(double acc, double dt, double inertia)
    {
        sv += (-kStiffness * D - kDamping * sv - acc * 3.0 * inertia) * dt;
        D = std::clamp(D + sv * dt, -0.08, 0.08);
    }
};

// A soft mask field in texel units: r the hard mask, g and b its blurs
// (sigma 2 and 12 texels), a a dim luma of the body. `inside` gives the
// signed distance into the body at a texel centre.
FloatImage maskField(int w, int h, const std::function<double(double, double)>& inside)
{
    FloatImage f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double d = inside(x + 0.5, y + 0.5);
            const auto g = static_cast<float>(0.5 * std::erfc(-d / (2.0 * std::sqrt(2.0))));
            const auto b = static_cast<float>(0.5 * std::erfc(-d / (12.0 * std::sqrt(2.0))));
            f.set(x, y, {d > 0 ? 1.f : 0.f, g, b, 0.3f * g});
        }
    }
    return f;
}

FloatImage disc(int w, int h, double cx, double cy, double radius)
{
    return maskField(w, h, [=](double x, double y) { return radius - std::hypot(x - cx, y - cy); });
}

FloatImage leftHalf(int w, int h, double edge)
{
    return maskField(w, h, [=](double x, double) { return edge - x; });
}

// The spring target as a frame that saw `field` leaves it: spring velocity
// sv, and the field's soft mask and luma as the previous tracking signal.
FloatImage springFrom(const FloatImage& field, float svx, float svy)
{
    FloatImage s(field.width, field.height);
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x)
            s.set(x, y, {svx, svy, field.at(x, y)[1], field.at(x, y)[3]});
    return s;
}

class PhysicsTest : public PassTest {
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pass_.compilePhysics());
    }

    // A fresh set at w x h, cleared, warm-up restarted, as the analysis set
    // makes it. Rules that do not depend on the field's width run on
    // smaller fields than the pipeline's 480, to keep the tests quick.
    void make(int w, int h)
    {
        w_ = w;
        h_ = h;
        ASSERT_TRUE(field_.create(w, h, GL_RGBA16F));
        kit::ScopedViewport keep;
        ASSERT_TRUE(state_.create(w, h, false));
    }
    void TearDown() override
    {
        pass_.release();
        state_.release();
        field_.release();
        PassTest::TearDown();
    }

    // Past the warm-up, with the given previous physics and spring frames.
    void prime(const FloatImage& physics, const FloatImage& spring)
    {
        writeTarget(state_.physics[state_.index], physics);
        writeTarget(state_.spring[state_.index], spring);
        state_.warmUp.counter = 0;
    }

    // One step on `field`; returns the new physics target (velocity, displacement).
    FloatImage step(const FloatImage& field, float dt = kSixtieth, float inertia = 1.f)
    {
        writeTarget(field_, field);
        fx::PhysicsInputs in;
        in.field = fx::pictureOf(field_);
        in.fieldTexel[0] = 1.0f / static_cast<float>(w_);
        in.fieldTexel[1] = 1.0f / static_cast<float>(h_);
        in.dt = dt;
        in.inertia = inertia;
        kit::ScopedViewport keep;
        pass_.run(state_, in, quad_);
        return readTarget(state_.currentPhysics());
    }
    FloatImage spring() { return readTarget(state_.currentSpring()); }

    fx::PhysicsPass pass_;
    fx::PhysicsState state_;
    kit::RenderTarget field_;
    int w_ = 0, h_ = 0;
};

// A performer standing still: no flow anywhere, so the velocity stays 0 and
// a displacement left from earlier swings back through 0 (damping ratio
// 0.35 overshoots) and dies out, as the spring alone would.
TEST_F(PhysicsTest, StillPerformerHasNoVelocityAndItsDisplacementSwingsBack)
{
    const int w = 96, h = 40;
    make(w, h);
    const FloatImage field = disc(w, h, 48.0, 20.0, 12.0);
    prime(FloatImage(w, h, {0.f, 0.f, 0.05f, -0.03f}), springFrom(field, 0.f, 0.f));
    Spring x{0.05}, y{-0.03};
    bool crossed = false;
    for (int f = 0; f < 30; ++f) {
        const FloatImage p = step(field);
        x.step(0.0, kSixtieth, 1.0);
        y.step(0.0, kSixtieth, 1.0);
        crossed = crossed || x.D < 0.0;
        for (auto [px, py] : {std::pair{48, 20}, {60, 20}, {48, 32}, {5, 5}}) {  // centre, outline, outside
            const Texel t = p.at(px, py);
            ASSERT_EQ(t[0], 0.f) << "frame " << f << " at " << px << "," << py;
            ASSERT_EQ(t[1], 0.f) << "frame " << f << " at " << px << "," << py;
            ASSERT_NEAR(t[2], x.D, 1e-3) << "frame " << f;
            ASSERT_NEAR(t[3], y.D, 1e-3) << "frame " << f;
        }
    }
    EXPECT_TRUE(crossed);
    EXPECT_LT(std::abs(x.D), 0.01);  // a fifth of where it started, after 0.5 s
}

// A body that covers everything and moves at a known velocity with nothing
// to track: the velocity is kept at exp(-1.5 dt) a frame, and its loss is
// the acceleration that drives the spring, scaled by Inertia.
TEST_F(PhysicsTest, UntrackedVelocityDecaysAndItsLossDrivesTheSpring)
{
    const int w = 64, h = 16;
    make(w, h);
    const FloatImage body(w, h, {1.f, 1.f, 1.f, 0.3f});  // flat: no structure, no flow
    for (float inertia : {1.f, 0.f}) {
        SCOPED_TRACE(inertia);
        prime(FloatImage(w, h, {0.6f, -0.2f, 0.f, 0.f}), springFrom(body, 0.f, 0.f));
        double vx = 0.6, vy = -0.2;
        Spring x, y;
        const double keep = std::exp(-kSixtieth * 1.5);
        for (int f = 0; f < 6; ++f) {
            const Texel t = step(body, kSixtieth, inertia).at(30, 8);
            const double nx = vx * keep, ny = vy * keep;
            x.step((nx - vx) / kSixtieth, kSixtieth, inertia);
            y.step((ny - vy) / kSixtieth, kSixtieth, inertia);
            vx = nx;
            vy = ny;
            // Half-float storage of every frame's velocity loses up to an ulp a frame.
            EXPECT_NEAR(t[0], vx, 4e-3) << "frame " << f;
            EXPECT_NEAR(t[1], vy, 2e-3) << "frame " << f;
            EXPECT_NEAR(t[2], x.D, 2e-4) << "frame " << f;
            EXPECT_NEAR(t[3], y.D, 2e-4) << "frame " << f;
            const Texel s = spring().at(30, 8);
            EXPECT_NEAR(s[0], x.sv, 1e-3) << "frame " << f;
            EXPECT_NEAR(s[1], y.sv, 1e-3) << "frame " << f;
        }
        if (inertia == 0.f) {
            EXPECT_EQ(x.D, 0.0);  // no forcing without Inertia
        } else {
            EXPECT_GT(x.D, 1e-4);  // slowing down while moving right sloshes the other way: forwards
        }
    }
}

// A sudden jump of the body's edge: the measured velocity change per frame
// is far beyond 6 uv/s^2, so the acceleration that reaches the spring is
// clamped at 6, and a displacement near its limit stops at 0.08.
TEST_F(PhysicsTest, JumpClampsTheAccelerationAndTheDisplacement)
{
    struct Case {
        double from, to;     // edge position in texels, previous and this frame
        float displacement;  // previous x displacement, pushed further by the jump
        float sign;          // of the motion
    } cases[] = {{234.0, 240.0, -0.079f, 1.f}, {246.0, 240.0, 0.079f, -1.f}};
    const int w = fx::kFieldWidth, h = 16;
    make(w, h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        const FloatImage now = leftHalf(w, h, c.to);
        prime(FloatImage(w, h, {0.f, 0.f, c.displacement, 0.f}), springFrom(leftHalf(w, h, c.from), 0.f, 0.f));
        const Texel p = step(now).at(240, 8);
        const Texel s = spring().at(240, 8);

        // Unclamped, the acceleration would be well beyond the limit.
        ASSERT_GT(p[0] * c.sign / kSixtieth, 6.f * 1.5f) << "the jump must be sudden for this test";
        EXPECT_NEAR(p[1], 0.f, 1e-3f);  // the edge is vertical: no flow across it
        // sv = (-k D - 3 acc) dt with acc clamped to +-6.
        const double sv = (-kStiffness * c.displacement - 3.0 * 6.0 * c.sign) * kSixtieth;
        EXPECT_NEAR(s[0], sv, 5e-4);
        EXPECT_NEAR(p[2], -0.08f * c.sign, 1e-4f);  // stopped at the limit
        EXPECT_NEAR(p[3], 0.f, 1e-4f);
    }
}

// A disc moving right by 2 texels of the 480-wide field a frame at 60 fps,
// 0.25 uv/s: after a few frames its leading edge moves right at about that
// velocity, hardly up or down, and the body's displacement lags behind it.
TEST_F(PhysicsTest, DiscMovingRightHasAVelocityPointingRight)
{
    const int w = fx::kFieldWidth, h = 48;
    make(w, h);
    const double perFrame = 2.0, speed = perFrame / w * 60.0;
    FloatImage p;
    for (int f = 0; f < 10; ++f)  // from a fresh, cleared set: two warm-up frames first
        p = step(disc(w, h, 200.0 + perFrame * f, 24.0, 14.0));
    const double cx = 200.0 + perFrame * 9;
    const Texel lead = p.at(static_cast<int>(cx + 14.0), 24);
    const Texel trail = p.at(static_cast<int>(cx - 14.0), 24);
    EXPECT_NEAR(lead[0], speed, 0.5 * speed);
    EXPECT_LT(std::abs(lead[1]), 0.2 * lead[0]);
    EXPECT_NEAR(trail[0], speed, 0.5 * speed);
    EXPECT_LT(std::abs(trail[1]), 0.2 * trail[0]);
    EXPECT_LT(lead[2], 0.f);  // the water sloshes against the acceleration
    EXPECT_NEAR(p.at(static_cast<int>(cx) + 60, 24)[0], 0.f, 0.02 * speed);  // far ahead of it nothing moves
}

// The interval the physics steps with, measured from host time once a frame.
TEST_F(PhysicsTest, FrameIntervalFollowsHostTime)
{
    TestEffect fx(kResolutionEffect);
    EffectRig rig;
    Picture pic(16, 16);
    pic.fill(4, 12, 4, 12, {200, 150, 100, 255});
    ASSERT_TRUE(rig.create(fx, 480, 16, pic, 16, 16));
    struct Step {
        double time;
        float interval;
        const char* what;
    } steps[] = {
        {2.0, kSixtieth, "first frame"},
        {2.0, kSixtieth, "time standing still"},
        {1.5, kSixtieth, "time running backwards"},
        {6.5, 1.0f / 15.0f, "a pause of five seconds"},
        {6.5 + 1.0 / 30.0, 1.0f / 30.0f, "30 fps"},
        {6.5 + 1.0 / 30.0 + 0.001, 1.0f / 240.0f, "a millisecond"},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(rig.frame(fx, s.time), FF_SUCCESS);
        EXPECT_NEAR(fx.frameIntervalSeconds(), s.interval, 1e-6f) << s.what;
    }
    // A new field size restarts the physics clock.
    const FFGLViewportStruct taller{0, 0, 480, 32};
    ASSERT_EQ(fx.Resize(&taller), FF_SUCCESS);
    ASSERT_EQ(rig.frame(fx, 6.6), FF_SUCCESS);
    EXPECT_NEAR(fx.frameIntervalSeconds(), kSixtieth, 1e-6f) << "after the analysis set was rebuilt";
    fx.DeInitGL();
}

}  // namespace
