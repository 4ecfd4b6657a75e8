// The frame plan without GL: what a frame decides from the host's request,
// the parameters and the effect's declaration.
#include <gtest/gtest.h>

#include "framework/FramePlan.h"

namespace {

fx::FrameRequest request(int w, int h)
{
    fx::FrameRequest r;
    r.hostViewport[2] = w;
    r.hostViewport[3] = h;
    r.instance = {w, h};
    r.inputWidth = w;
    r.inputHeight = h;
    return r;
}

fx::FrameParameters scaled(int option)
{
    fx::FrameParameters p;
    p.renderScaleOption = static_cast<float>(option);
    return p;
}

// Where the main pass draws, in every case the frame can be in, and where it
// falls back to when its target cannot be had.
TEST(FramePlan, MainTargetAndFallbacks)
{
    using T = fx::MainTarget;
    struct Case {
        const char* what;
        int w, h, scale;
        bool debris;
        T target, fallback;
        int shape;
    } cases[] = {
        {"full", 640, 360, fx::kScaleFull, false, T::Host, T::Host, -1},
        {"auto, small", 1920, 1080, fx::kScaleAuto, false, T::Host, T::Host, -1},
        {"auto above 3840 x 2160", 4400, 2400, fx::kScaleAuto, false, T::Intermediate, T::Host, -1},
        {"50%", 640, 360, fx::kScale50, false, T::Intermediate, T::Host, -1},
        {"debris, full", 640, 360, fx::kScaleFull, true, T::Debris, T::Host, 0},
        {"debris, 75%", 640, 360, fx::kScale75, true, T::Debris, T::Intermediate, 0},
    };
    for (const Case& c : cases) {
        fx::FrameParameters p = scaled(c.scale);
        if (c.debris) {
            p.debris.amount = 1.0f;
            p.debris.material = 2;  // Fragment
        }
        const fx::FramePlan plan = fx::planFrame(request(c.w, c.h), fx::PlanDeclaration{}, p);
        EXPECT_EQ(plan.mainTarget, c.target) << c.what;
        EXPECT_EQ(plan.fallback(plan.mainTarget), c.fallback) << c.what;
        EXPECT_EQ(plan.debrisShape >= 0, c.shape >= 0) << c.what;
        EXPECT_EQ(fx::FramePlan::blits(plan.mainTarget), c.target == T::Intermediate) << c.what;
        EXPECT_EQ(fx::FramePlan::drawsDebris(plan.mainTarget), c.target == T::Debris) << c.what;
    }
}

// Debris at an amount of 0.001 or with the material None asks for nothing.
TEST(FramePlan, DebrisOnlyWhenAskedFor)
{
    fx::FrameParameters p;
    p.debris.amount = 0.001f;
    p.debris.material = 2;
    EXPECT_EQ(fx::planFrame(request(64, 64), {}, p).debrisShape, -1);
    p.debris.amount = 1.0f;
    p.debris.material = debris::kMaterialNone;
    EXPECT_EQ(fx::planFrame(request(64, 64), {}, p).mainTarget, fx::MainTarget::Host);
}

// On the host the main program keeps the instance's own resolution (the kit
// sends it) and finds its pixels from the host viewport's origin; off it, it
// sees the processing size it draws at, from the origin.
TEST(FramePlan, MainDrawOnAndOffTheHost)
{
    fx::FrameRequest r = request(517, 333);
    r.hostViewport[0] = 7;
    r.hostViewport[1] = 11;
    r.instance = {600, 400};
    const fx::FramePlan plan = fx::planFrame(r, {}, scaled(fx::kScale50));
    EXPECT_EQ(plan.processing, (fx::Size{259, 167}));

    const fx::MainDraw host = plan.mainDraw(fx::MainTarget::Host);
    EXPECT_FALSE(host.overrideResolution);
    EXPECT_EQ(host.drawn, (fx::Size{517, 333}));
    EXPECT_EQ(host.resolution, (fx::Size{600, 400}));
    EXPECT_FLOAT_EQ(host.viewport[0], 7.f);
    EXPECT_FLOAT_EQ(host.viewport[1], 11.f);
    EXPECT_FLOAT_EQ(host.viewport[2], 517.f);

    for (fx::MainTarget target : {fx::MainTarget::Intermediate, fx::MainTarget::Debris}) {
        const fx::MainDraw off = plan.mainDraw(target);
        EXPECT_TRUE(off.overrideResolution);
        EXPECT_EQ(off.drawn, plan.processing);
        EXPECT_EQ(off.resolution, plan.processing);
        EXPECT_FLOAT_EQ(off.viewport[0], 0.f);
        EXPECT_FLOAT_EQ(off.viewport[1], 0.f);
        EXPECT_FLOAT_EQ(off.viewport[3], 167.f);
    }
}

// The input's visible part: an allocation reported smaller than the picture
// (or left out, 0) counts as the picture's own size.
TEST(FramePlan, InputVisiblePart)
{
    struct Case {
        int w, h, hardwareW, hardwareH;
        fx::Size allocated;
        float maxU, maxV;
    } cases[] = {
        {640, 360, 1024, 512, {1024, 512}, 0.625f, 0.703125f},
        {640, 360, 0, 0, {640, 360}, 1.f, 1.f},
        {640, 360, 320, 720, {640, 720}, 1.f, 0.5f},
    };
    for (const Case& c : cases) {
        fx::FrameRequest r = request(640, 360);
        r.inputWidth = c.w;
        r.inputHeight = c.h;
        r.inputHardwareWidth = c.hardwareW;
        r.inputHardwareHeight = c.hardwareH;
        const fx::FramePlan plan = fx::planFrame(r, {}, {});
        EXPECT_EQ(plan.inputAllocated, c.allocated) << c.hardwareW << "x" << c.hardwareH;
        EXPECT_FLOAT_EQ(plan.maxUV[0], c.maxU);
        EXPECT_FLOAT_EQ(plan.maxUV[1], c.maxV);
    }
    fx::FrameRequest empty = request(640, 360);
    empty.inputHeight = 0;
    EXPECT_FALSE(fx::validFrameRequest(empty));
    EXPECT_TRUE(fx::validFrameRequest(request(640, 360)));
}

// The picture stabiliser keeps the input's allocation (its pictures are read
// in the input's layout); below full scale the allocation shrinks by the
// processing size's share of the picture, a padded picture keeping its
// padding's share, and never grows past the allocation.
TEST(FramePlan, StabilisedPictureSize)
{
    struct Case {
        int option;
        int w, h, hardwareW, hardwareH;
        fx::Size stabilised;
    } cases[] = {
        {fx::kScaleFull, 640, 360, 1024, 512, {1024, 512}}, {fx::kScaleFull, 640, 360, 0, 0, {640, 360}},
        {fx::kScale50, 640, 360, 640, 360, {320, 180}},     {fx::kScale50, 640, 360, 1024, 512, {512, 256}},
        {fx::kScale50, 200, 100, 200, 100, {200, 100}},     {fx::kScale75, 400, 300, 1024, 1024, {1024, 922}},
        {fx::kScale75, 640, 360, 700, 200, {525, 270}},
    };
    for (const Case& c : cases) {
        fx::FrameRequest r = request(640, 360);
        r.inputWidth = c.w;
        r.inputHeight = c.h;
        r.inputHardwareWidth = c.hardwareW;
        r.inputHardwareHeight = c.hardwareH;
        const fx::FramePlan plan = fx::planFrame(r, {}, scaled(c.option));
        EXPECT_EQ(plan.stabilised, c.stabilised)
            << "option " << c.option << ", " << c.w << "x" << c.h << " in " << c.hardwareW << "x" << c.hardwareH;
    }
}

// The memory passes' sizes follow the declaration; the coverage margin is
// 1.5 texels of the coarser of the pre-pass and the state, and the coverage
// is worked out twice only when they exist and the main pass draws at
// another resolution than theirs.
TEST(FramePlan, MemorySizesAndCoverage)
{
    fx::PlanDeclaration none;
    const fx::FramePlan bare = fx::planFrame(request(1280, 720), none, scaled(fx::kScale50));
    EXPECT_EQ(bare.pre, fx::Size{});
    EXPECT_EQ(bare.state, fx::Size{});
    EXPECT_EQ(bare.echo, fx::Size{});
    EXPECT_FLOAT_EQ(bare.coverMargin, 0.f);
    EXPECT_FALSE(bare.coverageAtTwoResolutions(bare.mainDraw(fx::MainTarget::Intermediate)));

    fx::PlanDeclaration memory;
    memory.pre = true;
    memory.preScale = 0.5f;
    memory.state = true;
    memory.stateScale = 0.25f;
    memory.historyCount = 2;
    memory.echoScale = 0.5f;
    const fx::FramePlan full = fx::planFrame(request(1280, 720), memory, scaled(fx::kScaleFull));
    EXPECT_EQ(full.pre, fx::prePassSize({1280, 720}, 720, 0.5f, 1036800, {}));
    EXPECT_EQ(full.state, (fx::Size{320, 180}));
    EXPECT_EQ(full.echo, (fx::Size{640, 360}));
    EXPECT_FLOAT_EQ(full.coverMargin, 1.5f / 180.f);
    EXPECT_FALSE(full.coverageAtTwoResolutions(full.mainDraw(fx::MainTarget::Host)));

    const fx::FramePlan half = fx::planFrame(request(1280, 720), memory, scaled(fx::kScale50));
    EXPECT_TRUE(half.coverageAtTwoResolutions(half.mainDraw(fx::MainTarget::Intermediate)));
    // On the host the main program sees the instance's size, here the host's.
    EXPECT_FALSE(half.coverageAtTwoResolutions(half.mainDraw(fx::MainTarget::Host)));

    memory.preFixed = {64, 32};
    EXPECT_EQ(fx::planFrame(request(1280, 720), memory, {}).pre, (fx::Size{64, 32}));
}

// Parameters by name with the framework's fallbacks, and whether the plain
// main program draws the look.
TEST(FramePlan, ParametersAndThePlainMain)
{
    kit::ParameterList absent;
    const fx::FrameParameters fallback = fx::readFrameParameters(absent, {});
    EXPECT_TRUE(fallback.scopeOn);  // an effect without Scope is keyed to the person
    EXPECT_FLOAT_EQ(fallback.lumaKey, 0.12f);
    EXPECT_TRUE(fallback.plainMainFits);

    kit::ParameterList params;
    const uint32_t amount = params.addRange("Amount_3D", 0.0f, 0.0f, 1.0f);
    const uint32_t mode = params.addOption("Motion_Mode", {"No Motion", "Motion"}, 0);
    params.addRange("Motion", 1.0f, 0.0f, 1.0f);
    const uint32_t studio = params.addRange("Studio_3D", 0.0f, 0.0f, 1.0f);
    const uint32_t scope = params.addOption("Scope", {"Full Frame", "Person"}, 1);
    fx::PlanDeclaration effect;
    effect.relightParameter = "Amount_3D";
    effect.make3D = true;
    effect.motionControls = true;
    EXPECT_TRUE(fx::readFrameParameters(params, effect).plainMainFits);

    params.set(amount, 0.5f);
    EXPECT_FALSE(fx::readFrameParameters(params, effect).plainMainFits);
    params.set(amount, 0.0f);
    params.set(studio, 0.5f);
    EXPECT_FALSE(fx::readFrameParameters(params, effect).plainMainFits);
    effect.make3D = false;  // no wrapper relighting: Studio_3D is the effect's own business
    EXPECT_TRUE(fx::readFrameParameters(params, effect).plainMainFits);

    params.set(mode, 1.0f);
    EXPECT_TRUE(fx::readFrameParameters(params, effect).motionReveal);
    EXPECT_FALSE(fx::readFrameParameters(params, effect).plainMainFits);
    effect.motionControls = false;  // the effect runs its own motion logic
    EXPECT_FALSE(fx::readFrameParameters(params, effect).motionReveal);

    params.set(scope, 0.0f);
    const fx::FrameParameters wholeFrame = fx::readFrameParameters(params, effect);
    EXPECT_FALSE(wholeFrame.scopeOn);
    EXPECT_FLOAT_EQ(wholeFrame.maskMode, 2.0f);
}

// The analysis fields keep the instance's aspect at 480 wide, within the
// context's largest texture; the inertia low-pass needs its program only
// with inertia above 0.
TEST(FramePlan, FieldsAndInertia)
{
    fx::FrameRequest r = request(1920, 1080);
    r.instance = {100, 4000};
    r.maxTextureSize = 16384;
    fx::PlanDeclaration effect;
    effect.genericInertia = true;
    fx::FrameParameters p;
    const fx::FramePlan plan = fx::planFrame(r, effect, p);
    EXPECT_EQ(plan.field, (fx::Size{480, 16384}));
    EXPECT_FLOAT_EQ(plan.fieldTexel[1], 1.0f / 16384.f);
    EXPECT_TRUE(plan.inertiaPreFilter);
    EXPECT_TRUE(plan.lowPass);
    p.inertia = 0.0f;
    EXPECT_TRUE(fx::planFrame(r, effect, p).inertiaPreFilter);
    EXPECT_FALSE(fx::planFrame(r, effect, p).lowPass);
    EXPECT_FALSE(fx::planFrame(r, fx::PlanDeclaration{}, p).inertiaPreFilter);
}

}  // namespace
