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
    absent.release();
    mask.release();
    fieldStabiliser.pair.release();
    motion.release();
    physics.release();
    size_ = {};
}

bool AnalysisSet::complete(bool motionEnabled, bool genericInertia) const
{
    return absent.valid() && mask.field.valid() && mask.blurScratch.valid() && fieldStabiliser.pair.valid() &&
           (!motionEnabled || (motion.pair.valid() && motion.withMask[0].valid() && motion.withMask[1].valid())) &&
           physics.complete(genericInertia);
}

bool AnalysisSet::ensure(int width, int height, bool motionEnabled, bool genericInertia, bool* rebuilt)
{
    if (rebuilt)
        *rebuilt = false;
    if (size_ == Size{width, height} && complete(motionEnabled, genericInertia))
        return true;

    // The size is recorded only once every member exists: a set of which any
    // target could not be made is released whole and made again next frame.
    release();
    kit::ScopedViewport viewport;
    const bool made = absent.create(1, 1, GL_RGBA8) && recreate(mask.field, width, height) &&
                      recreate(mask.blurScratch, width, height) && recreatePair(fieldStabiliser.pair, width, height) &&
                      (!motionEnabled || (recreatePair(motion.pair, width, height) &&
                                          motion.withMask[0].create(mask.field, motion.pair.member[0]) &&
                                          motion.withMask[1].create(mask.field, motion.pair.member[1]))) &&
                      physics.create(width, height, genericInertia);
    if (!made) {
        release();
        return false;
    }
    clearTarget(absent);
    // Cleared so that nothing reads undefined memory before the field is first written.
    clearTarget(fieldStabiliser.pair.member[0]);
    clearTarget(fieldStabiliser.pair.member[1]);
    fieldStabiliser.warmUp.restart();
    if (motionEnabled) {
        clearTarget(motion.pair.member[0]);
        clearTarget(motion.pair.member[1]);
        motion.warmUp.restart();
    }
    size_ = {width, height};
    if (rebuilt)
        *rebuilt = true;
    return true;
}

bool PhysicsState::complete(bool withInertia) const
{
    for (int k = 0; k < 2; ++k) {
        if (!physics[k].valid() || !spring[k].valid() || !step[k].valid())
            return false;
    }
    return track.valid() && (!withInertia || inertia.valid());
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
    if (!track.create(width, height, GL_RGBA32F) ||
        (withInertia && !inertia.create((width + kInertiaCell - 1) / kInertiaCell,
                                        (height + kInertiaCell - 1) / kInertiaCell, GL_RGBA16F))) {
        release();
        return false;
    }
    warmUp.restart();
    return true;
}

}  // namespace fx
