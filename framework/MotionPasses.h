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
    struct {
        GLint inputTexture = -1, prevTex = -1, maxUV = -1, fieldTexel = -1, sens = -1, decay = -1, warm = -1,
              maskMode = -1, lumaKey = -1;
    } loc_;
};

struct RevealInputs {
    GLuint current = 0;   // this frame's stabilised picture
    GLuint previous = 0;  // the previous frame's
    float texel[2] = {0.f, 0.f};
    float threshold = 0.f;
    float decay = 0.f;
    float warm = 0.f;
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
    struct {
        GLint curTex = -1, prevTex = -1, histTex = -1, texel = -1, thr = -1, decay = -1, warm = -1;
    } loc_;
};

// The reveal pass's sensitivity threshold for a Motion_Sens value.
inline float revealThreshold(float motionSens)
{
    return 0.14f - 0.11f * motionSens;
}

}  // namespace fx
