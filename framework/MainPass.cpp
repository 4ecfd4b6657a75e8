#include "framework/MainPass.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

void MainPass::lookUp(kit::ShaderProgram& p)
{
    bindings_.lookUp(p);
}

bool MainPass::ensureBlitProgram()
{
    if (blit_.valid())
        return true;
    if (blitFailed_)
        return false;
    if (!compilePass(blit_, embedded::framework_shaders_blit_frag_glsl)) {
        blitFailed_ = true;  // render scaling stays off until GL de-initialise
        return false;
    }
    blitSrc_ = blit_.uniform("src");
    return true;
}

MainPass::Target MainPass::choose(float renderScale, Size processing)
{
    if (renderScale < 0.999f && ensureBlitProgram() &&
        kit::SharedTargetCache::acquire(intermediate_, processing.width, processing.height)) {
        intermediateSize_ = processing;
        return Target::Intermediate;
    }
    intermediateSize_ = {};
    return Target::Host;
}

void MainPass::bindInputs(EffectInputs in, Target target, const EffectBindings* bindings)
{
    if (target == Target::Intermediate) {
        in.overrideResolution = true;
        in.resolution[0] = static_cast<float>(intermediateSize_.width);
        in.resolution[1] = static_cast<float>(intermediateSize_.height);
    }
    (bindings ? *bindings : bindings_).bind(in);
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
    kit::SharedTargetCache::release(intermediate_);
    intermediateSize_ = {};
    bindings_.reset();
}

}  // namespace fx
