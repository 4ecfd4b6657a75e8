// The effect's reduced-size passes: the pre-pass (`fxPre`) and the state
// pass (`fxState`), each an assembled effect program of its own drawn into
// floating-point targets before the main pass.
#pragma once

#include <string>
#include <vector>

#include "framework/AnalysisTargets.h"
#include "kit/Plugin.h"
#include "kit/ShaderProgram.h"

namespace fx {

struct EffectProgram {
    kit::ShaderProgram program;
    ffglqs::StandardLocations standard;
    std::vector<GLint> parameters;

    void release()
    {
        program.release();
        parameters.clear();
        standard = ffglqs::StandardLocations{};
    }
};

struct PrePass {
    EffectProgram program;
    kit::RenderTarget target;
    Size size;  // 0 x 0 while the pass has no target
    void release()
    {
        program.release();
        target.release();
        size = {};
    }
};

struct StatePass {
    EffectProgram program;
    PingPong pair;
    Size size;
    double lastTime = -1.0;
    void release()
    {
        program.release();
        pair.release();
        size = {};
        lastTime = -1.0;
    }
};

}  // namespace fx
