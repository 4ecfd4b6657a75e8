// FXBase: Init, Render as the frame's stages in order, and Clean.
#include "framework/FXBase.h"

#include <algorithm>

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

FFResult FXBase::Init()
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = maxSize > 0 ? maxSize : 1 << 30;
    const fx::AssembledSources& sources = declaration_.sources();
    pipeline_.effect = {declaration_.plan(),
                        sources.genericInertia,
                        !sources.mainPlainClasses.empty(),
                        declaration_.stateIterations(),
                        static_cast<int>(sources.mainPlainClasses.size()),
                        declaration_.plan().pre ? static_cast<int>(sources.preClasses.size()) : 0};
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
        (sources.genericInertia && !programs_.get({fx::ProgramKind::LowPass}))) {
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
    fx::Frame f;
    if (!pipeline_.readInput(frame, {static_cast<int>(viewport_.width), static_cast<int>(viewport_.height)},
                             maxTextureSize_, fx::readFrameParameters(params_, declaration_.plan()), f))
        return FF_FAIL;
    const fx::FramePlan& plan = f.plan;
    pipeline_.inputSampler.followDecoding(f.input.texture);
    programs_.beginFrame(platform::monotonicNanoseconds() + kCompileBudgetNanoseconds);
    // The frame's bookkeeping; `ranPasses` when it ran the pipeline (its pass report).
    auto endFrame = [&](bool ranPasses) {
        // After the frame's draws: a kit main program made now has the kit's
        // values from the next frame on, before it draws.
        followShaderFolder();
        if (programs_.builtThisFrame())
            ++compileFrames_;
        if (ranPasses)
            timer_.report();
        timer_.endFrame(plan.hostViewport[2], plan.hostViewport[3], plan.renderScale);
    };
    if (!live_) {
        // Once the first frame's programs are made, the frames rehearse their
        // first draws (fx::Rehearsal), still showing the input; live from
        // the frame after that, with the effect's memory afresh (and the
        // main program sent the kit's values).
        const fx::ProgramSet::ListState first = goLive();
        if (first == fx::ProgramSet::ListState::Failed) {
            followShaderFolder(true);
            return FF_FAIL;
        }
        // A reload under way while going live: the first frame draws with
        // every new program, never a mix of old and new ones.
        bool ready = first == fx::ProgramSet::ListState::Ready && !programs_.reasking();
        if (ready)
            ready = rehearse(f, ownPasses, frame->HostFBO);
        timer_.beginFrame();
        {
            const kit::ScopedOwnPasses::HostOutput hostState(ownPasses);
            pipeline_.passThrough.show(f.input, plan.hostViewport, pipeline_.main, programs_, quad());
        }
        if (ready) {
            pipeline_.restartMemory();
            live_ = true;
        }
        endFrame(false);
        return FF_SUCCESS;
    }
    if (!pipeline_.ensureAnalysisTargets(plan))
        return FF_FAIL;
    timer_.beginFrame();
    runStages(f, ownPasses, false);
    endFrame(true);
    return FF_SUCCESS;
}

void FXBase::runStages(fx::Frame& f, const kit::ScopedOwnPasses& ownPasses, bool rehearsal)
{
    const fx::FramePlan& plan = f.plan;
    // A rehearsal is not timed and counts no bar.
    auto mark = [&](perf::Stage stage) {
        if (!rehearsal)
            timer_.mark(stage);
    };
    // Setup, before any stage is timed: the programs this frame draws with,
    // where the main pass draws and the memory passes' targets.
    pipeline_.prepareFrame(f, programs_, clock_.hostTime());
    const fx::InstanceFrame instance{quad(), *this, clock_.hostTime(), clock_.beatClock(), mainShader().id()};
    const float echoInterval = params_.indexOf("Delay") >= 0
                                   ? std::max(params_.valueOr("Delay", declaration_.echoIntervalSeconds()), 0.02f)
                                   : declaration_.echoIntervalSeconds();
    restoreViewport(plan.hostViewport);

    // The echo history first: it keeps the frames as the host sent them (the
    // picture stabiliser steadies the present frame's edges, and its colours
    // in a fading edge are not a picture of the past), and the coverage reads
    // this frame's among them.
    mark(perf::kStageHistory);
    pipeline_.captureEcho(f.input, plan.echo, echoInterval, instance);
    restoreViewport(plan.hostViewport);

    // Analysis, on 480-wide fields. The stabilisers and the motion pass use
    // the interval measured on the previous frame.
    mark(perf::kStageStabilise);
    const fx::Picture current = pipeline_.stabilisePicture(f, instance);  // what every later pass reads as the input
    mark(perf::kStageFields);
    fx::Fields fields;
    fields.motion = pipeline_.detectMotion(current, plan, instance);  // and the raw mask field with it
    fields.mask = pipeline_.buildMaskField(current, plan, instance);
    // Physics, the memory passes and debris use this frame's interval.
    pipeline_.advanceInterval(clock_.hostTime());
    fields.body = pipeline_.stepPhysics(fields.mask, f, instance);
    const fx::Coverage coverage = pipeline_.buildCoverage(f, current, fields, instance);
    restoreViewport(plan.hostViewport);
    AfterAnalysis();

    // Effect memory, at reduced sizes.
    mark(perf::kStagePre);
    const fx::Picture pre = pipeline_.runPrePass(f, current, fields, coverage, instance);
    restoreViewport(plan.hostViewport);
    mark(perf::kStageState);
    const fx::Picture state = pipeline_.runStatePasses(f, current, fields, pre, coverage, instance);
    restoreViewport(plan.hostViewport);

    // The picture; only the main pass counts bars.
    mark(perf::kStageMain);
    fx::InstanceFrame mainInstance = instance;
    mainInstance.beatClock = rehearsal ? clock_.beatClock() : clock_.advanceBarClock();
    pipeline_.drawMain(f, current, fields, pre, state, coverage, ownPasses, mainInstance);
    mark(perf::kStageBlit);
    if (fx::FramePlan::blits(f.main.target)) {
        restoreViewport(plan.hostViewport);
        pipeline_.blit(ownPasses, quad());
    }
    mark(perf::kStageDebris);
    if (fx::FramePlan::drawsDebris(f.main.target))
        pipeline_.runDebris(f, fields, ownPasses, quad());
}

bool FXBase::rehearse(fx::Frame& f, const kit::ScopedOwnPasses& ownPasses, GLuint hostFramebuffer)
{
    // Debris is made only once a live frame asks for it, as before.
    if (f.plan.mainTarget == fx::MainTarget::Debris)
        f.plan.mainTarget = f.plan.fallback(fx::MainTarget::Debris);
    // Each rehearsal is a first frame, as the first live frame will be: the
    // draws only a first frame makes (a new echo ring's capture, a new
    // state's clear) come in every one, whichever frame lets them through.
    pipeline_.restartMemory();
    if (!pipeline_.ensureAnalysisTargets(f.plan))
        return true;  // the live frame fails the same way
    rehearsal_.beginFrame(programs_, hostFramebuffer, kCompileBudgetNanoseconds);
    {
        const kit::Quad::ScopedGate gate(quad(), rehearsal_);
        runStages(f, ownPasses, true);
    }
    // Done once a frame drew all it draws and asked for no program still being made.
    return !rehearsal_.heldBack() && !programs_.waitedThisFrame();
}
