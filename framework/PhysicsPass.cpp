#include "framework/PhysicsPass.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

ProgramTexts PhysicsPass::physicsTexts()
{
    return {passTexts(embedded::framework_shaders_physics_track_frag_glsl),
            passTexts(embedded::framework_shaders_physics_frag_glsl)};
}

ProgramTexts PhysicsPass::lowPassTexts()
{
    return {passTexts(embedded::framework_shaders_inertia_frag_glsl)};
}

bool PhysicsPass::compilePhysics()
{
    if (!compilePass(track_, embedded::framework_shaders_physics_track_frag_glsl) ||
        !compilePass(physics_, embedded::framework_shaders_physics_frag_glsl))
        return false;
    trackUniforms_.lookUp(track_);
    uniforms_.lookUp(physics_);
    return true;
}

bool PhysicsPass::compileLowPass()
{
    if (!compilePass(lowPass_, embedded::framework_shaders_inertia_frag_glsl))
        return false;
    lowUniforms_.lookUp(lowPass_);
    return true;
}

void PhysicsPass::release()
{
    track_.release();
    physics_.release();
    lowPass_.release();
    trackUniforms_.reset();
    uniforms_.reset();
    lowUniforms_.reset();
}

Picture PhysicsPass::run(PhysicsState& state, const PhysicsInputs& in, const kit::Quad& quad) const
{
    const int next = 1 - state.index;
    {
        kit::ScopedTextureBinding field(0, in.field.texture);
        kit::ScopedTextureBinding spring(2, state.currentSpring().texture());
        {
            kit::ScopedProgramBinding program(track_.id());
            trackUniforms_.send(in);
            drawInto(state.track, quad);
        }
        kit::ScopedProgramBinding program(physics_.id());
        kit::ScopedTextureBinding physics(1, state.currentPhysics().texture());
        kit::ScopedTextureBinding track(3, state.track.texture());
        uniforms_.send({in, state.warmUp.uniform()});
        // One draw writes both halves of the step: the spring and the physics target.
        kit::ScopedFramebufferBinding bind(state.step[next].framebuffer());
        glViewport(0, 0, state.step[next].width(), state.step[next].height());
        quad.draw();
    }
    state.flip();
    state.warmUp.ran();
    return pictureOf(state.currentPhysics());
}

Picture PhysicsPass::runLowPass(PhysicsState& state, const kit::Quad& quad) const
{
    kit::ScopedProgramBinding program(lowPass_.id());
    kit::ScopedTextureBinding physics(0, state.currentPhysics().texture());
    lowUniforms_.send(state);
    drawInto(state.inertia, quad);
    return pictureOf(state.inertia);
}

}  // namespace fx
