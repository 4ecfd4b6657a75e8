// Body physics at field size: optical flow of the stabilised mask field,
// spread over the body, driving a damped spring per texel (physField), and
// for the framework's own inertia a once-per-frame low-pass of the spring's
// displacement (inertiaField), which the main wrapper moves the effect by.
#pragma once

#include "framework/AnalysisTargets.h"
#include "framework/Pass.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

struct PhysicsInputs {
    Picture field;  // this frame's stabilised mask field
    float fieldTexel[2] = {0.f, 0.f};
    float dt = 1.0f / 60.0f;
    float inertia = 1.f;
};

class PhysicsPass {
public:
    bool compilePhysics();  // the tracking terms and the step
    bool compileLowPass();  // only for effects using the framework's own inertia
    static ProgramTexts physicsTexts();
    static ProgramTexts lowPassTexts();
    void release();

    // The tracking terms into state.track, then one draw reading the current
    // members writes the other spring and physics targets; then both pairs
    // flip and the warm-up counts down. Returns the new physics picture.
    Picture run(PhysicsState& state, const PhysicsInputs& in, const kit::Quad& quad) const;
    // Low-passes the current displacement into state.inertia; returns it.
    Picture runLowPass(PhysicsState& state, const kit::Quad& quad) const;
    bool lowPassCompiled() const { return lowPass_.valid(); }

private:
    kit::ShaderProgram track_, physics_, lowPass_;
    struct {
        GLint fieldTex = -1, physVTex = -1, fieldTexel = -1;
    } trackLoc_;
    struct {
        GLint fieldTex = -1, physTex = -1, physVTex = -1, trackTex = -1, fieldTexel = -1, dt = -1, warm = -1,
              inertia = -1;
    } loc_;
    struct {
        GLint physTex = -1;
    } lowLoc_;
};

}  // namespace fx
