// From a shader file's save to the first frame drawn with it, as an artist
// running quorl-preview --watch sees it: the plug-in loaded with
// FX_SHADER_DIR, frames asked for at a host's 60 Hz on a 640x360 view, the
// file saved in place, and the time taken until the frame during which the
// plug-in says "shaders reloaded: FILE" (its programs from the new text draw
// from that frame on) has been drawn. Each save changes the text (a comment
// numbered afresh), so no kept program binary or driver cache answers it:
// every save is compiled, as an artist's edit is.
//
//   bench_reload [--plugin SO --tree DIR --file FILE] [--async] [benchmark options]
//
// --async: the programs made over frames within each frame's budget (going
// live), the last good picture drawn between them; by default they are made
// on the frame the save is noticed, as on the demo clock.
//
// Without --tree the built Quorl Water is measured on a scratch copy of the
// source tree's shader texts; bench/reload-scaffold.sh measures the scaffold
// effect scripts/new-effect.sh makes, built in a scratch tree of its own.
// The goal is under 1 s; compare LP_NUM_THREADS=2 taskset -c 0,1 with every
// core in one sitting (the machine is shared).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Demo.h"
#include "harness/Harness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 640, kHeight = 360;
constexpr double kFramePeriod = 1.0 / 60.0;
// A save the plug-in never takes in is a fault, not a slow figure.
constexpr int kMostFrames = 60 * 60;

struct Setup {
    std::string plugin = harness::defaultPluginPath();
    std::string tree;  // empty: a scratch copy of the source tree
    std::string file = "effects/water/water.glsl";
    bool async = false;  // --async: programs made over frames, as quorl-preview --watch makes them
};
Setup g_setup;

std::mutex g_logLock;
std::vector<std::string> g_log;
void collect(const char* line)
{
    const std::lock_guard<std::mutex> hold(g_logLock);
    g_log.emplace_back(line ? line : "");
}
bool takeReloaded(std::string* failure)
{
    const std::lock_guard<std::mutex> hold(g_logLock);
    bool reloaded = false;
    for (const std::string& line : g_log) {
        reloaded = reloaded || line.rfind("shaders reloaded: ", 0) == 0;
        if (line.rfind("shaders reload failed: ", 0) == 0 || line.rfind("shader file ", 0) == 0)
            *failure = line;
    }
    g_log.clear();
    return reloaded;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Saved in place, as most editors save.
bool save(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// The shader texts of the source tree in a folder of this process's, removed at exit.
std::string scratchTree()
{
    static std::string folder;
    std::error_code ignored;
    folder = (std::filesystem::temp_directory_path() / ("quorl-reload-bench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder + "/framework");
    const std::filesystem::path source = QUORL_SOURCE_DIR;
    std::filesystem::copy(source / "effects", folder + "/effects", std::filesystem::copy_options::recursive);
    std::filesystem::copy(source / "framework/shaders", folder + "/framework/shaders",
                          std::filesystem::copy_options::recursive);
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(folder, e);
    });
    return folder;
}

void BM_SaveToFrame(benchmark::State& state)
{
    const std::string tree = g_setup.tree.empty() ? scratchTree() : g_setup.tree;
    const std::string path = tree + "/" + g_setup.file;
    const std::string original = readWhole(path);
    if (original.empty()) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    setenv("FX_SHADER_DIR", tree.c_str(), 1);
    setenv("FX_DEMO_CLOCK", "1", 1);
    if (g_setup.async) {
        unsetenv("FX_SYNC_COMPILE");
        setenv("FX_ASYNC_COMPILE", "1", 1);
    }
    std::string error;
    auto context = harness::GLContext::create(&error);
    auto plugin = context ? harness::Plugin::load(g_setup.plugin, &error) : nullptr;
    if (!plugin || !plugin->initialise()) {
        state.SkipWithError(("cannot load " + g_setup.plugin + ": " + error).c_str());
        return;
    }
    plugin->setLogCallback(&collect);
    qrender::Image picture = qrender::demoFrame(kWidth, kHeight, 12, 24.0);
    harness::premultiply(picture.rgba);
    harness::InputTexture input;
    harness::HostFramebuffer host;
    input.create(kWidth, kHeight, picture.rgba.data());
    host.create(kWidth, kHeight);
    void* instance = plugin->instantiate(kWidth, kHeight);
    if (!instance) {
        state.SkipWithError("instantiate failed");
        return;
    }
    double t = 0.0;
    auto frame = [&] {
        plugin->setTime(instance, t += kFramePeriod);
        host.bind();
        const bool ok = plugin->process(instance, {input.record()}, host.fbo());
        glFinish();  // drawn, as a host presenting it would wait for it
        return ok;
    };
    for (int k = 0; k < 30; ++k)  // going live and the first frames' lazy programs
        frame();
    std::string failure;
    takeReloaded(&failure);

    // One save: the seconds until the frame drawn with it, the frames asked
    // for meanwhile; -1 with `failure` when it never came.
    int edit = 0;
    auto saveAndWait = [&](int* frames) {
        const std::string text = original + "\n// edit " + std::to_string(++edit) + "\n";
        const auto saved = Clock::now();
        if (!save(path, text)) {
            failure = "cannot save " + path;
            return -1.0;
        }
        bool reloaded = false;
        *frames = 0;
        auto next = saved;
        while (!reloaded && *frames < kMostFrames && failure.empty()) {
            std::this_thread::sleep_until(next);  // the host's frame pacing
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramePeriod));
            if (!frame())
                failure = "a frame failed";
            ++*frames;
            reloaded = takeReloaded(&failure);
        }
        if (!reloaded && failure.empty())
            failure = "none in a minute of frames";
        return reloaded ? std::chrono::duration<double>(Clock::now() - saved).count() : -1.0;
    };
    int frames = 0;
    // Untimed: the instance live (going live over frames with --async) and warm.
    const double first = saveAndWait(&frames);
    std::fprintf(stderr, "first save: %.0f ms, %d frames (untimed)\n", first * 1000.0, frames);

    double most = 0.0, framesTotal = 0.0;
    for (auto _ : state) {
        const double seconds = failure.empty() ? saveAndWait(&frames) : -1.0;
        if (seconds < 0) {
            state.SkipWithError(("no reload: " + failure).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        std::fprintf(stderr, "save %d: %.0f ms, %d frames\n", edit, seconds * 1000.0, frames);
        most = std::max(most, seconds);
        framesTotal += frames;
    }
    save(path, original);
    plugin->deinstantiate(instance);
    state.counters["max_ms"] = most * 1000.0;
    state.counters["frames"] = state.iterations() ? framesTotal / static_cast<double>(state.iterations()) : 0.0;
    state.SetLabel(g_setup.file + " " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " at 60 Hz" +
                   (g_setup.async ? ", made over frames" : ", made on the frame"));
}

BENCHMARK(BM_SaveToFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest = {argv[0]};
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        std::string* value = a == "--plugin" ? &g_setup.plugin
                             : a == "--tree" ? &g_setup.tree
                             : a == "--file" ? &g_setup.file
                                             : nullptr;
        if (a == "--async")
            g_setup.async = true;
        else if (value && k + 1 < argc)
            *value = argv[++k];
        else
            rest.push_back(argv[k]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
