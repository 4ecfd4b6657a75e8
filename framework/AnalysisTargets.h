// The analysis fields every frame builds at 480 x field height: the mask
// field and its blur scratch, the stabilised field, motion history and the
// body-physics fields. They are allocated together by the frame that first
// needs them and rebuilt together when the field height changes.
#pragma once

#include "framework/FrameSizes.h"
#include "kit/RenderTarget.h"

namespace fx {

// Two targets and the index of the current one: a pass reads current(),
// writes other(), then flips.
struct PingPong {
    kit::RenderTarget member[2];
    int index = 0;

    kit::RenderTarget& current() { return member[index]; }
    const kit::RenderTarget& current() const { return member[index]; }
    kit::RenderTarget& other() { return member[1 - index]; }
    void flip() { index = 1 - index; }
    void release()
    {
        member[0].release();
        member[1].release();
    }
};

// Warm-up counter: 2 when a pass's history is new; its `warm` uniform is 0
// while the counter is above 0, and each run counts it down.
struct WarmUp {
    int counter = 0;
    void restart() { counter = 2; }
    bool warm() const { return counter <= 0; }
    void ran()
    {
        if (counter > 0)
            --counter;
    }
};

struct MaskFieldTargets {
    kit::RenderTarget field;        // r mask, g small blur, b large blur, a luma
    kit::RenderTarget blurScratch;  // between the two blur directions
    void release()
    {
        field.release();
        blurScratch.release();
    }
};

struct FieldStabiliserState {
    PingPong pair;
    WarmUp warmUp;
};

struct MotionState {
    PingPong pair;
    WarmUp warmUp;
};

struct PhysicsState {
    PingPong physics;   // rg body velocity, ba spring displacement
    PingPong velocity;
    kit::RenderTarget inertia;  // low-passed displacement for large outputs
    WarmUp warmUp;
    void release()
    {
        physics.release();
        velocity.release();
        inertia.release();
    }
};

class AnalysisSet {
public:
    // Makes sure every analysis target exists at width x height. Returns true
    // at once when they do; otherwise re-creates the set, clears what must
    // start empty, restarts the warm-ups and sets *rebuilt. Returns false when
    // a target cannot be made (the frame then fails and the next one retries).
    bool ensure(int width, int height, bool motionEnabled, bool genericInertia, bool* rebuilt);

    Size size() const { return size_; }
    void resetSize() { size_ = {}; }

    MaskFieldTargets mask;
    FieldStabiliserState fieldStabiliser;
    MotionState motion;
    PhysicsState physics;

private:
    Size size_;
};

// Clears a target to transparent black through its own framebuffer and
// viewport; restores the framebuffer bindings (not the viewport).
void clearTarget(kit::RenderTarget& target);

}  // namespace fx
