// Cost of each analysis pass at the field size of a 16:9 output (480 x 270),
// beside one full-frame textured copy at 1920 x 1080 measured in the same
// loop: pass_per_copy is the figure to compare between runs and machines.
// The passes run on a keyed disc, so the flow has structure to track.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "framework/AnalysisTargets.h"
#include "framework/MaskFieldPass.h"
#include "framework/MotionPasses.h"
#include "framework/Pass.h"
#include "framework/PhysicsPass.h"
#include "framework/Stabilisers.h"
#include "harness/Harness.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"
#include "platform/Platform.h"

namespace {

constexpr int kOutW = 1920, kOutH = 1080, kFieldH = 270;

enum Pass { kMaskField, kFieldStabiliser, kMotion, kPhysics, kAllAnalysis };

struct Rig {
    std::unique_ptr<harness::GLContext> context;
    harness::InputTexture input;
    kit::RenderTarget copyTarget;
    kit::ShaderProgram copy;
    kit::Quad quad;
    fx::AnalysisSet set;
    fx::MaskFieldPass mask;
    fx::FieldStabiliserPass fieldStabiliser;
    fx::MotionFieldPass motion;
    fx::PhysicsPass physics;

    bool make()
    {
        context = harness::GLContext::create();
        if (!context || !platform::initialiseGLLoader())
            return false;
        std::vector<uint8_t> px(static_cast<size_t>(kOutW) * kOutH * 4, 0);
        for (int y = 0; y < kOutH; ++y)
            for (int x = 0; x < kOutW; ++x)
                if (std::hypot(x - kOutW * 0.5, y - kOutH * 0.5) < kOutH * 0.3)
                    for (int c = 0; c < 4; ++c)
                        px[(static_cast<size_t>(y) * kOutW + x) * 4 + c] = c == 3 ? 255 : 160;
        bool rebuilt = false;
        return input.create(kOutW, kOutH, px.data()) && copyTarget.create(kOutW, kOutH, GL_RGBA8) &&
               fx::compilePass(copy, embedded::framework_shaders_blit_frag_glsl) && quad.create() &&
               set.ensure(fx::kFieldWidth, kFieldH, true, false, &rebuilt) && mask.compileField() &&
               mask.compileBlur() && fieldStabiliser.compile() && motion.compile() && physics.compilePhysics();
    }

    void runCopy()
    {
        kit::ScopedProgramBinding program(copy.id());
        kit::ScopedTextureBinding src(0, input.id());
        fx::drawInto(copyTarget, quad);
    }

    void run(Pass pass)
    {
        const float texel[2] = {1.0f / fx::kFieldWidth, 1.0f / kFieldH};
        if (pass == kMaskField || pass == kAllAnalysis) {
            fx::MaskFieldInputs in;
            in.input.texture = input.id();
            in.fieldTexel[0] = texel[0];
            in.fieldTexel[1] = texel[1];
            mask.run(set.mask, in, quad);
        }
        if (pass == kFieldStabiliser || pass == kAllAnalysis)
            fieldStabiliser.run(set.fieldStabiliser, fx::pictureOf(set.mask.field), 0.28f, quad);
        if (pass == kMotion || pass == kAllAnalysis) {
            fx::MotionFieldInputs in;
            in.input.texture = input.id();
            in.fieldTexel[0] = texel[0];
            in.fieldTexel[1] = texel[1];
            motion.run(set.motion, in, quad);
        }
        if (pass == kPhysics || pass == kAllAnalysis) {
            fx::PhysicsInputs in;
            in.field = fx::pictureOf(set.fieldStabiliser.pair.current());
            in.fieldTexel[0] = texel[0];
            in.fieldTexel[1] = texel[1];
            physics.run(set.physics, in, quad);
        }
    }
};

Rig& rig()
{
    static Rig* r = [] {
        auto* made = new Rig;
        if (!made->make())
            return static_cast<Rig*>(nullptr);
        made->run(kAllAnalysis);  // a real field for the passes that read one
        glFinish();
        return made;
    }();
    return *r;
}

double msOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_AnalysisPass(benchmark::State& state)
{
    if (!&rig()) {
        state.SkipWithError("no GL context");
        return;
    }
    Rig& r = rig();
    const Pass pass = static_cast<Pass>(state.range(0));
    double copyMs = 0, passMs = 0;
    kit::ScopedViewport keep;
    for (auto _ : state) {
        copyMs += msOf([&] { r.runCopy(); });
        const double ms = msOf([&] { r.run(pass); });
        passMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copyMs / n;
    state.counters["pass_ms"] = passMs / n;
    state.counters["pass_per_copy"] = passMs / copyMs;
}

BENCHMARK(BM_AnalysisPass)
    ->ArgName("pass")
    ->Arg(kMaskField)
    ->Arg(kFieldStabiliser)
    ->Arg(kMotion)
    ->Arg(kPhysics)
    ->Arg(kAllAnalysis)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
