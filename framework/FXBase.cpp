#include "framework/FXBase.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "kit/GLScopes.h"
#include "platform/Platform.h"

namespace {

void restoreViewport(const GLint vp[4])
{
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

// What building programs may take of one frame where the driver does not
// compile in parallel (where it does, starting them all takes far less).
constexpr int64_t kCompileBudgetNanoseconds = 4000000;

}  // namespace

// The switches and Finalise are the declaration's (framework/EffectDeclaration.h).
void FXBase::EnablePre(const PreOptions& pre)
{
    declaration_.enablePre(pre);
}
void FXBase::EnableState(const StateOptions& state)
{
    declaration_.enableState(state);
}
void FXBase::EnableHistory(const HistoryOptions& history)
{
    declaration_.enableHistory(history);
}
void FXBase::EnableTileClasses(const TileClassOptions& classes)
{
    declaration_.enableTileClasses(classes);
}
void FXBase::EnableCoverage()
{
    declaration_.enableCoverage();
}

void FXBase::SetRelightParameter(const std::string& name)
{
    declaration_.setRelightParameter(name);
}
void FXBase::SetInertiaDefault(float value)
{
    declaration_.setInertiaDefault(value);
}
std::string FXBase::effectName() const
{
    // Called from the effect's constructor, where the dynamic type is the effect's.
    const char* mangled = typeid(*this).name();
    int status = -1;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

void FXBase::Finalise(const std::string& effectText, const EffectOptions& options)
{
    declaration_.finalise(effectText, options, params_, effectName());
    followShaderFolderFrom(effectText);
    SetFragmentShader(declaration_.sources().main);
}

FFResult FXBase::Init()
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = maxSize > 0 ? maxSize : 1 << 30;
    programs_.setSynchronous(compilesAtInitialise());
    programs_.setRecipes({[this](const fx::ProgramKey& key) { return programTexts(key); },
                          [this](const fx::ProgramKey& key) { return makePrograms(key); },
                          [this](const fx::ProgramKey& key) { releasePrograms(key); }});
    live_ = false;
    if (!pipeline_.inputSampler.create())
        return FF_FAIL;
    if (!programs_.synchronous())
        return FF_SUCCESS;  // the first frames make the programs

    // Everything now, in a fixed order; the first failure ends initialise and
    // the kit's de-initialise releases what was made. Targets are made by the
    // first frame that needs them.
    if (goLive() == fx::ProgramSet::ListState::Failed || !programs_.get({fx::ProgramKind::KitMain}) ||
        (declaration_.sources().genericInertia && !programs_.get({fx::ProgramKind::LowPass}))) {
        tellFailedPrograms();
        return FF_FAIL;
    }
    if (coverageReady() && plainMainReady())
        programs_.getAll(tileClassKeys());
    live_ = true;
    return FF_SUCCESS;
}

void FXBase::Clean()
{
    forgetPrograms();
    pipeline_.release();
    timer_.release();
}

FFResult FXBase::Render(ProcessOpenGLStruct* frame)
{
    // Our passes draw into targets of their own under a state of our own,
    // whatever the host left; what is drawn into its framebuffer gets back
    // the host's choices for it (blending, scissor, colour mask, ...).
    const kit::ScopedOwnPasses ownPasses;
    FrameContext ctx;
    ctx.ownPasses = &ownPasses;
    if (!readInput(frame, ctx))
        return FF_FAIL;
    pipeline_.inputSampler.followDecoding(ctx.input.texture);
    programs_.beginFrame(platform::monotonicNanoseconds() + kCompileBudgetNanoseconds);
    if (!live_) {
        // Live from the frame after the programs are made, so that the kit
        // has sent the main program its values.
        const fx::ProgramSet::ListState first = goLive();
        if (first == fx::ProgramSet::ListState::Failed) {
            followShaderFolder(true);
            return FF_FAIL;
        }
        // A reload under way while going live: the first frame draws with
        // every new program, never a mix of old and new ones.
        live_ = first == fx::ProgramSet::ListState::Ready && !programs_.reasking();
        timer_.beginFrame();
        {
            const kit::ScopedOwnPasses::HostOutput hostState(ownPasses);
            pipeline_.passThrough.show(ctx.input, ctx.plan.hostViewport, pipeline_.main, programs_, quad());
        }
        endFrame(ctx, false);
        return FF_SUCCESS;
    }
    if (!ensureAnalysisTargets(ctx))
        return FF_FAIL;
    timer_.beginFrame();
    // Setup, before any stage is timed: the programs this frame draws with
    // and where the main pass draws.
    prepareFrame(ctx);
    restoreViewport(ctx.plan.hostViewport);

    // The echo history first: it keeps the frames as the host sent them, and
    // the coverage reads this frame's among them.
    timer_.mark(perf::kStageHistory);
    captureEcho(ctx);
    restoreViewport(ctx.plan.hostViewport);

    // Analysis, on 480-wide fields. The stabilisers and the motion pass use
    // the interval measured on the previous frame.
    ctx.smoothingRate = fx::smoothingRate(ctx.plan.params.edgeSmooth, frameInterval_);
    timer_.mark(perf::kStageStabilise);
    stabilisePicture(ctx);
    timer_.mark(perf::kStageFields);
    buildMaskField(ctx);
    detectMotion(ctx);
    // Physics, the memory passes and debris use this frame's interval.
    frameInterval_ = fx::frameInterval(clock_.hostTime(), lastPhysicsTime_);
    stepPhysics(ctx);
    buildCoverage(ctx);
    restoreViewport(ctx.plan.hostViewport);
    AfterAnalysis();

    // Effect memory, at reduced sizes.
    timer_.mark(perf::kStagePre);
    runPrePass(ctx);
    restoreViewport(ctx.plan.hostViewport);
    timer_.mark(perf::kStageState);
    runStatePasses(ctx);
    restoreViewport(ctx.plan.hostViewport);

    // The picture.
    timer_.mark(perf::kStageMain);
    drawMain(ctx);
    timer_.mark(perf::kStageBlit);
    if (fx::FramePlan::blits(ctx.main.target)) {
        restoreViewport(ctx.plan.hostViewport);
        const kit::ScopedOwnPasses::HostOutput hostState(ownPasses);
        pipeline_.main.blit(quad());
    }
    timer_.mark(perf::kStageDebris);
    if (fx::FramePlan::drawsDebris(ctx.main.target))
        runDebris(ctx);

    endFrame(ctx, true);
    return FF_SUCCESS;
}

void FXBase::endFrame(const FrameContext& ctx, bool ranPasses)
{
    // After the frame's draws: a kit main program made now has the kit's
    // values from the next frame on, before it draws.
    followShaderFolder();
    if (programs_.builtThisFrame())
        ++compileFrames_;
    if (ranPasses)
        timer_.report();
    timer_.endFrame(ctx.plan.hostViewport[2], ctx.plan.hostViewport[3], ctx.plan.renderScale);
}

bool FXBase::readInput(const ProcessOpenGLStruct* frame, FrameContext& ctx) const
{
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    fx::FrameRequest request;
    request.inputWidth = static_cast<int>(input.Width);
    request.inputHeight = static_cast<int>(input.Height);
    request.inputHardwareWidth = static_cast<int>(input.HardwareWidth);
    request.inputHardwareHeight = static_cast<int>(input.HardwareHeight);
    if (!fx::validFrameRequest(request))
        return false;
    glGetIntegerv(GL_VIEWPORT, request.hostViewport);
    request.instance = {static_cast<int>(viewport_.width), static_cast<int>(viewport_.height)};
    request.maxTextureSize = maxTextureSize_;
    ctx.plan = fx::planFrame(request, declaration_.plan(), fx::readFrameParameters(params_, declaration_.plan()));
    ctx.input.texture = input.Handle;
    ctx.input.allocated = ctx.plan.inputAllocated;
    ctx.input.size = {request.inputWidth, request.inputHeight};
    ctx.input.maxUV[0] = ctx.plan.maxUV[0];
    ctx.input.maxUV[1] = ctx.plan.maxUV[1];
    ctx.input.sampler = pipeline_.inputSampler.id();
    ctx.current = ctx.input;
    ctx.inertiaPreFilter = ctx.plan.inertiaPreFilter;
    return true;
}

bool FXBase::ensureAnalysisTargets(const FrameContext& ctx)
{
    bool rebuilt = false;
    if (!pipeline_.analysis.ensure(ctx.plan.field.width, ctx.plan.field.height, declaration_.plan().motionControls,
                                   declaration_.sources().genericInertia, &rebuilt))
        return false;
    if (rebuilt)
        lastPhysicsTime_ = -1.0;  // the physics history starts over
    return true;
}

void FXBase::prepareFrame(FrameContext& ctx)
{
    // Until its program is made the main pass reads the physics unfiltered.
    const fx::ProgramKey lowPass{fx::ProgramKind::LowPass};
    if (ctx.inertiaPreFilter && !(ctx.plan.lowPass ? programs_.get(lowPass) : programs_.ready(lowPass)))
        ctx.inertiaPreFilter = false;
    // The motion reveal's program on the frame that first needs it.
    if (ctx.plan.params.motionReveal)
        programs_.getNow({fx::ProgramKind::Reveal});
    chooseMainTarget(ctx);
    // The memory passes' targets at this frame's sizes; the state's interval
    // (and whether it starts over) from its target's age.
    const fx::PlanDeclaration& effect = declaration_.plan();
    if (effect.pre)
        pipeline_.pre.ensure(ctx.plan.pre, effect.preFixed.width > 0 ? GL_RGBA32F : GL_RGBA16F);
    if (effect.state) {
        bool created = false;
        pipeline_.state.ensure(ctx.plan.state, &created);
        pipeline_.state.interval =
            fx::stateInterval(clock_.hostTime(), pipeline_.state.lastTime, created, &ctx.stateReset);
    }
    // A look the plain program does not draw needs the kit's main program;
    // until that is made (and has had the kit's values, from the frame
    // after), the plain program draws it without relighting and reveal.
    const fx::ProgramKey kitMain{fx::ProgramKind::KitMain};
    const bool mainWasReady = programs_.ready(kitMain);
    drewPlainMain_ = plainMainReady() && (ctx.plan.params.plainMainFits || !(programs_.get(kitMain) && mainWasReady));
    // The tile classes, for a frame drawn by tiles (the motion reveal draws
    // the whole frame).
    if (drewPlainMain_ && coverageReady() && !ctx.plan.params.motionReveal)
        programs_.getAll(tileClassKeys());
}
