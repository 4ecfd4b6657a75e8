#include "framework/MotionPasses.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

ProgramTexts MotionFieldPass::programTexts()
{
    return {passTexts(embedded::framework_shaders_mask_field_frag_glsl, "#define FX_WITH_MOTION\n")};
}

bool MotionFieldPass::compile()
{
    if (!compileTexts(program_, programTexts().front()))
        return false;
    uniforms_.lookUp(program_);
    return true;
}

void MotionFieldPass::release()
{
    program_.release();
    uniforms_.reset();
}

Picture MotionFieldPass::run(MotionState& state, const MotionFieldInputs& in, const kit::Quad& quad) const
{
    kit::ScopedProgramBinding program(program_.id());
    kit::ScopedTextureBinding input(0, in.input.texture, in.input.sampler);
    kit::ScopedTextureBinding previous(1, state.pair.current().texture());
    uniforms_.send({in, state.warmUp.uniform()});
    {
        const kit::TargetPairFramebuffer& both = state.withMask[1 - state.pair.index];
        kit::ScopedFramebufferBinding bind(both.framebuffer());
        glViewport(0, 0, both.width(), both.height());
        quad.draw();
    }
    state.pair.flip();
    state.warmUp.ran();
    return pictureOf(state.pair.current());
}

ProgramTexts RevealPass::programTexts()
{
    return {passTexts(embedded::framework_shaders_reveal_frag_glsl)};
}

bool RevealPass::compile()
{
    if (!compilePass(program_, embedded::framework_shaders_reveal_frag_glsl))
        return false;
    uniforms_.lookUp(program_);
    return true;
}

void RevealPass::release()
{
    program_.release();
    uniforms_.reset();
}

void RevealPass::run(PingPong& pair, const RevealInputs& in, const kit::Quad& quad) const
{
    kit::ScopedProgramBinding program(program_.id());
    kit::ScopedTextureBinding current(0, in.current);
    kit::ScopedTextureBinding previous(1, in.previous);
    kit::ScopedTextureBinding history(2, pair.current().texture());
    uniforms_.send(in);
    drawInto(pair.other(), quad);
    pair.flip();
}

}  // namespace fx
