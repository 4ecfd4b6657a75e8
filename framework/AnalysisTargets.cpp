#include "framework/AnalysisTargets.h"

#include "kit/GLScopes.h"

namespace fx {

namespace {

bool recreate(kit::RenderTarget& target, int width, int height)
{
    target.release();
    return target.create(width, height, GL_RGBA16F);
}

bool recreatePair(PingPong& pair, int width, int height)
{
    return recreate(pair.member[0], width, height) && recreate(pair.member[1], width, height);
}

}  // namespace

void AnalysisSet::release()
{
    mask.release();
    fieldStabiliser.pair.release();
    motion.pair.release();
    physics.release();
    size_ = {};
}

bool AnalysisSet::ensure(int width, int height, bool motionEnabled, bool genericInertia, bool* rebuilt)
{
    if (rebuilt)
        *rebuilt = false;
    if (size_ == Size{width, height} && mask.field.valid() && mask.blurScratch.valid())
        return true;

    kit::ScopedViewport viewport;
    if (!recreate(mask.field, width, height) || !recreate(mask.blurScratch, width, height))
        return false;
    if (!recreatePair(fieldStabiliser.pair, width, height))
        return false;
    // Cleared so that nothing reads undefined memory before the field is first written.
    clearTarget(fieldStabiliser.pair.member[0]);
    clearTarget(fieldStabiliser.pair.member[1]);
    size_ = {width, height};
    fieldStabiliser.warmUp.restart();
    if (rebuilt)
        *rebuilt = true;

    // From here on a failure forgets the recorded size, so the next frame
    // rebuilds the whole set instead of running with half of it.
    if (motionEnabled) {
        if (!recreatePair(motion.pair, width, height)) {
            size_ = {};
            return false;
        }
        clearTarget(motion.pair.member[0]);
        clearTarget(motion.pair.member[1]);
        motion.warmUp.restart();
    }

    if (!physics.create(width, height, genericInertia)) {
        size_ = {};
        return false;
    }
    return true;
}

bool PhysicsState::create(int width, int height, bool withInertia)
{
    release();
    for (int k = 0; k < 2; ++k) {
        if (!physics[k].create(width, height, GL_RGBA16F) || !spring[k].create(width, height, GL_RGBA16F) ||
            !step[k].create(spring[k], physics[k])) {
            release();
            return false;
        }
        clearTarget(physics[k]);
        clearTarget(spring[k]);
    }
    // Full float: the gradient runs to hundreds per uv and is interpolated between texels.
    if (!track.create(width, height, GL_RGBA32F) || (withInertia && !inertia.create(width, height, GL_RGBA16F))) {
        release();
        return false;
    }
    warmUp.restart();
    return true;
}

}  // namespace fx
