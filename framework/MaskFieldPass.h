// The mask field passes: the input reduced to the 480-wide field (r mask,
// a luma), then two separable blur passes that put a soft (sigma 2 texels)
// and a wide (sigma 12 texels) blur of the mask into g and b.
#pragma once

#include "framework/AnalysisTargets.h"
#include "framework/Pass.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

// The input is the frame's current input.
struct MaskFieldInputs : FieldSampling {
    float maskMode = 0.f;  // 0 alpha, 1 luma key, 2 whole frame
    float lumaKey = 0.12f;
};

// One blur pass: its direction (one field texel along x or y) and index.
struct MaskBlurStep {
    float dir[2] = {0.f, 0.f};
    float passIndex = 0.f;
};

inline constexpr kit::Uniform<MaskFieldInputs> kMaskFieldUniforms[] = {
    {"inputTexture", kit::unit<MaskFieldInputs, 0>},
    {"maxUV", inputMaxUV<MaskFieldInputs>},
    {"fieldTexel", kit::member<MaskFieldInputs, &MaskFieldInputs::fieldTexel>},
    {"maskMode", kit::member<MaskFieldInputs, &MaskFieldInputs::maskMode>},
    {"lumaKey", kit::member<MaskFieldInputs, &MaskFieldInputs::lumaKey>},
};
inline constexpr kit::Uniform<MaskBlurStep> kMaskBlurUniforms[] = {
    {"src", kit::unit<MaskBlurStep, 0>},
    {"dir", kit::member<MaskBlurStep, &MaskBlurStep::dir>},
    {"passIndex", kit::member<MaskBlurStep, &MaskBlurStep::passIndex>},
};

class MaskFieldPass {
public:
    // The mask field program, then the blur program.
    bool compileField();
    bool compileBlur();
    static ProgramTexts programTexts();  // of both
    void release();

    // Writes the raw field into targets.field: downsample, horizontal blur
    // into the scratch target, vertical blur back. With `drawn` the
    // downsample is there already (the motion pass draws it). Returns the raw field.
    Picture run(MaskFieldTargets& targets, const MaskFieldInputs& in, const kit::Quad& quad, bool drawn = false) const;

private:
    kit::ShaderProgram field_, blur_;
    kit::UniformList<MaskFieldInputs, std::size(kMaskFieldUniforms)> fieldUniforms_{kMaskFieldUniforms};
    kit::UniformList<MaskBlurStep, std::size(kMaskBlurUniforms)> blurUniforms_{kMaskBlurUniforms};
};

}  // namespace fx
