#include <benchmark/benchmark.h>

#include "effects/water/Water.h"
#include "framework/ShaderAssembly.h"
#include "kit/EmbeddedText.h"

static void BM_ConstructWater(benchmark::State& state)
{
    for (auto _ : state) {
        Water w;
        benchmark::DoNotOptimize(w.mainSource().data());
    }
}
BENCHMARK(BM_ConstructWater)->Unit(benchmark::kMicrosecond);

static void BM_RewriteSafeMath(benchmark::State& state)
{
    const std::string text = std::string(embedded::framework_shaders_common_glsl) + embedded::effects_water_water_glsl;
    for (auto _ : state)
        benchmark::DoNotOptimize(fx::RewriteSafeMath(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RewriteSafeMath)->Unit(benchmark::kMicrosecond);
