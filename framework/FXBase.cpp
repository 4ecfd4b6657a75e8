#include "framework/FXBase.h"

#include <algorithm>
#include <optional>

#include "kit/GLScopes.h"

namespace {

// Per-frame values of the render operation; nothing here outlives the frame.
struct FrameContext {
    const FFGLTextureStruct* input = nullptr;
    GLuint currentInput = 0;  // the host's input, or the stabilised picture once that pass runs
    float maxUV[2] = {1.f, 1.f};
    fx::Size field;
    float fieldTexel[2] = {0.f, 0.f};
    GLint hostViewport[4] = {0, 0, 0, 0};
    float renderScale = 1.f;
    fx::Size processing;
    bool inertiaPreFilter = false;
};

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
    make3D_ = make3D;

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
    state_.release();
    pre_.release();
    analysis_.physics.release();
    analysis_.resetSize();
}

FFResult FXBase::Render(ProcessOpenGLStruct* frame)
{
    // 1. Input.
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return FF_FAIL;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.Width == 0 || input.Height == 0)
        return FF_FAIL;
    FrameContext ctx;
    ctx.input = &input;
    ctx.currentInput = input.Handle;
    // A host that reports an allocation smaller than the picture gets the
    // picture's own size rather than coordinates past the texture.
    ctx.maxUV[0] = static_cast<float>(input.Width) / static_cast<float>(std::max(input.HardwareWidth, input.Width));
    ctx.maxUV[1] = static_cast<float>(input.Height) / static_cast<float>(std::max(input.HardwareHeight, input.Height));

    // 2. Analysis targets at 480 x field height.
    ctx.field = {fx::kFieldWidth, fx::fieldHeight(viewport_.width, viewport_.height)};
    ctx.fieldTexel[0] = 1.0f / static_cast<float>(ctx.field.width);
    ctx.fieldTexel[1] = 1.0f / static_cast<float>(ctx.field.height);
    bool rebuilt = false;
    if (!analysis_.ensure(ctx.field.width, ctx.field.height, motionControls_, sources_.genericInertia, &rebuilt))
        return FF_FAIL;
    if (rebuilt)
        lastPhysicsTime_ = -1.0;

    // 4. Host viewport.
    glGetIntegerv(GL_VIEWPORT, ctx.hostViewport);

    // 5. Render scale and processing size.
    const int hostW = ctx.hostViewport[2], hostH = ctx.hostViewport[3];
    ctx.renderScale = fx::renderScale(params_.valueOr("Render_Scale", static_cast<float>(fx::kScaleAuto)), hostW, hostH);
    ctx.processing = fx::processingSize(hostW, hostH, ctx.renderScale);
    ctx.inertiaPreFilter = fx::inertiaPreFilter(sources_.genericInertia, ctx.processing);

    // 9. Frame interval from host time, for physics, memory passes and debris.
    frameInterval_ = fx::frameInterval(clock_.hostTime(), lastPhysicsTime_);

    // 11. Analysis done.
    restoreViewport(ctx.hostViewport);
    AfterAnalysis();

    // 15. Main pass, then 16. the blit of a reduced-size picture.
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

    const fx::MainPass::Target target = mainPass_.choose(ctx.renderScale, ctx.processing);
    {
        std::optional<kit::ScopedFramebufferBinding> offscreen;
        if (target == fx::MainPass::Target::Intermediate) {
            offscreen.emplace(mainPass_.intermediateFramebuffer());
            glViewport(0, 0, ctx.processing.width, ctx.processing.height);
            kit::clearColorAttachment(0.f, 0.f, 0.f, 0.f);
        }
        glUseProgram(mainShader().id());
        in.beatClock = clock_.advanceBarClock();
        mainPass_.bindInputs(in, target);
        BeforeMainDraw();
        quad().draw();
        AfterMainDraw();
        mainPass_.unbindInputs(in);
        glUseProgram(0);
    }
    if (target == fx::MainPass::Target::Intermediate) {
        restoreViewport(ctx.hostViewport);
        mainPass_.blit(quad());
    }
    return FF_SUCCESS;
}
