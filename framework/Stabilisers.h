// The two temporal stabilisers that steady a flickering key edge before
// anything reacts to it: the picture stabiliser smooths the coverage of the
// incoming picture (and hosts the reveal pass, which works on its pictures),
// the field stabiliser smooths every channel of the mask field.
#pragma once

#include "framework/AnalysisTargets.h"
#include "framework/FrameSizes.h"
#include "framework/MotionPasses.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

struct PictureStabiliserFrame {
    Picture input;           // the host's
    Size size;               // of the stabilised pictures (FramePlan::stabilised)
    bool smoothing = false;  // Scope on and Edge_Smooth above 0.001
    bool reveal = false;     // motion reveal on
    float amin = 1.f;        // smoothing rate of this frame
    float revealThreshold = 0.f;
    float revealDecay = 0.f;
};

// The stabilised picture pair and the reveal pair, both at the frame plan's
// size for them, with their warm-ups and running flags.
// One stabiliser step: the coverage floor and the warm-up flag of its pair.
struct StabiliserStep {
    float amin = 0.f;
    float warm = 0.f;
};

inline constexpr kit::Uniform<StabiliserStep> kPictureStabiliserUniforms[] = {
    {"inputTexture", kit::unit<StabiliserStep, 0>},
    {"prevTex", kit::unit<StabiliserStep, 1>},
    {"amin", kit::member<StabiliserStep, &StabiliserStep::amin>},
    {"warm", kit::member<StabiliserStep, &StabiliserStep::warm>},
};
inline constexpr kit::Uniform<StabiliserStep> kFieldStabiliserUniforms[] = {
    {"curTex", kit::unit<StabiliserStep, 0>},
    {"prevTex", kit::unit<StabiliserStep, 1>},
    {"amin", kit::member<StabiliserStep, &StabiliserStep::amin>},
    {"warm", kit::member<StabiliserStep, &StabiliserStep::warm>},
};

class PictureStabiliser {
public:
    bool compile();  // the stabiliser program
    // The reveal program, made on the frame that first needs it (the program set's).
    bool compileReveal() { return revealPass_.compile(); }
    static ProgramTexts programTexts();
    void release();  // programs, pairs, size, running flags
    // The pairs, size and running flags only: the next run starts as the first.
    void releasePictures();

    // One frame: returns the picture every later pass reads as the input:
    // the stabilised picture (in the input's layout, read as the input is),
    // or the host's input when the stabiliser is off this frame or its pair
    // cannot be made.
    Picture run(const PictureStabiliserFrame& frame, const kit::Quad& quad);

    // The reveal trail for the main pass; 0 when there is none.
    GLuint revealField() const { return reveal_.current().valid() ? reveal_.current().texture() : 0; }

    Size size() const { return size_; }
    bool running() const { return running_; }
    bool revealRunning() const { return revealRunning_; }
    bool revealCompiled() const { return revealPass_.valid(); }
    const PingPong& pictures() const { return pictures_; }
    const PingPong& revealPair() const { return reveal_; }
    const WarmUp& pictureWarmUp() const { return pictureWarm_; }
    const WarmUp& revealWarmUp() const { return revealWarm_; }

private:
    bool ensurePictures(Size size);
    bool ensureRevealPair(Size size);

    kit::ShaderProgram program_;
    kit::UniformList<StabiliserStep, std::size(kPictureStabiliserUniforms)> uniforms_{kPictureStabiliserUniforms};
    RevealPass revealPass_;

    PingPong pictures_;
    Size size_;
    WarmUp pictureWarm_;
    bool running_ = false;
    PingPong reveal_;
    WarmUp revealWarm_;
    bool revealRunning_ = false;
};

class FieldStabiliserPass {
public:
    bool compile();
    static ProgramTexts programTexts();
    void release();

    // Blends the raw field into state.pair.other() from its current member
    // (amin 1 copies), flips it and counts the warm-up down. Returns the
    // stabilised field.
    Picture run(FieldStabiliserState& state, const Picture& rawField, float amin, const kit::Quad& quad) const;

private:
    kit::ShaderProgram program_;
    kit::UniformList<StabiliserStep, std::size(kFieldStabiliserUniforms)> uniforms_{kFieldStabiliserUniforms};
};

}  // namespace fx
