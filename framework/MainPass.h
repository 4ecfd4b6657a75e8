// The main pass: the effect's main program drawn once per frame into the
// host framebuffer, or into a shared intermediate picture at the processing
// size that the blit then scales over the host viewport.
#pragma once

#include <GL/glew.h>

#include "framework/EffectInputs.h"
#include "framework/FramePlan.h"
#include "framework/FrameSizes.h"
#include "framework/MemoryPasses.h"
#include "framework/Picture.h"
#include "framework/ShaderAssembly.h"
#include "kit/Quad.h"
#include "kit/ShaderProgram.h"
#include "kit/SharedTargetCache.h"
#include "kit/UniformTable.h"

namespace fx {

// The derived effect's hooks around each main draw, besides the uniforms.
class MainHooks : public EffectUniforms {
public:
    virtual void beforeMainDraw() = 0;
    virtual void afterMainDraw() = 0;

protected:
    ~MainHooks() = default;
};

// What the blit program reads of its picture: the visible part and the
// last coordinates it samples (half a texel inside a part that ends before
// the texture does).
struct BlitSource {
    float scale[2] = {1.f, 1.f};
    float limit[2] = {1.f, 1.f};
};

inline constexpr kit::Uniform<BlitSource> kBlitUniforms[] = {
    {"src", kit::unit<BlitSource, 0>},
    {"srcScale", kit::member<BlitSource, &BlitSource::scale>},
    {"srcLimit", kit::member<BlitSource, &BlitSource::limit>},
};

class MainPass {
public:
    // The plain main program (no wrapper relighting or motion reveal) and
    // its tile classes: class k at k - 1 (1 .. classCount), the class of
    // every part the plain main itself.
    EffectProgram plain;
    std::array<EffectProgram, kMaxTileClasses - 1> classes;

    // Draws the main pass with `in` (its resolution, viewport and tiles
    // set): into `framebuffer` at `drawn`, cleared first, or (0) into the
    // framebuffer bound now. With `usePlain` the plain program draws, each
    // class of tiles with its own program when `classes` (the number of
    // class programs, 0 when they are not all made) and `in` is tiled;
    // otherwise `kitProgram`, the kit's main program, whose uniforms the kit
    // has sent. The hooks run around each draw.
    void draw(EffectInputs in, GLuint framebuffer, Size drawn, bool usePlain, int classes, GLuint kitProgram,
              MainHooks& hooks, const kit::Quad& quad) const;
    void releaseClasses()
    {
        for (EffectProgram& p : classes)
            p.release();
    }

    // Looks up the main program's uniforms once, at GL initialise.
    void lookUp(kit::ShaderProgram& mainProgram);

    // With `wanted` (the frame plan draws the main pass off the host and the
    // blit program is made), acquires the intermediate at the processing
    // size; true when it is there. The caller then binds
    // intermediateFramebuffer(), sets the viewport to the intermediate size
    // and clears it. Otherwise (or when anything is missing) the intermediate
    // size is 0 x 0 and the main pass draws on the host.
    bool useIntermediate(bool wanted, Size processing);
    GLuint intermediateFramebuffer() const { return intermediate_ ? intermediate_->target.framebuffer() : 0; }

    // Binds the textures and sets the uniforms of `in` on the bound main
    // program, through `bindings` (those of the kit's main program when
    // null).
    void bindInputs(const EffectInputs& in, const EffectBindings* bindings = nullptr) const
    {
        (bindings ? *bindings : bindings_).bind(in);
    }
    // Unbinds every unit bindInputs bound; returns the active unit to 0.
    void unbindInputs(const EffectInputs& in, const EffectBindings* bindings = nullptr) const
    {
        (bindings ? *bindings : bindings_).unbind(in);
    }

    // Draws the intermediate over the host viewport (already set).
    void blit(const kit::Quad& quad);
    // Draws `picture` over the viewport (already set) with the blit
    // program, read through its sampler when it has one; false when that is
    // not made.
    bool drawPicture(const Picture& picture, const kit::Quad& quad);

    // The blit program, made by the program set when a frame first needs it.
    static ProgramTexts blitTexts();
    bool compileBlit();

    // GL de-initialise: the programs and the intermediate slot.
    void release();

    Size intermediateSize() const { return intermediateSize_; }
    bool blitCompiled() const { return blit_.valid(); }
    const kit::SharedTargetCache::Entry* intermediate() const { return intermediate_; }

private:
    kit::SharedTargetCache::Slot intermediate_ = nullptr;
    Size intermediateSize_;
    kit::ShaderProgram blit_;
    kit::UniformList<BlitSource, std::size(kBlitUniforms)> blitUniforms_{kBlitUniforms};

    EffectBindings bindings_;
};

}  // namespace fx
