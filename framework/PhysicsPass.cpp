#include "framework/PhysicsPass.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

using kit::ShaderProgram;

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
    trackLoc_.fieldTex = track_.uniform("fieldTex");
    trackLoc_.physVTex = track_.uniform("physVTex");
    trackLoc_.fieldTexel = track_.uniform("fieldTexel");
    loc_.fieldTex = physics_.uniform("fieldTex");
    loc_.physTex = physics_.uniform("physTex");
    loc_.physVTex = physics_.uniform("physVTex");
    loc_.trackTex = physics_.uniform("trackTex");
    loc_.fieldTexel = physics_.uniform("fieldTexel");
    loc_.dt = physics_.uniform("dt");
    loc_.warm = physics_.uniform("warm");
    loc_.inertia = physics_.uniform("inertia");
    return true;
}

bool PhysicsPass::compileLowPass()
{
    if (!compilePass(lowPass_, embedded::framework_shaders_inertia_frag_glsl))
        return false;
    lowLoc_.physTex = lowPass_.uniform("physTex");
    return true;
}

void PhysicsPass::release()
{
    track_.release();
    physics_.release();
    lowPass_.release();
    trackLoc_ = {};
    loc_ = {};
    lowLoc_ = {};
}

Picture PhysicsPass::run(PhysicsState& state, const PhysicsInputs& in, const kit::Quad& quad) const
{
    const int next = 1 - state.index;
    {
        kit::ScopedTextureBinding field(0, in.field.texture);
        kit::ScopedTextureBinding spring(2, state.currentSpring().texture());
        {
            kit::ScopedProgramBinding program(track_.id());
            ShaderProgram::set1i(trackLoc_.fieldTex, 0);
            ShaderProgram::set1i(trackLoc_.physVTex, 2);
            ShaderProgram::set2f(trackLoc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
            drawInto(state.track, quad);
        }
        kit::ScopedProgramBinding program(physics_.id());
        kit::ScopedTextureBinding physics(1, state.currentPhysics().texture());
        kit::ScopedTextureBinding track(3, state.track.texture());
        ShaderProgram::set1i(loc_.fieldTex, 0);
        ShaderProgram::set1i(loc_.physTex, 1);
        ShaderProgram::set1i(loc_.physVTex, 2);
        ShaderProgram::set1i(loc_.trackTex, 3);
        ShaderProgram::set2f(loc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
        ShaderProgram::set1f(loc_.dt, in.dt);
        ShaderProgram::set1f(loc_.warm, state.warmUp.uniform());
        ShaderProgram::set1f(loc_.inertia, in.inertia);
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
    ShaderProgram::set1i(lowLoc_.physTex, 0);
    drawInto(state.inertia, quad);
    return pictureOf(state.inertia);
}

}  // namespace fx
