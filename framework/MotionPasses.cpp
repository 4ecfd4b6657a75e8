#include "framework/MotionPasses.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

using kit::ShaderProgram;

ProgramTexts MotionFieldPass::programTexts()
{
    return {passTexts(embedded::framework_shaders_mask_field_frag_glsl, "#define FX_WITH_MOTION\n")};
}

bool MotionFieldPass::compile()
{
    if (!compileTexts(program_, programTexts().front()))
        return false;
    loc_.inputTexture = program_.uniform("inputTexture");
    loc_.prevTex = program_.uniform("prevTex");
    loc_.maxUV = program_.uniform("maxUV");
    loc_.fieldTexel = program_.uniform("fieldTexel");
    loc_.sens = program_.uniform("sens");
    loc_.decay = program_.uniform("decay");
    loc_.warm = program_.uniform("warm");
    loc_.maskMode = program_.uniform("maskMode");
    loc_.lumaKey = program_.uniform("lumaKey");
    return true;
}

void MotionFieldPass::release()
{
    program_.release();
    loc_ = {};
}

Picture MotionFieldPass::run(MotionState& state, const MotionFieldInputs& in, const kit::Quad& quad) const
{
    kit::ScopedProgramBinding program(program_.id());
    kit::ScopedTextureBinding input(0, in.input.texture, in.input.sampler);
    kit::ScopedTextureBinding previous(1, state.pair.current().texture());
    ShaderProgram::set1i(loc_.inputTexture, 0);
    ShaderProgram::set1i(loc_.prevTex, 1);
    ShaderProgram::set2f(loc_.maxUV, in.input.maxUV[0], in.input.maxUV[1]);
    ShaderProgram::set2f(loc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
    ShaderProgram::set1f(loc_.sens, in.sens);
    ShaderProgram::set1f(loc_.decay, in.decay);
    ShaderProgram::set1f(loc_.warm, state.warmUp.uniform());
    ShaderProgram::set1f(loc_.maskMode, in.maskMode);
    ShaderProgram::set1f(loc_.lumaKey, in.lumaKey);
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
    loc_.curTex = program_.uniform("curTex");
    loc_.prevTex = program_.uniform("prevTex");
    loc_.histTex = program_.uniform("histTex");
    loc_.texel = program_.uniform("texel");
    loc_.thr = program_.uniform("thr");
    loc_.decay = program_.uniform("decay");
    loc_.warm = program_.uniform("warm");
    return true;
}

void RevealPass::release()
{
    program_.release();
    loc_ = {};
}

void RevealPass::run(PingPong& pair, const RevealInputs& in, const kit::Quad& quad) const
{
    kit::ScopedProgramBinding program(program_.id());
    kit::ScopedTextureBinding current(0, in.current);
    kit::ScopedTextureBinding previous(1, in.previous);
    kit::ScopedTextureBinding history(2, pair.current().texture());
    ShaderProgram::set1i(loc_.curTex, 0);
    ShaderProgram::set1i(loc_.prevTex, 1);
    ShaderProgram::set1i(loc_.histTex, 2);
    ShaderProgram::set2f(loc_.texel, in.texel[0], in.texel[1]);
    ShaderProgram::set1f(loc_.thr, in.threshold);
    ShaderProgram::set1f(loc_.decay, in.decay);
    ShaderProgram::set1f(loc_.warm, in.warm);
    drawInto(pair.other(), quad);
    pair.flip();
}

}  // namespace fx
