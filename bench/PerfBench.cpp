// What the render operation's measuring points cost per frame. Off (no
// FX_PERF, no marker, no FX_PASS_TIMES) a frame should cost about one read of
// the monotonic clock (compare BM_TimerOff with BM_ClockRead); on, the GPU
// frame timing adds two timestamps and at most four availability checks and
// never waits for a result (compare BM_TimerOn with BM_GpuWorkOnly, the same
// GPU work without measurement).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>

#include "harness/Harness.h"
#include "perf/PassTimer.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"

namespace {

void frameMarks(perf::PassTimer& timer)
{
    timer.beginFrame();
    for (int stage = 0; stage < 8; ++stage)
        timer.mark(static_cast<perf::Stage>(stage));
    timer.report();
    timer.endFrame(1920, 1080, 1.0f);
}

void BM_ClockRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(perf::monotonicSeconds());
}
BENCHMARK(BM_ClockRead);

void BM_TimerOff(benchmark::State& state)
{
    unsetenv("FX_PERF");
    // No user folders at all, so no marker can switch it on.
    platform::UserFolders folders;
    perf::PerfSwitch perfSwitch(folders);
    perf::PassReport passes(false);
    perf::PassTimer::Setup setup;
    setup.perfSwitch = &perfSwitch;
    setup.passReport = &passes;
    perf::PassTimer timer(setup);
    for (auto _ : state)
        frameMarks(timer);
    if (timer.frameStats().queriesCreated())
        state.SkipWithError("measurement was on");
}
BENCHMARK(BM_TimerOff);

struct GLBench {
    std::unique_ptr<harness::GLContext> context = harness::GLContext::create();
    harness::HostFramebuffer fb;
    bool ok = context && platform::initialiseGLLoader() && fb.create(64, 64);
};

GLBench& gl()
{
    static GLBench b;
    if (b.ok)
        b.fb.bind();
    return b;
}

void BM_GpuWorkOnly(benchmark::State& state)
{
    GLBench& b = gl();
    if (!b.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        b.fb.clear(0.1f, 0.2f, 0.3f, 1.0f);
        glFlush();
    }
    glFinish();
}
BENCHMARK(BM_GpuWorkOnly);

void BM_TimerOn(benchmark::State& state)
{
    GLBench& b = gl();
    if (!b.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    setenv("FX_PERF", "1", 1);
    platform::UserFolders folders;
    perf::PerfSwitch perfSwitch(folders);
    perf::PassReport passes(false);
    perf::PassTimer::Setup setup;
    setup.perfSwitch = &perfSwitch;
    setup.passReport = &passes;
    perf::PassTimer timer(setup);
    for (auto _ : state) {
        timer.beginFrame();
        b.fb.clear(0.1f, 0.2f, 0.3f, 1.0f);
        timer.endFrame(64, 64, 1.0f);
        glFlush();
    }
    glFinish();
    if (!timer.active())
        state.SkipWithError("measurement was off");
    timer.release();
    unsetenv("FX_PERF");
}
BENCHMARK(BM_TimerOn);

}  // namespace
