// Coverage by tiles. Once a frame, after the analysis, the effect's fxCover
// tells for every tile of the tile grid whether its main pass draws anything
// other than transparent black there, and whether it reads the pre-pass and
// the state there. The main pass then draws only its tiles, the rest of the
// picture transparent black (exactly what it would have drawn there), and
// the pre-pass and state pass draw only the tiles the main pass reads.
//
// Small passes at one texel a tile: the tile maximum (the largest field
// values a read on the tile can give, which fxCover reads through
// fxFieldMax), with the echo history the echoes' largest alpha (fxEchoMax),
// the effect's coverage program, and the spread, which widens the main
// pass's tiles by as far as the main wrapper's inertia may move the effect's
// picture.
#pragma once

#include "framework/EffectInputs.h"
#include "framework/FrameSizes.h"
#include "framework/MemoryPasses.h"
#include "kit/Quad.h"
#include "kit/RenderTarget.h"
#include "kit/ShaderProgram.h"
#include "kit/UniformTable.h"

namespace fx {

// What one frame's coverage is worked out from.
struct CoverageFrame {
    EffectInputs in;  // the frame's shared inputs
    TileGrid grid;
    GLuint field = 0;  // the stabilised mask field
    // The resolution the main pass's program sees, and the memory passes'
    // (the host viewport's): where they differ (twoResolutions) the
    // coverage is worked out at both and the tiles are their union.
    Size mainResolution, memoryResolution;
    bool twoResolutions = false;
    float margin = 0.f;  // fxCoverMargin
    float moved = 0.f;   // how far (uv) the wrapper's inertia shows the picture from where it was drawn
};

// How far the spread pass reaches, in tiles along x and y.
struct CoverageReach {
    int reach[2] = {0, 0};
};

inline constexpr kit::Uniform<TileGrid> kTileMaxUniforms[] = {
    {"fieldTex", kit::unit<TileGrid, 0>},
    {"tileTexels", kit::member<TileGrid, &TileGrid::texels>},
};
inline constexpr kit::Uniform<TileGrid> kEchoMaxUniforms[] = {
    {"echo0", kit::unit<TileGrid, 0>},
    {"echo1", kit::unit<TileGrid, 1>},
    {"echo2", kit::unit<TileGrid, 2>},
    {"echo3", kit::unit<TileGrid, 3>},
    {"cell", kit::member<TileGrid, &TileGrid::size>},
};
inline constexpr kit::Uniform<CoverageReach> kTileSpreadUniforms[] = {
    {"coverTex", kit::unit<CoverageReach, 0>},
    {"secondTex", kit::unit<CoverageReach, 1>},
    {"reach", kit::member<CoverageReach, &CoverageReach::reach>},
};

class CoveragePass {
public:
    // Works the frame's coverage out: the field's (and the echoes') tile
    // maxima, the effect's fxCover over them at one or two resolutions, the
    // main pass's tiles widened by what the inertia moves. False when its
    // targets cannot be made (the passes then draw whole frames).
    bool build(CoverageFrame f, const EffectUniforms& uniforms, const kit::Quad& quad);

    // GL initialise: the tile-maximum and spread programs, the echo maximum's
    // with `echoes` (an effect with an echo history), and the program that
    // clears tiles (with the effect vertex shader). The effect's coverage
    // program is compiled by the owner into program().
    bool compile(const char* effectVertexShader, bool echoes);
    static ProgramTexts programTexts(const char* effectVertexShader, bool echoes);
    EffectProgram& program() { return cover_; }

    // Makes the tile-maximum and coverage targets at the grid's size (and the
    // echo maximum with `echoes`, the second effect coverage with
    // `twoResolutions`); false when they cannot be made (the passes then draw
    // whole frames).
    bool ensure(const TileGrid& grid, bool echoes = false, bool twoResolutions = false);
    // Pools `field` into the tile maximum of `grid` (ensure() succeeded).
    void poolField(GLuint field, const TileGrid& grid, const kit::Quad& quad);
    GLuint fieldMax() const { return fieldMax_.texture(); }
    // Pools the alpha of echoes[0..3] (the main pass's echoTex0..3, newest
    // first) into the echo maximum of `grid`, one channel an echo.
    void poolEchoes(const GLuint echoes[4], const TileGrid& grid, const kit::Quad& quad);
    GLuint echoMax() const { return echoMax_.texture(); }
    // Where the owner draws program(), in the effect's coordinates: straight
    // into the coverage tiles() hands out when the main pass's tiles need no
    // widening (reach 0) and one resolution is all, else into a picture
    // spread() then widens.
    const kit::RenderTarget& effectCoverage(int reachX, int reachY, bool twoResolutions = false) const
    {
        return reachX > 0 || reachY > 0 || twoResolutions ? own_ : coverage_;
    }
    // Where the owner draws program() a second time, at the resolution the
    // pre-pass and the state are drawn at when it differs from the main
    // pass's: what those passes work out lies in their own aspect, and the
    // main pass shows it (ensure() with twoResolutions).
    const kit::RenderTarget& memoryCoverage() const { return memory_; }
    // Widens the main pass's tiles by `reach` tiles each way into the
    // coverage that tiles() hands out; with `twoResolutions` every channel
    // takes in the second coverage too.
    void spread(int reachX, int reachY, bool twoResolutions, const kit::Quad& quad);
    // One texel a coverage tile: r main pass, g pre-pass, b state pass.
    const kit::RenderTarget& coverage() const { return coverage_; }
    // The tiles of a target of `target` pixels under which the coverage of
    // `grid` has `channel` set.
    EffectInputs::Tiles tiles(const TileGrid& grid, int channel, Size target) const;

    // Makes the tiles `tiles` leaves out transparent black, in the bound
    // framebuffer and viewport, with no state changed: a clear of the whole
    // viewport where the context's state makes that the same as drawing
    // (the main pass's tiles are drawn over it), else a draw over those tiles.
    void clearOutside(EffectInputs::Tiles tiles, const kit::Quad& quad) const;

    void release();

private:
    void releaseTargets();

    kit::ShaderProgram max_, echoMaxProgram_, spread_, clear_;
    kit::UniformList<TileGrid, std::size(kTileMaxUniforms)> maxUniforms_{kTileMaxUniforms};
    kit::UniformList<TileGrid, std::size(kEchoMaxUniforms)> echoMaxUniforms_{kEchoMaxUniforms};
    kit::UniformList<CoverageReach, std::size(kTileSpreadUniforms)> spreadUniforms_{kTileSpreadUniforms};
    TileBindings clearTiles_;
    EffectProgram cover_;
    kit::RenderTarget fieldMax_, echoMax_, own_, memory_, coverage_;
    Size size_;
};

}  // namespace fx
