// The effect's memory passes: the pre-pass (`fxPre`) and the state pass
// (`fxState`), each an assembled effect program of its own drawn into
// floating-point targets before the main pass, and the echo history, a ring
// of past input pictures.
#pragma once

#include <array>
#include <vector>

#include "framework/EffectInputs.h"
#include "framework/FrameSizes.h"
#include "framework/Pass.h"
#include "framework/ShaderAssembly.h"
#include "kit/Plugin.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

// An effect program besides the kit's main one, with every location it is
// sent each frame looked up once.
struct EffectProgram {
    kit::ShaderProgram program;
    kit::StandardLocations standard;
    std::vector<GLint> parameters;
    EffectBindings bindings;

    void release()
    {
        program.release();
        parameters.clear();
        standard = kit::StandardLocations{};
        bindings.reset();
    }
};

// What drawing an effect program needs from the instance that owns it: the
// kit's standard uniforms and the parameters, sent to the bound program.
class EffectUniforms {
public:
    virtual void send(const EffectProgram& program) const = 0;

protected:
    ~EffectUniforms() = default;
};

// Draws `program` into `target` with `in` (its viewport the target's): only
// on in.tiles when it has a mask (the rest of the target cleared first,
// unless `clearTiled` is false) or whole.
void drawEffect(const EffectProgram& program, const EffectUniforms& uniforms, const kit::RenderTarget& target,
                EffectInputs in, const kit::Quad& quad, bool clearTiled = true);

struct PrePass {
    EffectProgram program;
    kit::RenderTarget target;
    Size size;  // 0 x 0 while the pass has no target
    // With tile classes: one program for each class of tiles that lacks
    // some of the bits fxPre reads, the tiles of class classBits[k] (among
    // classMask) drawn by classes[k]; the others by `program`.
    std::array<EffectProgram, kMaxTileClasses - 1> classes;
    std::array<int, kMaxTileClasses - 1> classBits{};
    int classMask = 0;

    // Makes sure the target exists at `wanted`; false (size 0 x 0) when it
    // cannot be made.
    bool ensure(Size wanted, GLenum format);
    // Draws fxPre into the target: `in` holds the frame's shared inputs, the
    // resolution and the tiles of channel 1 at size; `classCount` class
    // programs (0 when they are not all made) draw their classes of tiles.
    void run(EffectInputs in, int classCount, const EffectUniforms& uniforms, const kit::Quad& quad) const;
    // The picture for the passes after it, when the pass has one.
    void describe(EffectInputs& in) const;
    void releaseClasses()
    {
        for (EffectProgram& p : classes)
            p.release();
    }
    void release()
    {
        program.release();
        releaseClasses();
        target.release();
        size = {};
    }
};

struct StatePass {
    EffectProgram program;
    PingPong pair;
    Size size;  // 0 x 0 while the pair does not exist
    double lastTime = -1.0;
    float interval = 1.0f / 60.0f;  // sent as stateDt
    int iterations = 1;             // of the last run: each pass advances interval / iterations (stateStep)

    // Makes sure both members exist at `wanted`; *created when they were made
    // now. False (size 0 x 0) when they cannot be made.
    bool ensure(Size wanted, bool* created);
    // Runs fxState `iterations` times, each reading the one before: `in`
    // holds the frame's shared inputs, the resolution, the pre-pass picture
    // and the tiles of channel 2 at size. `reset` clears both members first.
    void run(EffectInputs in, int iterations, bool reset, const EffectUniforms& uniforms, const kit::Quad& quad);
    // The current member, its texel and the interval, for the reads after it.
    void describe(EffectInputs& in) const;
    void release()
    {
        program.release();
        releasePair();
    }
    // The pair, size and last time only: the next frame starts the state over.
    void releasePair()
    {
        pair.release();
        size = {};
        lastTime = -1.0;
    }
};

struct EchoFrame {
    int count = 0;  // history count, 1..4
    Size size;      // wanted slot size
    double now = 0.0;
    float interval = 0.1f;
    Picture input;  // the host's
};

inline constexpr kit::Uniform<EchoFrame> kEchoCopyUniforms[] = {
    {"inputTexture", kit::unit<EchoFrame, 0>},
    {"maxUV", inputMaxUV<EchoFrame>},
};

// Up to four past input pictures, captured every `interval` seconds of host
// time into a ring; refilled with the present frame when new, after a pause
// of more than 1.5 s and when host time runs backwards.
class EchoHistory {
public:
    bool compile();
    static ProgramTexts programTexts();
    void release();  // program and slots; size, write index and last capture time reset
    void releaseSlots();  // the slots, size, write index and last capture time only

    void capture(const EchoFrame& frame, const kit::Quad& quad);
    // Fills the echo inputs of the main pass (newest first, ages at `now`);
    // leaves them absent while the ring does not exist.
    void describe(EffectInputs& in, int count, double now) const;

    Size size() const { return size_; }
    int writeIndex() const { return writeIndex_; }
    double captureTime(int slot) const { return captureTimes_[slot]; }
    const kit::RenderTarget& slot(int i) const { return slots_[i]; }

private:
    kit::ShaderProgram program_;
    kit::UniformList<EchoFrame, std::size(kEchoCopyUniforms)> uniforms_{kEchoCopyUniforms};
    kit::RenderTarget slots_[4];
    Size size_;
    int writeIndex_ = 0;
    double captureTimes_[4] = {0.0, 0.0, 0.0, 0.0};
    double lastCapture_ = -1.0;
};

}  // namespace fx
