#include "framework/FXBase.h"

#include <algorithm>
#include <optional>

#include "kit/GLScopes.h"

namespace {

void restoreViewport(const GLint vp[4])
{
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

}  // namespace

void FXBase::EnablePre(float scale, int pixelBudget)
{
    enablePre_ = true;
    preScale_ = scale;
    preBudget_ = pixelBudget;
}

void FXBase::EnableState(float scale, int iterations)
{
    enableState_ = true;
    stateScale_ = scale;
    stateIterations_ = iterations;
}

void FXBase::Finalise(const std::string& effectText, bool make3D, int defaultDebrisMaterial, int maskPreset)
{
    defaultDebrisMaterial_ = std::clamp(defaultDebrisMaterial, 0, 9);

    // An effect that declares its own Motion_Sens runs its own motion logic.
    motionControls_ = params_.indexOf("Motion_Sens") < 0;
    if (motionControls_) {
        AddOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0);
        AddRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        AddRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        AddRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
    }
    if (make3D)
        AddRangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);

    AddRangeParam("Debris", 0.35f, 0.0f, 1.0f);
    AddRangeParam("Collide", 1.0f, 0.0f, 1.0f);
    AddRangeParam("Ground", 1.0f, 0.0f, 1.0f);
    AddOptionParam("Material",
                   {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                    "Sparks", "Sand Dust", "Digital"},
                   0);
    AddRangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    AddRangeParam("Inertia", 1.0f, 0.0f, 2.0f);
    const int scopeDefault = maskPreset == 2 ? 0 : 1;       // Full Frame / Person
    const int maskSourceDefault = maskPreset == 1 ? 1 : 0;  // Luma Key / Alpha
    AddOptionParam("Scope", {"Full Frame", "Person"}, scopeDefault);
    AddOptionParam("Mask_Source", {"Alpha (QuorlAlpha)", "Luma Key"}, maskSourceDefault);
    AddRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    AddOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    for (uint32_t i = 0; i < params_.size(); ++i)
        SetParamDisplayName(i, kit::displayNameFor(params_.at(i)->name));

    fx::AssemblySwitches switches;
    switches.make3D = make3D;
    switches.motionReveal = motionControls_;
    switches.enablePre = enablePre_;
    switches.enableState = enableState_;
    sources_ = fx::AssembleEffect(effectText, switches);
    SetFragmentShader(sources_.main);
}

bool FXBase::compileEffectProgram(fx::EffectProgram& target, const std::string& source)
{
    if (!target.program.compile(effectVertexShader(), completeFragmentShader(source)))
        return false;
    target.standard.lookUp(target.program);
    target.parameters = parameterLocations(target.program);
    return true;
}

FFResult FXBase::Init()
{
    // Programs in a fixed order; the first failure ends initialise and the
    // kit's de-initialise releases what was made. Targets are made by the
    // first frame that needs them.
    if (enableState_ && !compileEffectProgram(state_.program, sources_.state))
        return FF_FAIL;
    if (enablePre_ && !compileEffectProgram(pre_.program, sources_.pre))
        return FF_FAIL;
    mainPass_.lookUp(mainShader());
    return FF_SUCCESS;
}

void FXBase::Clean()
{
    analysis_.mask.release();
    analysis_.motion.pair.release();
    analysis_.fieldStabiliser.pair.release();
    mainPass_.release();
    debris_.release();
    timer_.release();
    state_.release();
    pre_.release();
    analysis_.physics.release();
    analysis_.resetSize();
}

FFResult FXBase::Render(ProcessOpenGLStruct* frame)
{
    FrameContext ctx;
    if (!readInput(frame, ctx))
        return FF_FAIL;
    if (!ensureAnalysisTargets(ctx))
        return FF_FAIL;
    readFrameParameters(ctx);
    glGetIntegerv(GL_VIEWPORT, ctx.hostViewport);
    timer_.beginFrame();
    computeScale(ctx);

    // Analysis, on 480-wide fields.
    timer_.mark(perf::kStageStabilise);
    stabilisePicture(ctx);
    timer_.mark(perf::kStageFields);
    buildMaskField(ctx);
    detectMotion(ctx);
    // Physics, the memory passes and debris use this frame's interval; the
    // passes above still use the previous one.
    frameInterval_ = fx::frameInterval(clock_.hostTime(), lastPhysicsTime_);
    stepPhysics(ctx);
    restoreViewport(ctx.hostViewport);
    AfterAnalysis();

    // Effect memory, at reduced sizes.
    timer_.mark(perf::kStageHistory);
    captureEcho(ctx);
    timer_.mark(perf::kStagePre);
    runPrePass(ctx);
    restoreViewport(ctx.hostViewport);
    timer_.mark(perf::kStageState);
    runStatePasses(ctx);
    restoreViewport(ctx.hostViewport);

    // The picture.
    timer_.mark(perf::kStageMain);
    const fx::MainPass::Target target = drawMain(ctx);
    timer_.mark(perf::kStageBlit);
    if (target == fx::MainPass::Target::Intermediate) {
        restoreViewport(ctx.hostViewport);
        mainPass_.blit(quad());
    }
    timer_.mark(perf::kStageDebris);
    if (target == fx::MainPass::Target::Debris)
        runDebris(ctx);

    timer_.report();
    timer_.endFrame(ctx.hostViewport[2], ctx.hostViewport[3], ctx.renderScale);
    return FF_SUCCESS;
}

bool FXBase::readInput(const ProcessOpenGLStruct* frame, FrameContext& ctx) const
{
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.Width == 0 || input.Height == 0)
        return false;
    ctx.input = &input;
    ctx.currentInput = input.Handle;
    // A host that reports an allocation smaller than the picture gets the
    // picture's own size rather than coordinates past the texture.
    ctx.maxUV[0] = static_cast<float>(input.Width) / static_cast<float>(std::max(input.HardwareWidth, input.Width));
    ctx.maxUV[1] = static_cast<float>(input.Height) / static_cast<float>(std::max(input.HardwareHeight, input.Height));
    return true;
}

bool FXBase::ensureAnalysisTargets(FrameContext& ctx)
{
    ctx.field = {fx::kFieldWidth, fx::fieldHeight(viewport_.width, viewport_.height)};
    ctx.fieldTexel[0] = 1.0f / static_cast<float>(ctx.field.width);
    ctx.fieldTexel[1] = 1.0f / static_cast<float>(ctx.field.height);
    bool rebuilt = false;
    if (!analysis_.ensure(ctx.field.width, ctx.field.height, motionControls_, sources_.genericInertia, &rebuilt))
        return false;
    if (rebuilt)
        lastPhysicsTime_ = -1.0;  // the physics history starts over
    return true;
}

void FXBase::readFrameParameters(FrameContext& ctx) const
{
    // An effect without "Scope" is treated as keyed to the person.
    const float scope = params_.valueOr("Scope", 1.0f);
    ctx.maskMode = scope < 0.5f ? 2.0f : params_.valueOr("Mask_Source", 0.0f);
    ctx.lumaKey = params_.valueOr("Luma_Key", 0.12f);
    ctx.edgeSmooth = params_.valueOr("Edge_Smooth", 0.8f);
    if (motionControls_) {
        ctx.motionReveal = params_.valueOr("Motion_Mode", 0.0f) > 0.5f;
        ctx.motion = params_.valueOr("Motion", 1.0f);
    }
    ctx.inertia = params_.valueOr("Inertia", 1.0f);
    ctx.debris = fx::readDebrisSettings(params_);
}

void FXBase::computeScale(FrameContext& ctx) const
{
    const int w = ctx.hostViewport[2], h = ctx.hostViewport[3];
    ctx.renderScale = fx::renderScale(params_.valueOr("Render_Scale", static_cast<float>(fx::kScaleAuto)), w, h);
    ctx.processing = fx::processingSize(w, h, ctx.renderScale);
    ctx.inertiaPreFilter = fx::inertiaPreFilter(sources_.genericInertia, ctx.processing);
}

// The analysis and memory passes below are the pipeline's fixed steps. Each
// runs here once its pass exists; until then the frame goes on with the
// targets as the analysis set left them (cleared fields, no memory), which
// effects read as "no performer".

void FXBase::stabilisePicture(FrameContext&) {}

void FXBase::buildMaskField(FrameContext&) {}

void FXBase::detectMotion(FrameContext&) {}

void FXBase::stepPhysics(FrameContext&) {}

void FXBase::captureEcho(FrameContext&) {}

void FXBase::runPrePass(FrameContext&) {}

void FXBase::runStatePasses(FrameContext&) {}

void FXBase::runDebris(FrameContext& ctx)
{
    fx::DebrisFields fields;
    fields.maskField = analysis_.fieldStabiliser.pair.current().texture();
    fields.physField = analysis_.physics.physics.current().texture();
    fields.motionField = motionControls_ ? analysis_.motion.pair.current().texture() : 0;
    debris_.simulateDebris(fields, quad());
    debris_.captureDebrisAtlas(quad());
    debris_.drawDebris(ctx.hostViewport, quad());
}

fx::MainPass::Target FXBase::drawMain(const FrameContext& ctx)
{
    fx::MainPassInputs in;
    in.input = ctx.currentInput;
    in.maxUV[0] = ctx.maxUV[0];
    in.maxUV[1] = ctx.maxUV[1];
    in.fieldTexel[0] = ctx.fieldTexel[0];
    in.fieldTexel[1] = ctx.fieldTexel[1];
    in.maskField = analysis_.fieldStabiliser.pair.current().texture();
    in.motionField = motionControls_ ? analysis_.motion.pair.current().texture() : 0;
    in.physField = analysis_.physics.physics.current().texture();
    in.genericInertia = sources_.genericInertia;
    in.inertiaPreFilter = ctx.inertiaPreFilter;
    in.inertiaField = analysis_.physics.inertia.texture();
    if (enableState_ && state_.size.width > 0) {
        in.stateTex = state_.pair.current().texture();
        in.stateTexel[0] = 1.0f / static_cast<float>(state_.size.width);
        in.stateTexel[1] = 1.0f / static_cast<float>(state_.size.height);
        in.stateDt = frameInterval_;
    }
    if (enablePre_ && pre_.size.width > 0) {
        in.preTex = pre_.target.texture();
        in.preTexel[0] = 1.0f / static_cast<float>(pre_.size.width);
        in.preTexel[1] = 1.0f / static_cast<float>(pre_.size.height);
    }

    // Debris, when asked for and ready, takes the effect picture; otherwise
    // the render scale decides.
    fx::MainPass::Target target;
    if (fx::debrisWanted(ctx.debris) && debris_.prepareDebris(ctx.processing.width, ctx.processing.height)) {
        debris_.beginFrame(ctx.debris, defaultDebrisMaterial_, frameInterval_);
        target = fx::MainPass::Target::Debris;
        in.debrisPictureSize = debris_.size();
    } else {
        target = mainPass_.choose(ctx.renderScale, ctx.processing);
    }
    std::optional<kit::ScopedFramebufferBinding> offscreen;
    if (target != fx::MainPass::Target::Host) {
        const bool debris = target == fx::MainPass::Target::Debris;
        const fx::Size size = debris ? debris_.size() : ctx.processing;
        offscreen.emplace(debris ? debris_.pictureFramebuffer() : mainPass_.intermediateFramebuffer());
        glViewport(0, 0, size.width, size.height);
        kit::clearColorAttachment(0.f, 0.f, 0.f, 0.f);
    }
    glUseProgram(mainShader().id());
    in.beatClock = clock_.advanceBarClock();  // only the main pass counts bars
    mainPass_.bindInputs(in, target);
    BeforeMainDraw();
    quad().draw();
    AfterMainDraw();
    mainPass_.unbindInputs(in);
    glUseProgram(0);
    return target;  // leaving scope restores the host's framebuffers
}
