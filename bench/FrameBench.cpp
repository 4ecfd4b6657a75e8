// Frame cost of the plug-in per viewport size, render scale and debris
// material. Run on the software rasteriser, so compare the ratios between
// rows rather than the absolute times (50% should cost well under Full at
// the same size; debris on should cost little more than debris off).
// bench_debris measures the debris stage alone, with living pieces, beside a
// full-frame copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "harness/Harness.h"

namespace {

struct Bench {
    std::unique_ptr<harness::GLContext> context;
    std::unique_ptr<harness::Plugin> plugin;
};

Bench& bench()
{
    static Bench b = [] {
        Bench x;
        std::string error;
        x.context = harness::GLContext::create(&error);
        if (x.context)
            x.plugin = harness::Plugin::load(harness::defaultPluginPath(), &error);
        if (!x.plugin)
            std::fprintf(stderr, "bench setup failed: %s\n", error.c_str());
        return x;
    }();
    return b;
}

void BM_ProcessFrame(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.plugin) {
        state.SkipWithError("no GL context or plug-in");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 3; x < w * 2 / 3; ++x)
            for (int c = 0; c < 4; ++c)
                px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)] = 200;
    harness::InputTexture input;
    harness::HostFramebuffer host;
    input.create(w, h, px.data());
    host.create(w, h);
    host.bind();
    void* inst = b.plugin->instantiate(w, h);
    if (!inst) {
        state.SkipWithError("instantiate failed");
        return;
    }
    b.plugin->setParam(inst, b.plugin->paramIndex("Render_Scale"), static_cast<float>(state.range(2)));
    b.plugin->setParam(inst, b.plugin->paramIndex("Material"), static_cast<float>(state.range(3)));
    double t = 0.0;
    // One untimed frame: targets, lazily made programs and the driver's
    // shader variants are made on first use.
    b.plugin->setTime(inst, t += 1.0 / 60.0);
    b.plugin->process(inst, {input.record()}, host.fbo());
    host.readRGBA8();
    for (auto _ : state) {
        b.plugin->setTime(inst, t += 1.0 / 60.0);
        b.plugin->process(inst, {input.record()}, host.fbo());
        host.readRGBA8();  // wait for the frame, as a host presenting it would
    }
    b.plugin->deinstantiate(inst);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// {width, height, Render_Scale option (1 Full, 3 50%), Material option (0 None, 3 Solid)}
BENCHMARK(BM_ProcessFrame)
    ->Args({320, 180, 1, 0})
    ->Args({640, 360, 1, 0})
    ->Args({640, 360, 3, 0})
    ->Args({1280, 720, 1, 0})
    ->Args({1280, 720, 3, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 1, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
