#include "framework/MainPass.h"

#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

namespace {

// Fixed texture units of the main program.
constexpr GLuint kUnitInput = 0, kUnitMaskField = 1, kUnitMotion = 3, kUnitPre = 4, kUnitPhys = 5, kUnitReveal = 6,
                 kUnitState = 8, kUnitInertia = 15;

void bindUnit(GLuint unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

void MainPass::lookUp(kit::ShaderProgram& p)
{
    loc_.inputTexture = p.uniform("inputTexture");
    loc_.maxUV = p.uniform("maxUV");
    loc_.fieldTexel = p.uniform("fieldTexel");
    loc_.resolution = p.uniform("resolution");
    loc_.maskField = p.uniform("maskField");
    loc_.beatClock = p.uniform("beatClock");
    loc_.motionField = p.uniform("motionField");
    loc_.physField = p.uniform("physField");
    loc_.inertiaField = p.uniform("inertiaField");
    loc_.fxInertiaPre = p.uniform("fxInertiaPre");
    loc_.revealField = p.uniform("revealField");
    loc_.stateTex = p.uniform("stateTex");
    loc_.stateTexel = p.uniform("stateTexel");
    loc_.stateDt = p.uniform("stateDt");
    loc_.preTex = p.uniform("preTex");
    loc_.preTexel = p.uniform("preTexel");
}

bool MainPass::ensureBlitProgram()
{
    if (blit_.valid())
        return true;
    if (blitFailed_)
        return false;
    if (!blit_.compile(embedded::framework_shaders_passthrough_vert_glsl, embedded::framework_shaders_blit_frag_glsl)) {
        blitFailed_ = true;  // render scaling stays off until GL de-initialise
        return false;
    }
    blitSrc_ = blit_.uniform("src");
    return true;
}

MainPass::Target MainPass::choose(float renderScale, Size processing)
{
    if (renderScale < 0.999f && ensureBlitProgram() &&
        SharedTargetCache::acquire(intermediate_, processing.width, processing.height)) {
        intermediateSize_ = processing;
        return Target::Intermediate;
    }
    intermediateSize_ = {};
    return Target::Host;
}

void MainPass::bindInputs(const MainPassInputs& in, Target target)
{
    using kit::ShaderProgram;
    bindUnit(kUnitInput, in.input);
    ShaderProgram::set1i(loc_.inputTexture, static_cast<int>(kUnitInput));
    ShaderProgram::set2f(loc_.maxUV, in.maxUV[0], in.maxUV[1]);
    ShaderProgram::set2f(loc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
    if (target != Target::Host) {
        const Size size = target == Target::Intermediate ? intermediateSize_ : in.debrisPictureSize;
        ShaderProgram::set2f(loc_.resolution, static_cast<float>(size.width), static_cast<float>(size.height));
    }
    bindUnit(kUnitMaskField, in.maskField);
    ShaderProgram::set1i(loc_.maskField, static_cast<int>(kUnitMaskField));
    ShaderProgram::set1f(loc_.beatClock, in.beatClock);
    if (in.motionField) {
        bindUnit(kUnitMotion, in.motionField);
        ShaderProgram::set1i(loc_.motionField, static_cast<int>(kUnitMotion));
    }
    bindUnit(kUnitPhys, in.physField);
    ShaderProgram::set1i(loc_.physField, static_cast<int>(kUnitPhys));
    if (in.genericInertia) {
        if (in.inertiaPreFilter && in.inertiaField) {
            bindUnit(kUnitInertia, in.inertiaField);
            ShaderProgram::set1i(loc_.inertiaField, static_cast<int>(kUnitInertia));
            ShaderProgram::set1f(loc_.fxInertiaPre, 1.0f);
        } else {
            ShaderProgram::set1f(loc_.fxInertiaPre, 0.0f);
        }
    }
    if (in.revealField) {
        bindUnit(kUnitReveal, in.revealField);
        ShaderProgram::set1i(loc_.revealField, static_cast<int>(kUnitReveal));
    }
    if (in.stateTex) {
        bindUnit(kUnitState, in.stateTex);
        ShaderProgram::set1i(loc_.stateTex, static_cast<int>(kUnitState));
        ShaderProgram::set2f(loc_.stateTexel, in.stateTexel[0], in.stateTexel[1]);
        ShaderProgram::set1f(loc_.stateDt, in.stateDt);
    }
    if (in.preTex) {
        bindUnit(kUnitPre, in.preTex);
        ShaderProgram::set1i(loc_.preTex, static_cast<int>(kUnitPre));
        ShaderProgram::set2f(loc_.preTexel, in.preTexel[0], in.preTexel[1]);
    }
    glActiveTexture(GL_TEXTURE0);
}

void MainPass::unbindInputs(const MainPassInputs& in)
{
    if (in.preTex)
        bindUnit(kUnitPre, 0);
    if (in.stateTex)
        bindUnit(kUnitState, 0);
    bindUnit(kUnitPhys, 0);
    if (in.revealField)
        bindUnit(kUnitReveal, 0);
    if (in.genericInertia && in.inertiaPreFilter && in.inertiaField)
        bindUnit(kUnitInertia, 0);
    if (in.motionField)
        bindUnit(kUnitMotion, 0);
    bindUnit(kUnitMaskField, 0);
    bindUnit(kUnitInput, 0);  // leaves unit 0 active
}

void MainPass::blit(const kit::Quad& quad)
{
    if (!intermediate_ || !blit_.valid())
        return;
    kit::ScopedProgramBinding program(blit_.id());
    kit::ScopedTextureBinding source(0, intermediate_->target.texture());
    kit::ShaderProgram::set1i(blitSrc_, 0);
    quad.draw();
}

void MainPass::release()
{
    blit_.release();
    blitFailed_ = false;
    blitSrc_ = -1;
    SharedTargetCache::release(intermediate_);
    intermediateSize_ = {};
    loc_ = Locations{};
}

}  // namespace fx
