// The frame's stages: each reads the pictures it is handed and the frame's
// plan, runs its pass and hands on the picture it made.
#include "framework/Pipeline.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/Pass.h"
#include "kit/GLScopes.h"

namespace fx {

namespace {

// How the field-size passes read this frame's input.
FieldSampling fieldSampling(const FramePlan& plan, const Picture& current)
{
    FieldSampling s;
    s.input = current;
    s.fieldTexel[0] = plan.fieldTexel[0];
    s.fieldTexel[1] = plan.fieldTexel[1];
    return s;
}

// The pre-pass picture for the passes after it, when the pass made one.
void describePre(EffectInputs& e, const Picture& pre)
{
    if (!pre.valid())
        return;
    e.preTex = pre.texture;
    e.preTexel[0] = 1.0f / static_cast<float>(pre.size.width);
    e.preTexel[1] = 1.0f / static_cast<float>(pre.size.height);
}

// The state's current member with its texel and the pass's time, when the pass ran.
void describeState(EffectInputs& e, const Picture& state, const StatePass& pass)
{
    if (!state.valid())
        return;
    pass.describe(e);
    e.stateTex = state.texture;
}

}  // namespace

bool Pipeline::readInput(const ProcessOpenGLStruct* frame, Size instance, int maxTextureSize,
                         const FrameParameters& params, Frame& f) const
{
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    FrameRequest request;
    request.inputWidth = static_cast<int>(input.Width);
    request.inputHeight = static_cast<int>(input.Height);
    request.inputHardwareWidth = static_cast<int>(input.HardwareWidth);
    request.inputHardwareHeight = static_cast<int>(input.HardwareHeight);
    if (!validFrameRequest(request))
        return false;
    glGetIntegerv(GL_VIEWPORT, request.hostViewport);
    request.instance = instance;
    request.maxTextureSize = maxTextureSize;
    f.plan = planFrame(request, effect.plan, params);
    f.input.texture = input.Handle;
    f.input.allocated = f.plan.inputAllocated;
    f.input.size = {request.inputWidth, request.inputHeight};
    f.input.maxUV[0] = f.plan.maxUV[0];
    f.input.maxUV[1] = f.plan.maxUV[1];
    f.input.sampler = inputSampler.id();
    f.inertiaPreFilter = f.plan.inertiaPreFilter;
    return true;
}

bool Pipeline::ensureAnalysisTargets(const FramePlan& plan)
{
    bool rebuilt = false;
    if (!analysis.ensure(plan.field.width, plan.field.height, effect.plan.motionControls, effect.genericInertia,
                         &rebuilt))
        return false;
    if (rebuilt)
        lastPhysicsTime = -1.0;  // the physics history starts over
    return true;
}

void Pipeline::prepareFrame(Frame& f, ProgramSet& programs, double hostTime)
{
    // Until its program is made the main pass reads the physics unfiltered.
    const ProgramKey lowPass{ProgramKind::LowPass};
    if (f.inertiaPreFilter && !(f.plan.lowPass ? programs.get(lowPass) : programs.ready(lowPass)))
        f.inertiaPreFilter = false;
    // The motion reveal's program on the frame that first needs it.
    if (f.plan.params.motionReveal)
        programs.getNow({ProgramKind::Reveal});
    chooseMainTarget(f, programs);
    // The memory passes' targets at this frame's sizes; the state's interval
    // (and whether it starts over) from its target's age.
    if (effect.plan.pre)
        pre.ensure(f.plan.pre, effect.plan.preFixed.width > 0 ? GL_RGBA32F : GL_RGBA16F);
    if (effect.plan.state) {
        bool created = false;
        state.ensure(f.plan.state, &created);
        state.interval = stateInterval(hostTime, state.lastTime, created, &f.stateReset);
    }
    // A look the plain program does not draw needs the kit's main program;
    // until that is made (and has had the kit's values, from the frame
    // after), the plain program draws it without relighting and reveal.
    const ProgramKey kitMain{ProgramKind::KitMain};
    const bool mainWasReady = programs.ready(kitMain);
    drewPlainMain = programs.ready({ProgramKind::MainPlain}) &&
                    (f.plan.params.plainMainFits || !(programs.get(kitMain) && mainWasReady));
    f.coverageReady = programs.ready({ProgramKind::Coverage}) && programs.ready({ProgramKind::Cover});
    // The tile classes, for a frame drawn by tiles (the motion reveal draws
    // the whole frame).
    if (drewPlainMain && f.coverageReady && !f.plan.params.motionReveal && effect.tileClasses)
        programs.getAll(tileClassKeys(effect.mainClasses, effect.preClasses));
    f.mainClasses = programs.readyCount(ProgramKind::MainClass, effect.mainClasses);
    f.preClasses = programs.readyCount(ProgramKind::PreClass, effect.preClasses);
}

void Pipeline::chooseMainTarget(Frame& f, ProgramSet& programs)
{
    // Debris takes the effect picture once the programs of the pieces' shape
    // are made and its targets are there, the intermediate once the blit
    // program and its picture are; until then the frame draws where the plan
    // falls back to.
    MainTarget target = f.plan.mainTarget;
    if (target == MainTarget::Debris) {
        const int shape = f.plan.debrisShape;
        if (!programs.get({ProgramKind::Debris, shape}) ||
            !debris.prepareDebris(f.plan.processing.width, f.plan.processing.height, shape))
            target = f.plan.fallback(target);
    }
    const bool intermediate = target == MainTarget::Intermediate && programs.getNow({ProgramKind::Blit});
    if (target != MainTarget::Debris && !main.useIntermediate(intermediate, f.plan.processing))
        target = MainTarget::Host;
    f.main = f.plan.mainDraw(target);
}

void Pipeline::captureEcho(const Picture& input, Size size, float interval, const InstanceFrame& in)
{
    if (effect.plan.historyCount == 0)
        return;
    EchoFrame e;
    e.count = effect.plan.historyCount;
    e.size = size;
    e.now = in.hostTime;
    e.interval = interval;
    e.input = input;
    echo.capture(e, in.quad);
}

Picture Pipeline::stabilisePicture(const Frame& f, const InstanceFrame& in)
{
    PictureStabiliserFrame s;
    s.input = f.input;
    s.size = f.plan.stabilised;
    s.smoothing = f.plan.params.scopeOn && f.plan.params.edgeSmooth > 0.001f;
    s.reveal = f.plan.params.motionReveal;
    s.amin = smoothingRate(f.plan.params.edgeSmooth, frameInterval);
    s.revealThreshold = revealThreshold(f.plan.params.motionSens);
    s.revealDecay = decayOver(f.plan.params.motionDecay, frameInterval);
    return pictureStabiliser.run(s, in.quad);
}

Picture Pipeline::buildMaskField(const Picture& current, const FramePlan& plan, const InstanceFrame& in)
{
    MaskFieldInputs m;
    static_cast<FieldSampling&>(m) = fieldSampling(plan, current);
    m.maskMode = plan.params.maskMode;
    m.lumaKey = plan.params.lumaKey;
    // With the motion controls detectMotion has drawn the raw field with the motion field.
    const Picture raw = mask.run(analysis.mask, m, in.quad, effect.plan.motionControls);
    const float amin = plan.params.edgeSmooth > 0.001f ? smoothingRate(plan.params.edgeSmooth, frameInterval) : 1.0f;
    return fieldStabiliser.run(analysis.fieldStabiliser, raw, amin, in.quad);
}

Picture Pipeline::detectMotion(const Picture& current, const FramePlan& plan, const InstanceFrame& in)
{
    if (!effect.plan.motionControls)
        return {};
    MotionFieldInputs m;
    static_cast<FieldSampling&>(m) = fieldSampling(plan, current);
    m.sens = plan.params.motionSens;
    m.decay = decayOver(plan.params.motionDecay, frameInterval);
    m.maskMode = plan.params.maskMode;
    m.lumaKey = plan.params.lumaKey;
    return motion.run(analysis.motion, m, in.quad);
}

Body Pipeline::stepPhysics(const Picture& maskField, const Frame& f, const InstanceFrame& in)
{
    Body body;
    PhysicsInputs p;
    p.field = maskField;
    p.fieldTexel[0] = f.plan.fieldTexel[0];
    p.fieldTexel[1] = f.plan.fieldTexel[1];
    p.dt = frameInterval;
    p.inertia = f.plan.params.inertia;
    body.physics = physics.run(analysis.physics, p, in.quad);
    // The low-passed displacement of an earlier frame when this one does not filter.
    body.inertia = f.inertiaPreFilter && f.plan.params.inertia > 0.0f && analysis.physics.inertia.valid()
                       ? physics.runLowPass(analysis.physics, in.quad)
                       : pictureOf(analysis.physics.inertia);
    return body;
}

Coverage Pipeline::buildCoverage(const Frame& f, const Picture& current, const Fields& fields, const InstanceFrame& in)
{
    Coverage result;
    if (!f.coverageReady)
        return result;
    result.grid = tileGrid(f.plan.field);
    CoverageFrame c;
    c.in = sharedInputs(f.plan, current, fields, in);
    c.grid = result.grid;
    c.field = fields.mask.texture;
    c.mainResolution = f.main.resolution;
    c.memoryResolution = f.plan.host;
    c.twoResolutions = f.plan.coverageAtTwoResolutions(f.main);
    c.margin = f.plan.coverMargin;
    // The wrapper's inertia shows the effect's picture up to 0.02 x Inertia
    // (uv) from where it was drawn.
    c.moved = effect.genericInertia ? 0.02f * std::max(f.plan.params.inertia, 0.0f) + 1e-4f : 0.0f;
    result.built = coverage.build(c, in.hooks, in.quad);
    return result;
}

EffectInputs::Tiles Pipeline::tiles(const Coverage& c, int channel, Size target) const
{
    return c.built ? coverage.tiles(c.grid, channel, target) : EffectInputs::Tiles{};
}

EffectInputs Pipeline::sharedInputs(const FramePlan& plan, const Picture& current, const Fields& fields,
                                    const InstanceFrame& in) const
{
    EffectInputs e;
    static_cast<FieldSampling&>(e) = fieldSampling(plan, current);
    e.absent = analysis.absent.texture();
    e.maskField = fields.mask.texture;
    e.beatClock = in.beatClock;
    e.motionField = fields.motion.texture;
    e.physField = fields.body.physics.texture;
    echo.describe(e, effect.plan.historyCount, in.hostTime);  // captured before any effect program runs
    return e;
}

Picture Pipeline::runPrePass(const Frame& f, const Picture& current, const Fields& fields, const Coverage& c,
                             const InstanceFrame& in)
{
    if (!effect.plan.pre || pre.size.width == 0)
        return {};
    EffectInputs e = sharedInputs(f.plan, current, fields, in);
    e.overrideResolution = true;
    e.resolution[0] = static_cast<float>(f.plan.processing.width);
    e.resolution[1] = static_cast<float>(f.plan.processing.height);
    e.tiles = tiles(c, 1, pre.size);
    pre.run(e, f.preClasses, in.hooks, in.quad);
    return pictureOf(pre.target);
}

Picture Pipeline::runStatePasses(const Frame& f, const Picture& current, const Fields& fields,
                                 const Picture& prePicture, const Coverage& c, const InstanceFrame& in)
{
    if (!effect.plan.state || state.size.width == 0)
        return {};
    EffectInputs e = sharedInputs(f.plan, current, fields, in);
    e.overrideResolution = true;
    e.resolution[0] = static_cast<float>(f.plan.host.width);
    e.resolution[1] = static_cast<float>(f.plan.host.height);
    describePre(e, prePicture);
    e.tiles = tiles(c, 2, state.size);
    state.run(e, effect.stateIterations, f.stateReset, in.hooks, in.quad);
    return pictureOf(state.pair.current());
}

void Pipeline::drawMain(const Frame& f, const Picture& current, const Fields& fields, const Picture& prePicture,
                        const Picture& statePicture, const Coverage& c, const kit::ScopedOwnPasses& ownPasses,
                        const InstanceFrame& in)
{
    EffectInputs e = sharedInputs(f.plan, current, fields, in);
    e.genericInertia = effect.genericInertia;
    e.inertiaPreFilter = f.inertiaPreFilter;
    e.inertiaField = fields.body.inertia.texture;
    if (effect.plan.motionControls)
        e.revealField = pictureStabiliser.revealField();
    describeState(e, statePicture, state);
    describePre(e, prePicture);

    const MainDraw& draw = f.main;
    const bool onHost = draw.target == MainTarget::Host;
    const bool toDebris = FramePlan::drawsDebris(draw.target);
    if (toDebris)
        debris.beginFrame(f.plan.params.debris, effect.plan.defaultDebrisMaterial, frameInterval);
    e.overrideResolution = draw.overrideResolution;
    e.resolution[0] = static_cast<float>(draw.resolution.width);
    e.resolution[1] = static_cast<float>(draw.resolution.height);
    std::copy(draw.viewport, draw.viewport + 4, e.viewport);
    // The motion reveal draws the input where the effect does not, so with
    // it on the main pass covers the whole frame; the coverage includes the
    // wrapper's relighting.
    const bool wrapperDrawsEverywhere = f.plan.params.motionReveal;
    if (!wrapperDrawsEverywhere)
        e.tiles = tiles(c, 0, draw.drawn);
    drewMainTiles = e.tiles.mask != 0;

    std::optional<kit::ScopedOwnPasses::HostOutput> hostState;
    GLuint offscreen = 0;
    if (onHost) {
        hostState.emplace(ownPasses);
        if (e.tiles.mask)
            coverage.clearOutside(e.tiles, in.quad);  // an offscreen picture is cleared whole
    } else {
        offscreen = toDebris ? debris.pictureFramebuffer() : main.intermediateFramebuffer();
    }
    main.draw(e, offscreen, draw.drawn, drewPlainMain, f.mainClasses, in.kitMainProgram, in.hooks, in.quad);
}  // leaving scope restores the host's framebuffers

void Pipeline::blit(const kit::ScopedOwnPasses& ownPasses, const kit::Quad& quad)
{
    const kit::ScopedOwnPasses::HostOutput hostState(ownPasses);
    main.blit(quad);
}

void Pipeline::runDebris(const Frame& f, const Fields& fields, const kit::ScopedOwnPasses& ownPasses,
                         const kit::Quad& quad)
{
    debris::DebrisFields d;
    d.maskField = fields.mask.texture;
    d.physField = fields.body.physics.texture;
    d.motionField = fields.motion.texture;
    debris.simulateDebris(d, quad);
    debris.captureDebrisAtlas(quad);
    const kit::ScopedOwnPasses::HostOutput hostState(ownPasses);
    debris.drawDebris(f.plan.hostViewport, quad);
}

}  // namespace fx
