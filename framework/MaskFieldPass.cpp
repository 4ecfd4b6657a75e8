#include "framework/MaskFieldPass.h"

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

ProgramTexts MaskFieldPass::programTexts()
{
    return {passTexts(embedded::framework_shaders_mask_field_frag_glsl),
            passTexts(embedded::framework_shaders_mask_blur_frag_glsl)};
}

bool MaskFieldPass::compileField()
{
    if (!compilePass(field_, embedded::framework_shaders_mask_field_frag_glsl))
        return false;
    fieldLoc_.inputTexture = field_.uniform("inputTexture");
    fieldLoc_.maxUV = field_.uniform("maxUV");
    fieldLoc_.fieldTexel = field_.uniform("fieldTexel");
    fieldLoc_.maskMode = field_.uniform("maskMode");
    fieldLoc_.lumaKey = field_.uniform("lumaKey");
    return true;
}

bool MaskFieldPass::compileBlur()
{
    if (!compilePass(blur_, embedded::framework_shaders_mask_blur_frag_glsl))
        return false;
    blurLoc_.src = blur_.uniform("src");
    blurLoc_.dir = blur_.uniform("dir");
    blurLoc_.passIndex = blur_.uniform("passIndex");
    return true;
}

void MaskFieldPass::release()
{
    field_.release();
    blur_.release();
    fieldLoc_ = {};
    blurLoc_ = {};
}

Picture MaskFieldPass::run(MaskFieldTargets& targets, const MaskFieldInputs& in, const kit::Quad& quad,
                           bool drawn) const
{
    using kit::ShaderProgram;
    if (!drawn) {
        kit::ScopedProgramBinding program(field_.id());
        kit::ScopedTextureBinding input(0, in.input.texture, in.input.sampler);
        ShaderProgram::set1i(fieldLoc_.inputTexture, 0);
        ShaderProgram::set2f(fieldLoc_.maxUV, in.input.maxUV[0], in.input.maxUV[1]);
        ShaderProgram::set2f(fieldLoc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
        ShaderProgram::set1f(fieldLoc_.maskMode, in.maskMode);
        ShaderProgram::set1f(fieldLoc_.lumaKey, in.lumaKey);
        drawInto(targets.field, quad);
    }
    kit::ScopedProgramBinding program(blur_.id());
    ShaderProgram::set1i(blurLoc_.src, 0);
    {
        kit::ScopedTextureBinding src(0, targets.field.texture());
        ShaderProgram::set2f(blurLoc_.dir, in.fieldTexel[0], 0.f);
        ShaderProgram::set1f(blurLoc_.passIndex, 0.f);
        drawInto(targets.blurScratch, quad);
    }
    kit::ScopedTextureBinding src(0, targets.blurScratch.texture());
    ShaderProgram::set2f(blurLoc_.dir, 0.f, in.fieldTexel[1]);
    ShaderProgram::set1f(blurLoc_.passIndex, 1.f);
    drawInto(targets.field, quad);
    return pictureOf(targets.field);
}

}  // namespace fx
