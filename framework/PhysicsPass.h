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

// One physics step: the inputs and the warm-up flag of the state.
struct PhysicsStep : PhysicsInputs {
    float warm = 0.f;
};

inline constexpr kit::Uniform<PhysicsInputs> kPhysicsTrackUniforms[] = {
    {"fieldTex", kit::unit<PhysicsInputs, 0>},
    {"physVTex", kit::unit<PhysicsInputs, 2>},
    {"fieldTexel", kit::member<PhysicsInputs, &PhysicsInputs::fieldTexel>},
};
inline constexpr kit::Uniform<PhysicsStep> kPhysicsUniforms[] = {
    {"fieldTex", kit::unit<PhysicsStep, 0>},
    {"physTex", kit::unit<PhysicsStep, 1>},
    {"physVTex", kit::unit<PhysicsStep, 2>},
    {"trackTex", kit::unit<PhysicsStep, 3>},
    {"fieldTexel", kit::member<PhysicsStep, &PhysicsStep::fieldTexel>},
    {"dt", kit::member<PhysicsStep, &PhysicsStep::dt>},
    {"warm", kit::member<PhysicsStep, &PhysicsStep::warm>},
    {"inertia", kit::member<PhysicsStep, &PhysicsStep::inertia>},
};
inline constexpr kit::Uniform<PhysicsState> kInertiaUniforms[] = {
    {"physTex", kit::unit<PhysicsState, 0>},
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
    kit::UniformList<PhysicsInputs, std::size(kPhysicsTrackUniforms)> trackUniforms_{kPhysicsTrackUniforms};
    kit::UniformList<PhysicsStep, std::size(kPhysicsUniforms)> uniforms_{kPhysicsUniforms};
    kit::UniformList<PhysicsState, std::size(kInertiaUniforms)> lowUniforms_{kInertiaUniforms};
};

}  // namespace fx
