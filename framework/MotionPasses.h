// Motion detection: the motion field pass at field size (a fading trail of
// what moves, for effects and debris) and the reveal pass at input size
// (the trail the "Motion" mode shows the effect through).
#pragma once

#include "framework/AnalysisTargets.h"
#include "framework/Pass.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

// The input is the frame's current input; the mask field's settings are for
// the mask field drawn in the same go.
struct MotionFieldInputs : FieldSampling {
    float sens = 0.6f;     // Motion_Sens
    float decay = 0.92f;   // Motion_Decay over this frame's interval
    float maskMode = 0.f;  // as MaskFieldInputs
    float lumaKey = 0.12f;
};

// One motion field step: the inputs and the warm-up flag of the state.
struct MotionFieldStep : MotionFieldInputs {
    float warm = 0.f;
};

inline constexpr kit::Uniform<MotionFieldStep> kMotionFieldUniforms[] = {
    {"inputTexture", kit::unit<MotionFieldStep, 0>},
    {"prevTex", kit::unit<MotionFieldStep, 1>},
    {"maxUV", inputMaxUV<MotionFieldStep>},
    {"fieldTexel", kit::member<MotionFieldStep, &MotionFieldStep::fieldTexel>},
    {"sens", kit::member<MotionFieldStep, &MotionFieldStep::sens>},
    {"decay", kit::member<MotionFieldStep, &MotionFieldStep::decay>},
    {"warm", kit::member<MotionFieldStep, &MotionFieldStep::warm>},
    {"maskMode", kit::member<MotionFieldStep, &MotionFieldStep::maskMode>},
    {"lumaKey", kit::member<MotionFieldStep, &MotionFieldStep::lumaKey>},
};

class MotionFieldPass {
public:
    bool compile();
    static ProgramTexts programTexts();
    void release();
    bool valid() const { return program_.valid(); }

    // Writes the other member of state.pair from the current one and, in the
    // same draw and from the same reads of the input, the raw mask field
    // (the first of MaskFieldPass's draws: its run then skips it), flips the
    // pair and counts the warm-up down. The two are independent; drawn apart
    // each would be a pass of its own. Returns the new trail.
    Picture run(MotionState& state, const MotionFieldInputs& in, const kit::Quad& quad) const;

private:
    kit::ShaderProgram program_;
    kit::UniformList<MotionFieldStep, std::size(kMotionFieldUniforms)> uniforms_{kMotionFieldUniforms};
};

struct RevealInputs {
    GLuint current = 0;   // this frame's stabilised picture
    GLuint previous = 0;  // the previous frame's
    float texel[2] = {0.f, 0.f};
    float threshold = 0.f;
    float decay = 0.f;
    float warm = 0.f;
};

inline constexpr kit::Uniform<RevealInputs> kRevealUniforms[] = {
    {"curTex", kit::unit<RevealInputs, 0>},
    {"prevTex", kit::unit<RevealInputs, 1>},
    {"histTex", kit::unit<RevealInputs, 2>},
    {"texel", kit::member<RevealInputs, &RevealInputs::texel>},
    {"thr", kit::member<RevealInputs, &RevealInputs::threshold>},
    {"decay", kit::member<RevealInputs, &RevealInputs::decay>},
    {"warm", kit::member<RevealInputs, &RevealInputs::warm>},
};

// The reveal program, made by the program set on first need.
class RevealPass {
public:
    static ProgramTexts programTexts();
    bool compile();
    void release();
    bool valid() const { return program_.valid(); }

    // Draws into pair.other() from pair.current() and flips the pair.
    void run(PingPong& pair, const RevealInputs& in, const kit::Quad& quad) const;

private:
    kit::ShaderProgram program_;
    kit::UniformList<RevealInputs, std::size(kRevealUniforms)> uniforms_{kRevealUniforms};
};

// The reveal pass's sensitivity threshold for a Motion_Sens value.
inline float revealThreshold(float motionSens)
{
    return 0.14f - 0.11f * motionSens;
}

}  // namespace fx
