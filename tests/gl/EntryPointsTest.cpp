// What an effect's text is given in each of its entry points, read back from
// small effects on a real context: `resolution` in main, fxPre, fxState and
// fxCover wherever the main pass draws; the state pass's iteration count,
// index and per-iteration step; signed state values; and an effect that
// moves with the body itself, which has no Inertia parameter to read.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "FieldReadback.h"
#include "GLFixture.h"

namespace {

using EntryPointsTest = GLTest;

struct Size2 {
    int w, h;
};

std::string vec2Of(Size2 s)
{
    char text[64];
    std::snprintf(text, sizeof text, "vec2(%d.0, %d.0)", s.w, s.h);
    return text;
}

// fxPre and fxState write their resolution into their pictures; fxCover
// answers each channel only where its resolution is that pass's; main writes
// its own, two bytes a side: r the low byte of x, b of y, g their high nibbles.
std::string resolutionText(Size2 main, Size2 pre, Size2 state)
{
    return "vec4 fxPre(vec2 uv) { return vec4(resolution, 0.0, 1.0); }\n"
           "vec4 fxState(vec2 uv) { return vec4(resolution, 0.0, 1.0); }\n"
           "FxCoverage fxCover(vec2 lo, vec2 hi)\n"
           "{\n"
           "    return FxCoverage(resolution == " +
           vec2Of(main) + ", resolution == " + vec2Of(pre) + ", resolution == " + vec2Of(state) +
           ", 0);\n"
           "}\n"
           "void main()\n"
           "{\n"
           "    vec2 high = floor(resolution / 256.0);\n"
           "    vec2 low = resolution - high * 256.0;\n"
           "    fragColor = vec4(low.x, high.x * 16.0 + high.y, low.y, 255.0) / 255.0;\n"
           "}\n";
}

class ResolutionEffect : public FXBase {
public:
    ResolutionEffect(Size2 main, Size2 pre, Size2 state)
    {
        PreOptions p;
        p.width = 64;  // neither pass's own size is its resolution
        p.height = 36;
        EnablePre(p);
        StateOptions s;
        s.scale = 0.5f;
        EnableState(s);
        EnableCoverage();
        Finalise(resolutionText(main, pre, state), EffectOptions{});
    }
};

void setParameter(FXBase& fx, const char* name, float value)
{
    ASSERT_EQ(fx.SetFloatParameter(static_cast<uint32_t>(fx.parameters().indexOf(name)), value), FF_SUCCESS) << name;
}

struct ResolutionCase {
    const char* name;
    Size2 host;
    std::vector<std::pair<const char*, float>> settings;
    Size2 main, pre, state;  // the resolution each entry point should see
};

// main: the size of the picture it draws (the host's viewport on the host);
// fxPre: the processing size, the main picture's at render scale; fxState:
// the host viewport; fxCover: the pass's whose tiles it answers.
TEST_F(EntryPointsTest, ResolutionIsDefinedInEveryEntryPoint)
{
    const ResolutionCase cases[] = {
        {"on the host", {320, 180}, {{"Render_Scale", 1}}, {320, 180}, {320, 180}, {320, 180}},
        {"intermediate at 50%", {320, 180}, {{"Render_Scale", 3}}, {160, 90}, {160, 90}, {320, 180}},
        {"odd, intermediate at 75%", {301, 171}, {{"Render_Scale", 2}}, {226, 128}, {226, 128}, {301, 171}},
        {"tall, on the host", {90, 200}, {{"Render_Scale", 1}}, {90, 200}, {90, 200}, {90, 200}},
        {"debris picture at 50%",
         {320, 180},
         {{"Render_Scale", 3}, {"Debris", 1}, {"Material", 2}},
         {160, 90},
         {160, 90},
         {320, 180}},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        ASSERT_TRUE(host.create(c.host.w, c.host.h, c.host.w, c.host.h));
        ResolutionEffect fx(c.main, c.pre, c.state);
        const FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(c.host.w), static_cast<uint32_t>(c.host.h)};
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        for (const auto& [name, value] : c.settings)
            setParameter(fx, name, value);
        for (int f = 0; f < 2; ++f) {
            fx.clock().setHostTime(f / 60.0);
            ASSERT_EQ(host.process(fx), FF_SUCCESS);
        }
        ASSERT_TRUE(fx.coverageReady());

        const Texel pre = readTarget(fx.prePass().target).at(5, 5);
        EXPECT_EQ(pre[0], static_cast<float>(c.pre.w));
        EXPECT_EQ(pre[1], static_cast<float>(c.pre.h));
        const Texel state = readTarget(fx.statePass().pair.current()).at(5, 5);
        EXPECT_EQ(state[0], static_cast<float>(c.state.w));
        EXPECT_EQ(state[1], static_cast<float>(c.state.h));
        // Every tile answered in each channel: each pass's resolution was
        // among those fxCover was given.
        const FloatImage cover = readTarget(fx.coverage().coverage());
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(cover.at(cover.width / 2, cover.height / 2)[ch], 1.f) << "coverage channel " << ch;

        const auto px = host.fb.readRGBA8();
        const uint8_t* p = &px[(static_cast<size_t>(2) * c.host.w + 2) * 4];
        EXPECT_EQ(p[0] + 256 * (p[1] >> 4), c.main.w);
        EXPECT_EQ(p[2] + 256 * (p[1] & 15), c.main.h);
        fx.DeInitGL();
    }
}

// A state that adds up the steps it is given (r), counts its passes (g), and
// writes the passes a frame (b) and its own index (a); the main pass shows
// the count and the frame's interval as the state sees them.
class StepEffect : public FXBase {
public:
    explicit StepEffect(int iterations)
    {
        StateOptions s;
        s.iterations = iterations;
        EnableState(s);
        Finalise("vec4 fxState(vec2 uv)\n"
                 "{\n"
                 "    vec4 last = stateCell(uv);\n"
                 "    return vec4(last.r + stateStep, last.g + 1.0, float(stateIterations), float(stateIter));\n"
                 "}\n"
                 "void main()\n"
                 "{\n"
                 "    fragColor = vec4(float(stateIterations) / 4.0, stateStep * float(stateIterations) * 15.0, 0.0, "
                 "1.0);\n"
                 "}\n",
                 EffectOptions{});
    }
};

// However many passes a frame, the steps of one frame add up to its
// interval: a look advanced by stateStep runs at one speed.
TEST_F(EntryPointsTest, StateStepsAddUpToTheFrameIntervalAtAnyIterationCount)
{
    for (int iterations : {1, 2, 3}) {
        SCOPED_TRACE(iterations);
        TestHost host;
        ASSERT_TRUE(host.create(64, 16, 64, 16));
        StepEffect fx(iterations);
        const FFGLViewportStruct vp{0, 0, 64, 16};
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        // A reset (1/60 s), then 1/30 s.
        for (double t : {1.0, 1.0 + 1.0 / 30.0}) {
            fx.clock().setHostTime(t);
            ASSERT_EQ(host.process(fx), FF_SUCCESS);
        }
        const Texel s = readTarget(fx.statePass().pair.current()).at(3, 3);
        EXPECT_NEAR(s[0], 1.0 / 60.0 + 1.0 / 30.0, 2e-4) << "the steps of two frames";
        EXPECT_EQ(s[1], 2.f * iterations) << "passes in two frames";
        EXPECT_EQ(s[2], static_cast<float>(iterations));
        EXPECT_EQ(s[3], static_cast<float>(iterations - 1)) << "the last pass's index";
        const auto px = host.fb.readRGBA8();
        const uint8_t* p = &px[(8 * 64 + 32) * 4];
        EXPECT_NEAR(p[0], iterations * 255 / 4.0, 1) << "stateIterations in main";
        EXPECT_NEAR(p[1], 255 / 2.0, 1) << "stateStep x stateIterations is the interval in main";
        fx.DeInitGL();
    }
}

// Each state pass takes 0.25 from what it read; the main pass shows the
// state negated.
class FallingStateEffect : public FXBase {
public:
    explicit FallingStateEffect(bool signedValues)
    {
        StateOptions s;
        s.signedValues = signedValues;
        EnableState(s);
        Finalise("vec4 fxState(vec2 uv) { return stateCell(uv) - vec4(0.25, 0.0, 0.0, 0.0); }\n"
                 "void main() { fragColor = vec4(-stateAt(vec2(0.5)).r, 0.0, 0.0, 1.0); }\n",
                 EffectOptions{});
    }
};

TEST_F(EntryPointsTest, SignedStateKeepsNegativeValuesFromFrameToFrame)
{
    const struct {
        bool signedValues;
        float state;  // after two frames
    } cases[] = {{true, -0.5f}, {false, 0.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signedValues ? "signed" : "unsigned");
        TestHost host;
        ASSERT_TRUE(host.create(64, 16, 64, 16));
        FallingStateEffect fx(c.signedValues);
        const FFGLViewportStruct vp{0, 0, 64, 16};
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        for (double t : {1.0, 1.0 + 1.0 / 60.0}) {
            fx.clock().setHostTime(t);
            ASSERT_EQ(host.process(fx), FF_SUCCESS);
        }
        EXPECT_EQ(readTarget(fx.statePass().pair.current()).at(10, 10)[0], c.state);
        const auto px = host.fb.readRGBA8();
        EXPECT_NEAR(px[(8 * 64 + 32) * 4], -c.state * 255, 1) << "the main pass reads it";
        fx.DeInitGL();
    }
}

// A look carried along by the body in its state, declared: every program
// (main, plain, pre-pass, state, coverage) compiles without the Inertia
// uniform and the frames follow the running disc.
class CarriedEffect : public FXBase {
public:
    CarriedEffect()
    {
        EnablePre({});
        EnableState({});
        EnableCoverage();
        EnableOwnBodyMotion();
        Finalise("vec4 fxPre(vec2 uv) { return vec4(inertiaD(uv), 0.0, 1.0); }\n"
                 "vec4 fxState(vec2 uv)\n"
                 "{\n"
                 "    return max(stateAt(uv - bodyVel(uv) * stateStep) * 0.9, vec4(field(uv).r));\n"
                 "}\n"
                 "FxCoverage fxCover(vec2 lo, vec2 hi) { return FxCoverage(true, true, true, 0); }\n"
                 "void main() { fragColor = safePM(outPM(vec3(1.0), stateAt(i_uv / maxUV).r)); }\n",
                 EffectOptions{});
    }
};

TEST_F(EntryPointsTest, AnEffectMovingWithTheBodyItselfRunsWithoutInertia)
{
    constexpr int kW = 160, kH = 90;
    TestHost host;
    ASSERT_TRUE(host.create(kW, kH, kW, kH));
    CarriedEffect fx;
    EXPECT_LT(fx.parameters().indexOf("Inertia"), 0);
    EXPECT_FALSE(fx.genericInertia());
    const FFGLViewportStruct vp{0, 0, kW, kH};
    ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
    std::vector<uint8_t> first;
    for (int f = 0; f < 6; ++f) {
        host.input.update(runningDisc(kW, kH, f).data());
        fx.clock().setHostTime(f / 30.0);
        ASSERT_EQ(host.process(fx), FF_SUCCESS);
        if (f == 0)
            first = host.fb.readRGBA8();
    }
    EXPECT_TRUE(fx.live());
    const auto last = host.fb.readRGBA8();
    EXPECT_NE(first, last) << "the look follows the disc";
    long lit = 0;
    for (size_t i = 3; i < last.size(); i += 4)
        lit += last[i] > 0;
    EXPECT_GT(lit, 0);
    fx.DeInitGL();
}

}  // namespace
