#include "framework/CoveragePass.h"

#include <cmath>

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

ProgramTexts CoveragePass::programTexts(const char* effectVertexShader, bool echoes)
{
    ProgramTexts texts = {passTexts(embedded::framework_shaders_tile_max_frag_glsl),
                          passTexts(embedded::framework_shaders_tile_spread_frag_glsl),
                          {effectVertexShader, markedText(embedded::framework_shaders_clear_tiles_frag_glsl), {}}};
    if (echoes)
        texts.push_back(passTexts(embedded::framework_shaders_echo_max_frag_glsl));
    return texts;
}

bool CoveragePass::compile(const char* effectVertexShader, bool echoes)
{
    if (!compilePass(max_, embedded::framework_shaders_tile_max_frag_glsl) ||
        (echoes && !compilePass(echoMaxProgram_, embedded::framework_shaders_echo_max_frag_glsl)) ||
        !compilePass(spread_, embedded::framework_shaders_tile_spread_frag_glsl) ||
        !clear_.compile(effectVertexShader, markedText(embedded::framework_shaders_clear_tiles_frag_glsl)))
        return false;
    maxUniforms_.lookUp(max_);
    echoMaxUniforms_.lookUp(echoMaxProgram_);
    spreadUniforms_.lookUp(spread_);
    clearTiles_.lookUp(clear_);
    return true;
}

bool CoveragePass::build(CoverageFrame f, const EffectUniforms& uniforms, const kit::Quad& quad)
{
    EffectInputs& in = f.in;
    if (!ensure(f.grid, in.echoCount > 0, f.twoResolutions))
        return false;
    poolField(f.field, f.grid, quad);
    if (in.echoCount > 0) {
        poolEchoes(in.echoTex, f.grid, quad);
        in.echoMax = echoMax();
    }
    in.overrideResolution = true;
    in.resolution[0] = static_cast<float>(f.mainResolution.width);
    in.resolution[1] = static_cast<float>(f.mainResolution.height);
    in.fieldMax = fieldMax();
    in.coverCell[0] = f.grid.size[0];
    in.coverCell[1] = f.grid.size[1];
    in.coverMargin = f.margin;
    const int reachX = static_cast<int>(std::ceil(f.moved / f.grid.size[0]));
    const int reachY = static_cast<int>(std::ceil(f.moved / f.grid.size[1]));
    drawEffect(cover_, uniforms, effectCoverage(reachX, reachY, f.twoResolutions), in, quad);
    if (f.twoResolutions) {
        in.resolution[0] = static_cast<float>(f.memoryResolution.width);
        in.resolution[1] = static_cast<float>(f.memoryResolution.height);
        drawEffect(cover_, uniforms, memoryCoverage(), in, quad);
    }
    if (reachX > 0 || reachY > 0 || f.twoResolutions)
        spread(reachX, reachY, f.twoResolutions, quad);
    return true;
}

bool CoveragePass::ensure(const TileGrid& grid, bool echoes, bool twoResolutions)
{
    const Size wanted = grid.extent();
    if (wanted == size_ && fieldMax_.valid() && own_.valid() && coverage_.valid() && (!echoes || echoMax_.valid())) {
        if (!twoResolutions || memory_.valid())
            return true;
        if (memory_.create(wanted.width, wanted.height, GL_RGBA8))
            return true;
    }
    releaseTargets();
    if (wanted.width <= 0 || !fieldMax_.create(wanted.width, wanted.height, GL_RGBA16F) ||
        !own_.create(wanted.width, wanted.height, GL_RGBA8) ||
        !coverage_.create(wanted.width, wanted.height, GL_RGBA8) ||
        (echoes && !echoMax_.create(wanted.width, wanted.height, GL_RGBA8)) ||
        (twoResolutions && !memory_.create(wanted.width, wanted.height, GL_RGBA8))) {
        releaseTargets();
        return false;
    }
    size_ = wanted;
    return true;
}

void CoveragePass::poolField(GLuint field, const TileGrid& grid, const kit::Quad& quad)
{
    kit::ScopedProgramBinding program(max_.id());
    kit::ScopedTextureBinding source(0, field);
    maxUniforms_.send(grid);
    drawInto(fieldMax_, quad);
}

void CoveragePass::poolEchoes(const GLuint echoes[4], const TileGrid& grid, const kit::Quad& quad)
{
    kit::ScopedProgramBinding program(echoMaxProgram_.id());
    kit::ScopedTextureBinding echo0(0, echoes[0]);
    kit::ScopedTextureBinding echo1(1, echoes[1]);
    kit::ScopedTextureBinding echo2(2, echoes[2]);
    kit::ScopedTextureBinding echo3(3, echoes[3]);
    echoMaxUniforms_.send(grid);
    drawInto(echoMax_, quad);
}

void CoveragePass::spread(int reachX, int reachY, bool twoResolutions, const kit::Quad& quad)
{
    kit::ScopedProgramBinding program(spread_.id());
    kit::ScopedTextureBinding source(0, own_.texture());
    kit::ScopedTextureBinding second(1, twoResolutions ? memory_.texture() : own_.texture());
    spreadUniforms_.send({{reachX, reachY}});
    drawInto(coverage_, quad);
}

EffectInputs::Tiles CoveragePass::tiles(const TileGrid& grid, int channel, Size target) const
{
    EffectInputs::Tiles t;
    if (target.width <= 0 || target.height <= 0)
        return t;
    t.mask = coverage_.texture();
    t.maskCell[0] = grid.size[0];
    t.maskCell[1] = grid.size[1];
    t.columns = (target.width + kDrawTilePixels - 1) / kDrawTilePixels;
    t.rows = (target.height + kDrawTilePixels - 1) / kDrawTilePixels;
    t.size[0] = static_cast<float>(kDrawTilePixels) / static_cast<float>(target.width);
    t.size[1] = static_cast<float>(kDrawTilePixels) / static_cast<float>(target.height);
    t.channel = channel;
    return t;
}

void CoveragePass::clearOutside(EffectInputs::Tiles tiles, const kit::Quad& quad) const
{
    // A clear of the whole viewport costs a fraction of drawing the empty
    // tiles; the main pass then draws its tiles over it.
    if (kit::clearEqualsDraw()) {
        kit::clearViewportTransparent();
        return;
    }
    tiles.invert = !tiles.invert;
    kit::ScopedProgramBinding program(clear_.id());
    clearTiles_.bind(tiles);
    quad.drawTiles(tiles.count());
    clearTiles_.unbind(tiles);
}

void CoveragePass::releaseTargets()
{
    fieldMax_.release();
    echoMax_.release();
    own_.release();
    memory_.release();
    coverage_.release();
    size_ = {};
}

void CoveragePass::release()
{
    max_.release();
    echoMaxProgram_.release();
    spread_.release();
    clear_.release();
    maxUniforms_.reset();
    echoMaxUniforms_.reset();
    spreadUniforms_.reset();
    clearTiles_.reset();
    cover_.release();
    releaseTargets();
}

}  // namespace fx
