// The main pass: the effect's main program drawn once per frame into the
// host framebuffer, into a shared intermediate picture at the processing
// size that the blit then scales over the host viewport, or, when debris
// runs, into the debris picture that the debris draw composites.
#pragma once

#include <GL/glew.h>

#include "framework/FrameSizes.h"
#include "framework/SharedTargetCache.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"

namespace fx {

// What the main program reads this frame; a texture of 0 is absent and its
// sampler is left alone.
struct MainPassInputs {
    GLuint input = 0;
    float maxUV[2] = {1.f, 1.f};
    float fieldTexel[2] = {0.f, 0.f};
    GLuint maskField = 0;
    GLuint motionField = 0;
    GLuint physField = 0;
    bool genericInertia = false;
    bool inertiaPreFilter = false;
    GLuint inertiaField = 0;
    GLuint revealField = 0;
    GLuint stateTex = 0;
    float stateTexel[2] = {0.f, 0.f};
    float stateDt = 0.f;
    GLuint preTex = 0;
    float preTexel[2] = {0.f, 0.f};
    float beatClock = 0.f;
    Size debrisPictureSize;  // with Target::Debris
};

class MainPass {
public:
    enum class Target { Host, Intermediate, Debris };

    // Looks up the main program's uniforms once, at GL initialise.
    void lookUp(kit::ShaderProgram& mainProgram);

    // Chooses where this frame draws. Below a render scale of 0.999 it makes
    // sure the blit program exists and acquires the intermediate at the
    // processing size; the caller then binds intermediateFramebuffer(), sets
    // the viewport to the intermediate size and clears it. Anything missing
    // falls back to the host framebuffer (intermediate size 0 x 0).
    Target choose(float renderScale, Size processing);
    GLuint intermediateFramebuffer() const { return intermediate_ ? intermediate_->target.framebuffer() : 0; }

    // Binds the textures and sets the uniforms of `in` on the bound main
    // program; `resolution` is overridden when drawing off the host.
    void bindInputs(const MainPassInputs& in, Target target);
    // Unbinds every unit bindInputs bound; returns the active unit to 0.
    void unbindInputs(const MainPassInputs& in);

    // Draws the intermediate over the host viewport (already set).
    void blit(const kit::Quad& quad);

    // GL de-initialise: the blit program and the intermediate slot.
    void release();

    Size intermediateSize() const { return intermediateSize_; }
    bool blitCompiled() const { return blit_.valid(); }
    const SharedTargetCache::Entry* intermediate() const { return intermediate_; }

private:
    bool ensureBlitProgram();

    SharedTargetCache::Slot intermediate_ = nullptr;
    Size intermediateSize_;
    kit::ShaderProgram blit_;
    bool blitFailed_ = false;
    GLint blitSrc_ = -1;

    struct Locations {
        GLint inputTexture = -1, maxUV = -1, fieldTexel = -1, resolution = -1, maskField = -1, beatClock = -1;
        GLint motionField = -1, physField = -1, inertiaField = -1, fxInertiaPre = -1, revealField = -1;
        GLint stateTex = -1, stateTexel = -1, stateDt = -1, preTex = -1, preTexel = -1;
    } loc_;
};

}  // namespace fx
