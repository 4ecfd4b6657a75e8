#include "framework/MainPass.h"

#include <algorithm>
#include <optional>

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

void MainPass::lookUp(kit::ShaderProgram& p)
{
    bindings_.lookUp(p);
}

ProgramTexts MainPass::blitTexts()
{
    return {passTexts(embedded::framework_shaders_blit_frag_glsl)};
}

bool MainPass::compileBlit()
{
    if (!compilePass(blit_, embedded::framework_shaders_blit_frag_glsl))
        return false;
    blitUniforms_.lookUp(blit_);
    return true;
}

bool MainPass::useIntermediate(bool wanted, Size processing)
{
    if (wanted && blit_.valid() &&
        kit::SharedTargetCache::acquire(intermediate_, processing.width, processing.height)) {
        intermediateSize_ = processing;
        return true;
    }
    intermediateSize_ = {};
    return false;
}

void MainPass::draw(EffectInputs in, GLuint framebuffer, Size drawn, bool usePlain, int classCount, GLuint kitProgram,
                    MainHooks& hooks, const kit::Quad& quad) const
{
    std::optional<kit::ScopedFramebufferBinding> offscreen;
    if (framebuffer) {
        offscreen.emplace(framebuffer);
        glViewport(0, 0, drawn.width, drawn.height);
        kit::clearColorAttachment(0.f, 0.f, 0.f, 0.f);
    }
    // One draw over in.tiles with `program`, or the kit's main program. The
    // units are unbound once, after the last draw: every program reads the
    // same inputs on the same units.
    const EffectBindings* bindings = nullptr;
    auto drawWith = [&](const EffectProgram* program) {
        bindings = nullptr;
        if (program) {
            glUseProgram(program->program.id());
            hooks.send(*program);
            bindings = &program->bindings;
        } else {
            glUseProgram(kitProgram);
        }
        bindInputs(in, bindings);
        hooks.beforeMainDraw();
        if (in.tiles.mask)
            quad.drawTiles(in.tiles.count());
        else
            quad.draw();
        hooks.afterMainDraw();
    };
    if (usePlain && classCount > 0 && in.tiles.mask) {
        const int all = classCount + 1;
        in.tiles.classMask = all;  // every bit
        for (int k = 1; k <= all; ++k) {
            in.tiles.tileClass = k;
            drawWith(k < all ? &classes[static_cast<size_t>(k - 1)] : &plain);
        }
    } else {
        drawWith(usePlain ? &plain : nullptr);
    }
    unbindInputs(in, bindings);
    glUseProgram(0);
}  // leaving scope restores the framebuffer bindings

void MainPass::blit(const kit::Quad& quad)
{
    // useIntermediate() handed out the intermediate only with the blit program made.
    if (!intermediate_)
        return;
    Picture whole;
    whole.texture = intermediate_->target.texture();
    whole.allocated = whole.size = intermediateSize_;
    drawPicture(whole, quad);
}

bool MainPass::drawPicture(const Picture& picture, const kit::Quad& quad)
{
    if (!blit_.valid())
        return false;
    const float* maxUV = picture.maxUV;
    const int textureWidth = picture.allocated.width, textureHeight = picture.allocated.height;
    kit::ScopedProgramBinding program(blit_.id());
    kit::ScopedTextureBinding source(0, picture.texture, picture.sampler);
    // Half a texel inside where the picture ends before the texture does.
    const float limitX = maxUV[0] < 1.f ? maxUV[0] - 0.5f / static_cast<float>(std::max(textureWidth, 1)) : 1.f;
    const float limitY = maxUV[1] < 1.f ? maxUV[1] - 0.5f / static_cast<float>(std::max(textureHeight, 1)) : 1.f;
    blitUniforms_.send({{maxUV[0], maxUV[1]}, {limitX, limitY}});
    quad.draw();
    return true;
}

void MainPass::release()
{
    blit_.release();
    blitUniforms_.reset();
    kit::SharedTargetCache::release(intermediate_);
    intermediateSize_ = {};
    bindings_.reset();
    plain.release();
    releaseClasses();
}

}  // namespace fx
