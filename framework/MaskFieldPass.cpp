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
    fieldUniforms_.lookUp(field_);
    return true;
}

bool MaskFieldPass::compileBlur()
{
    if (!compilePass(blur_, embedded::framework_shaders_mask_blur_frag_glsl))
        return false;
    blurUniforms_.lookUp(blur_);
    return true;
}

void MaskFieldPass::release()
{
    field_.release();
    blur_.release();
    fieldUniforms_.reset();
    blurUniforms_.reset();
}

Picture MaskFieldPass::run(MaskFieldTargets& targets, const MaskFieldInputs& in, const kit::Quad& quad,
                           bool drawn) const
{
    if (!drawn) {
        kit::ScopedProgramBinding program(field_.id());
        kit::ScopedTextureBinding input(0, in.input.texture, in.input.sampler);
        fieldUniforms_.send(in);
        drawInto(targets.field, quad);
    }
    kit::ScopedProgramBinding program(blur_.id());
    {
        kit::ScopedTextureBinding src(0, targets.field.texture());
        blurUniforms_.send({{in.fieldTexel[0], 0.f}, 0.f});
        drawInto(targets.blurScratch, quad);
    }
    kit::ScopedTextureBinding src(0, targets.blurScratch.texture());
    blurUniforms_.send({{0.f, in.fieldTexel[1]}, 1.f});
    drawInto(targets.field, quad);
    return pictureOf(targets.field);
}

}  // namespace fx
