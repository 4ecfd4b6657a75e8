// The analysis fields every frame builds at 480 x field height: the mask
// field and its blur scratch, the stabilised field, motion history and the
// body-physics fields, with the picture effect programs read in place of an
// absent input. They are allocated together by the frame that first needs
// them and rebuilt together when the field height changes.
#pragma once

#include "framework/FrameSizes.h"
#include "framework/Pass.h"
#include "kit/RenderTarget.h"

namespace fx {

struct MaskFieldTargets {
    kit::RenderTarget field;        // r mask, g small blur, b large blur, a luma
    kit::RenderTarget blurScratch;  // between the two blur directions
    void release()
    {
        field.release();
        blurScratch.release();
    }
};

// The stabilised mask field: its current member is `maskField`.
struct FieldStabiliserState {
    PingPong pair;
    WarmUp warmUp;
};

// Motion history: r trail, g raw motion, b luma, a 1.
// withMask[k] draws the mask field and pair.member[k] in one go (the two
// are drawn together: MaskFieldPass).
struct MotionState {
    PingPong pair;
    kit::TargetPairFramebuffer withMask[2];
    WarmUp warmUp;
    void release()
    {
        withMask[0].release();
        withMask[1].release();
        pair.release();
    }
};

// Body physics: the physics pair (rg body velocity, ba spring displacement)
// and the spring pair (rg spring velocity, b soft mask, a luma of the frame
// that wrote it) flip together, so one index names the current member of both.
// step[k] draws spring[k] and physics[k] in one go; track holds the tracking
// terms the step reads (rewritten every frame before it).
// The low-passed displacement has one texel for each kInertiaCell x
// kInertiaCell of the physics targets (framework/shaders/inertia.frag.glsl).
constexpr int kInertiaCell = 16;

struct PhysicsState {
    kit::RenderTarget physics[2];
    kit::RenderTarget spring[2];
    kit::TargetPairFramebuffer step[2];
    kit::RenderTarget track;
    int index = 0;
    kit::RenderTarget inertia;  // low-passed displacement, kInertiaCell times coarser
    WarmUp warmUp;

    // (Re)creates every target at width x height, the inertia target (at
    // 1 / kInertiaCell of that, rounded up) only when asked; clears both pairs and restarts the warm-up. On failure
    // everything made so far is released.
    bool create(int width, int height, bool withInertia);
    // Whether every target exists (the inertia target only when asked).
    bool complete(bool withInertia) const;

    const kit::RenderTarget& currentPhysics() const { return physics[index]; }
    const kit::RenderTarget& currentSpring() const { return spring[index]; }
    void flip() { index = 1 - index; }
    void release()
    {
        for (int k = 0; k < 2; ++k) {
            step[k].release();
            physics[k].release();
            spring[k].release();
        }
        track.release();
        inertia.release();
    }
};

class AnalysisSet {
public:
    // Makes sure every analysis target exists at width x height. Returns true
    // at once when they do; otherwise re-creates the set, clears what must
    // start empty, restarts the warm-ups and sets *rebuilt. Returns false when
    // a target cannot be made: the whole set is then released and its size
    // forgotten (the frame fails and the next one retries).
    bool ensure(int width, int height, bool motionEnabled, bool genericInertia, bool* rebuilt);
    // Whether every member the pipeline reads exists.
    bool complete(bool motionEnabled, bool genericInertia) const;

    Size size() const { return size_; }
    void release();  // every target; the size is forgotten

    // 1 x 1, transparent black: what an effect program's sampler reads in
    // place of an input that is absent this frame (EffectInputs::absent).
    kit::RenderTarget absent;
    MaskFieldTargets mask;
    FieldStabiliserState fieldStabiliser;
    MotionState motion;
    PhysicsState physics;

private:
    Size size_;
};

}  // namespace fx
