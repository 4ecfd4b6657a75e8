// FXBase's stages: the bodies of the render operation's steps, each with
// the inputs its pass reads this frame.
#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/Pass.h"
#include "kit/GLScopes.h"

void FXBase::stabilisePicture(FrameContext& ctx)
{
    fx::PictureStabiliserFrame f;
    // Reads the host's picture from ctx.input and leaves the result in ctx.current.texture alone,
    // so fieldSampling picks up the steadied picture while captureEcho still finds the untouched
    // one.
    f.input = ctx.input.texture;
    f.inputSampler = ctx.input.sampler;
    f.allocatedWidth = ctx.input.allocated.width;
    f.allocatedHeight = ctx.input.allocated.height;
    f.renderScale = ctx.plan.renderScale;
    f.processing = ctx.plan.processing;
    f.smoothing = ctx.plan.params.scopeOn && ctx.plan.params.edgeSmooth > 0.001f;
    f.reveal = ctx.plan.params.motionReveal;
    f.amin = ctx.smoothingRate;
    f.revealThreshold = fx::revealThreshold(ctx.plan.params.motionSens);
    f.revealDecay = fx::decayOver(ctx.plan.params.motionDecay, frameInterval_);
    // The stabilised picture keeps the input's layout and is read as it is.
    ctx.current.texture = pipeline_.pictureStabiliser.run(f, quad());
}

// Makes the mask field from the current picture, then steadies it over time. Later passes read the
// stabiliser's pair, not the raw mask texture, so the stabiliser runs even when smoothing is off.
void FXBase::buildMaskField(FrameContext& ctx)
{
    fx::MaskFieldInputs in;
    static_cast<fx::FieldSampling&>(in) = fieldSampling(ctx);
    in.maskMode = ctx.plan.params.maskMode;
    in.lumaKey = ctx.plan.params.lumaKey;
    pipeline_.mask.run(pipeline_.analysis.mask, in, quad());
    // An Edge_Smooth of 0.001 or less gives a rate of 1 in place of ctx.smoothingRate. Unlike the
    // picture's smoothing, this does not depend on the scope being on.
    const float amin = ctx.plan.params.edgeSmooth > 0.001f ? ctx.smoothingRate : 1.0f;
    pipeline_.fieldStabiliser.run(pipeline_.analysis.fieldStabiliser, pipeline_.analysis.mask.field.texture(), amin,
                                  quad());
}

void FXBase::detectMotion(FrameContext& ctx)
{
    // Without motion controls no field is made, and sharedInputs and runDebris pass texture 0 in
    // its place.
    if (!declaration_.plan().motionControls)
        return;
    fx::MotionFieldInputs in;
    static_cast<fx::FieldSampling&>(in) = fieldSampling(ctx);
    in.sens = ctx.plan.params.motionSens;
    in.decay = fx::decayOver(ctx.plan.params.motionDecay, frameInterval_);
    pipeline_.motion.run(pipeline_.analysis.motion, in, quad());
}

void FXBase::stepPhysics(FrameContext& ctx)
{
    fx::PhysicsInputs in;
    // The stabilised mask field, so buildMaskField must have run this frame or the physics would
    // step on the previous one.
    in.field = pipeline_.analysis.fieldStabiliser.pair.current().texture();
    in.fieldTexel[0] = ctx.plan.fieldTexel[0];
    in.fieldTexel[1] = ctx.plan.fieldTexel[1];
    in.dt = frameInterval_;
    in.inertia = ctx.plan.params.inertia;
    pipeline_.physics.run(pipeline_.analysis.physics, in, quad());
    // The blurred inertia is needed only when the plan's pre-filter is on, Inertia is above zero
    // and the inertia target exists.
    if (ctx.inertiaPreFilter && ctx.plan.params.inertia > 0.0f && pipeline_.analysis.physics.inertia.valid()) {
        pipeline_.physics.runLowPass(pipeline_.analysis.physics, quad());
    }
}

void FXBase::buildCoverage(FrameContext& ctx)
{
    // Cleared before the early return: until both coverage programs are ready, tiles() then hands
    // out default tiles instead of ones from an earlier build.
    ctx.covered = false;
    if (!coverageReady())
        return;
    ctx.grid = fx::tileGrid(ctx.plan.field);
    fx::CoverageFrame f;
    f.in = sharedInputs(ctx);
    f.grid = ctx.grid;
    f.field = pipeline_.analysis.fieldStabiliser.pair.current().texture();
    // Taken from chooseMainTarget's result, so the target must be settled before the coverage is
    // built.
    f.mainResolution = ctx.main.resolution;
    f.memoryResolution = ctx.plan.host;
    // True when the effect has a pre-pass or state and the main pass draws at another size than
    // the host's, for example a 960 by 540 picture for a 1920 by 1080 viewport.
    f.twoResolutions = ctx.plan.coverageAtTwoResolutions(ctx.main);
    // A uv distance: if the smallest side of the pre-pass and state targets is 270 texels, it is
    // 1.5 / 270, about 0.0056.
    f.margin = ctx.plan.coverMargin;
    // The wrapper's inertia shows the effect's picture up to 0.02 x Inertia
    // (uv) from where it was drawn.
    f.moved = declaration_.sources().genericInertia ? 0.02f * std::max(ctx.plan.params.inertia, 0.0f) + 1e-4f : 0.0f;
    ctx.covered = pipeline_.coverage.build(f, *this, quad());
}

// Settles where the main pass draws this frame and derives its size, resolution and viewport into
// ctx.main, which the coverage, drawMain and the debris choice rely on.
void FXBase::chooseMainTarget(FrameContext& ctx)
{
    // Debris takes the effect picture once the programs of the pieces' shape
    // are made and its targets are there, the intermediate once the blit
    // program and its picture are; until then the frame draws where the plan
    // falls back to.
    fx::MainTarget target = ctx.plan.mainTarget;
    // If debris is not ready, the fallback is the intermediate at a render scale below 0.999 and
    // the host otherwise.
    if (target == fx::MainTarget::Debris) {
        const int shape = ctx.plan.debrisShape;
        if (!programs_.get({fx::ProgramKind::Debris, shape}) ||
            !pipeline_.debris.prepareDebris(ctx.plan.processing.width, ctx.plan.processing.height, shape))
            target = ctx.plan.fallback(target);
    }
    const bool intermediate = target == fx::MainTarget::Intermediate && programs_.getNow({fx::ProgramKind::Blit});
    // Also called with false when the host is the target, so the main pass learns that no
    // intermediate is wanted. A refusal ends at the host, which needs no picture of its own.
    if (target != fx::MainTarget::Debris && !pipeline_.main.useIntermediate(intermediate, ctx.plan.processing))
        target = fx::MainTarget::Host;
    ctx.main = ctx.plan.mainDraw(target);
}

// The channel picks whose coverage is read: 0 for the main pass, 1 for the pre-pass, 2 for the
// state. The target is the size that pass draws at.
fx::EffectInputs::Tiles FXBase::tiles(const FrameContext& ctx, int channel, fx::Size target) const
{
    return ctx.covered ? pipeline_.coverage.tiles(ctx.grid, channel, target) : fx::EffectInputs::Tiles{};
}

fx::FieldSampling FXBase::fieldSampling(const FrameContext& ctx)
{
    fx::FieldSampling s;
    s.input = ctx.current.texture;
    s.inputSampler = ctx.current.sampler;
    s.maxUV[0] = ctx.current.maxUV[0];
    s.maxUV[1] = ctx.current.maxUV[1];
    s.fieldTexel[0] = ctx.plan.fieldTexel[0];
    s.fieldTexel[1] = ctx.plan.fieldTexel[1];
    return s;
}

// Collects the inputs common to the coverage and the effect's passes. It reads the current
// textures of the analysis pairs, so it is called anew by each pass after the fields have been
// updated.
fx::EffectInputs FXBase::sharedInputs(const FrameContext& ctx) const
{
    fx::EffectInputs in;
    static_cast<fx::FieldSampling&>(in) = fieldSampling(ctx);
    in.absent = pipeline_.analysis.absent.texture();
    in.maskField = pipeline_.analysis.fieldStabiliser.pair.current().texture();
    in.beatClock = clock_.beatClock();
    in.motionField = declaration_.plan().motionControls ? pipeline_.analysis.motion.pair.current().texture() : 0;
    in.physField = pipeline_.analysis.physics.currentPhysics().texture();
    pipeline_.echo.describe(in, declaration_.plan().historyCount,
                            clock_.hostTime());  // captured before any effect program runs
    return in;
}

void FXBase::captureEcho(FrameContext& ctx)
{
    if (declaration_.plan().historyCount == 0)
        return;
    fx::EchoFrame f;
    f.count = declaration_.plan().historyCount;
    f.size = ctx.plan.echo;
    f.now = clock_.hostTime();
    // An effect with a Delay parameter sets the echo spacing live, held to at least 0.02 seconds
    // so that a Delay of 0 still leaves a gap. Others use the declared interval as it is.
    f.interval = params_.indexOf("Delay") >= 0
                     ? std::max(params_.valueOr("Delay", declaration_.echoIntervalSeconds()), 0.02f)
                     : declaration_.echoIntervalSeconds();
    // The frames as the host sent them: the picture stabiliser steadies the
    // present frame's edges, and its colours in a fading edge are not a
    // picture of the past.
    f.input = ctx.input.texture;
    f.inputSampler = ctx.input.sampler;
    f.maxUV[0] = ctx.input.maxUV[0];
    f.maxUV[1] = ctx.input.maxUV[1];
    pipeline_.echo.capture(f, quad());
}

void FXBase::runPrePass(FrameContext& ctx)
{
    if (!declaration_.plan().pre || pipeline_.pre.size.width == 0)
        return;
    fx::EffectInputs in = sharedInputs(ctx);
    // The program is told the processing size although it draws at pipeline_.pre.size, which may
    // be smaller; the tiles follow the size drawn.
    in.overrideResolution = true;
    in.resolution[0] = static_cast<float>(ctx.plan.processing.width);
    in.resolution[1] = static_cast<float>(ctx.plan.processing.height);
    in.tiles = tiles(ctx, 1, pipeline_.pre.size);
    pipeline_.pre.run(in, preClassesMade(), *this, quad());
}

void FXBase::runStatePasses(FrameContext& ctx)
{
    if (!declaration_.plan().state || pipeline_.state.size.width == 0)
        return;
    fx::EffectInputs in = sharedInputs(ctx);
    in.overrideResolution = true;
    // The state is told the host's size whatever the render scale: at 1920 by 1080 processed at
    // 960 by 540, the pre-pass is told the smaller size and the state the larger.
    in.resolution[0] = static_cast<float>(ctx.plan.host.width);
    in.resolution[1] = static_cast<float>(ctx.plan.host.height);
    // Adds the pre-pass's result, so runPrePass comes first.
    pipeline_.pre.describe(in);
    in.tiles = tiles(ctx, 2, pipeline_.state.size);
    pipeline_.state.run(in, declaration_.stateIterations(), ctx.stateReset, *this, quad());
}

void FXBase::runDebris(FrameContext& ctx)
{
    debris::DebrisFields fields;
    fields.maskField = pipeline_.analysis.fieldStabiliser.pair.current().texture();
    fields.physField = pipeline_.analysis.physics.currentPhysics().texture();
    fields.motionField = declaration_.plan().motionControls ? pipeline_.analysis.motion.pair.current().texture() : 0;
    pipeline_.debris.simulateDebris(fields, quad());
    pipeline_.debris.captureDebrisAtlas(quad());
    // Opened only after the simulation and the atlas capture, so that it spans just the drawing
    // into the host's viewport.
    const kit::ScopedOwnPasses::HostOutput hostState(*ctx.ownPasses);
    pipeline_.debris.drawDebris(ctx.plan.hostViewport, quad());
}

void FXBase::drawMain(const FrameContext& ctx)
{
    fx::EffectInputs in = sharedInputs(ctx);
    in.genericInertia = declaration_.sources().genericInertia;
    in.inertiaPreFilter = ctx.inertiaPreFilter;
    in.inertiaField = pipeline_.analysis.physics.inertia.texture();
    if (declaration_.plan().motionControls)
        in.revealField = pipeline_.pictureStabiliser.revealField();
    if (declaration_.plan().state && pipeline_.state.size.width > 0)
        pipeline_.state.describe(in);
    pipeline_.pre.describe(in);

    const fx::MainDraw& main = ctx.main;
    const bool onHost = main.target == fx::MainTarget::Host;
    const bool toDebris = fx::FramePlan::drawsDebris(main.target);
    // Gives the debris system this frame's settings and interval before its picture framebuffer is
    // asked for below.
    if (toDebris)
        pipeline_.debris.beginFrame(ctx.plan.params.debris, declaration_.plan().defaultDebrisMaterial, frameInterval_);
    in.overrideResolution = main.overrideResolution;
    in.resolution[0] = static_cast<float>(main.resolution.width);
    in.resolution[1] = static_cast<float>(main.resolution.height);
    std::copy(main.viewport, main.viewport + 4, in.viewport);
    // The motion reveal draws the input where the effect does not, so with
    // it on the main pass covers the whole frame; the coverage includes the
    // wrapper's relighting.
    const bool wrapperDrawsEverywhere = ctx.plan.params.motionReveal;
    // With the reveal on, in.tiles stays at its default, so no tile limits the draw.
    if (!wrapperDrawsEverywhere)
        in.tiles = tiles(ctx, 0, main.drawn);
    drewMainTiles_ = in.tiles.mask != 0;
    // Replaces the reading sharedInputs took without advancing the clock. A second call in the
    // same frame would advance it twice.
    in.beatClock = clock_.advanceBarClock();  // only the main pass counts bars

    // Optional because only a draw to the host opens this scope; declared out here so that it
    // lasts until main.draw has finished.
    std::optional<kit::ScopedOwnPasses::HostOutput> hostState;
    GLuint offscreen = 0;
    if (onHost) {
        hostState.emplace(*ctx.ownPasses);
        if (in.tiles.mask)
            pipeline_.coverage.clearOutside(in.tiles, quad());  // an offscreen picture is cleared whole
    } else {
        offscreen = toDebris ? pipeline_.debris.pictureFramebuffer() : pipeline_.main.intermediateFramebuffer();
    }
    pipeline_.main.draw(in, offscreen, main.drawn, drewPlainMain_, mainClassesReady(), mainShader().id(), *this,
                        quad());
}  // leaving scope restores the host's framebuffers
