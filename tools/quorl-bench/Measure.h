// quorl-bench's GL side: one headless host (harness) with the plug-in loaded
// through plugMain, the animated keyed performer as input, and the two
// yardsticks drawn by the bench itself (the floor copy and the naive look).
// Every timed frame is followed by glFinish; the input of the next frame is
// uploaded (and finished) before its clock starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchCore.h"

namespace harness {
class GLContext;
class Plugin;
class InputTexture;
class HostFramebuffer;
}  // namespace harness

namespace qbench {

// Parameter settings by name and option entry label, for example
// {"Material", "Auto"}; empty means the plug-in's defaults.
using Settings = std::vector<std::pair<std::string, std::string>>;

class Bench {
public:
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // GL context, plug-in (empty path: the harness's default) and the bench's
    // own programs. False with *error on any failure.
    bool setUp(const std::string& pluginPath, std::string* error);
    // A second plug-in in the same process (a build before a change), whose
    // instances open(..., true) makes; false with *error when it cannot be loaded.
    bool setUpOther(const std::string& pluginPath, std::string* error);
    Machine machine() const;
    // The measured plug-in's information record: its name and four-character ID.
    std::string pluginName() const;
    std::string pluginId() const;

    // Makes the input frames of the performer at this size, `step` demo
    // frames apart, its input texture and the host framebuffer; later runs
    // use them.
    bool prepare(Size size, int step, std::string* error);
    Size size() const { return size_; }
    static constexpr int kInputFrames = 8;

    // The first instance of the process: instantiate and one frame, counted.
    // Must run before any other instance.
    bool probe(Probe* out, std::string* error);

    // One frame of a yardstick drawn by the bench itself, in ms: upload of
    // input frame `index`, then the draw and glFinish (timed).
    double floorFrame(int index);
    double naiveFrame(int index);

    // A fresh instance at the prepared size with the given settings applied
    // (option parameters by entry label); null with *error on failure.
    void* open(const Settings& settings, std::string* error, bool other = false);
    void close(void* instance);
    // One frame of an instance: upload of input frame `index`, the host's
    // time and framebuffer, then the process request (counted and timed) and
    // glFinish (timed). *counts receives what the request did.
    struct FrameCost {
        double cpuMs = 0.0, totalMs = 0.0;
        Hygiene counts;  // frames = 1
    };
    bool pluginFrame(void* instance, int index, FrameCost* cost);

    // One going-live run: a fresh instance with default parameters, made
    // with the environment as the process has it (FX_SYNC_COMPILE,
    // FX_CACHE_DIR, the driver's cache), with no other instance alive, its
    // instantiation and first `frames` frames timed, each after a floor copy
    // timed too. Then the run's yardstick: the median of `steady` frames of
    // an instance compiled at initialise without the program cache, after
    // `warmup` frames. It comes after the run so that the run finds the
    // driver's cache as the process found it.
    bool goingLiveRun(int frames, int warmup, int steady, GoingLiveRun* out, std::string* error);

    // Storage the plug-in holds after warm-up frames: one instance, then
    // `stacked` instances each processing the previous one's output.
    bool measureMemory(const Settings& settings, int stacked, int warmup, MemoryRow* out, std::string* error);

    // The pass-report child: for each size, warm-up frames, then frames up to
    // the next report (which closes the previous size's window), then frames
    // up to the one after, which covers this size alone. Writes one
    // stageChildLine per size on standard output. The plug-in must have been
    // loaded with FX_PASS_TIMES set.
    // With each report line goes a stagePassesLine over the same window.
    bool runStageChild(const std::vector<Size>& sizes, int warmup, int step, std::string* error);

    // The rows of the two-width table at this process's llvmpipe width: at
    // each size the naive look, the plug-in with debris off and, when
    // `other`, the second plug-in, taking turns frame by frame.
    bool widthRows(const std::vector<Size>& sizes, int warmup, int frames, int step, bool other,
                   std::vector<WidthRow>* out, std::string* error);

private:
    struct Program;
    bool uploadFrame(int index);
    double drawFrame(const Program& p, int index);

    std::unique_ptr<harness::GLContext> context_;
    std::unique_ptr<harness::Plugin> plugin_, other_;
    std::vector<std::pair<void*, harness::Plugin*>> instances_;  // which plug-in made each open instance
    harness::Plugin& owner(void* instance) const;
    bool showsInput(int index);  // the host framebuffer holds input frame `index` as sent
    std::unique_ptr<harness::InputTexture> input_;
    std::unique_ptr<harness::HostFramebuffer> host_;
    std::unique_ptr<Program> floor_, naive_;
    unsigned vertexArray_ = 0;
    Size size_;
    int step_ = 15;                             // demo frames between the input frames
    std::vector<std::vector<uint8_t>> frames_;  // premultiplied, rows bottom-up
    int clockFrame_ = 0;                        // host time = clockFrame_ / 30 s
};

}  // namespace qbench
