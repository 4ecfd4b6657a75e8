// The inputs every effect program shares (main, pre-pass and state pass):
// the input picture, the analysis fields, the memory passes' pictures and
// their companion uniforms, on fixed texture units. One piece of code binds
// them on whichever effect program draws, with locations looked up once.
#pragma once

#include <GL/glew.h>

#include "framework/Pass.h"
#include "kit/ShaderProgram.h"
#include "kit/UniformTable.h"

namespace fx {

// Fixed texture units of the effect programs.
enum EffectUnit : GLuint {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotion = 3,
    kUnitPre = 4,
    kUnitPhys = 5,
    kUnitFieldMax = 2,
    kUnitReveal = 6,
    kUnitTiles = 7,
    kUnitState = 8,
    kUnitEcho0 = 9,  // to 12
    kUnitEchoMax = 13,
    kUnitInertia = 15,
};

// What an effect program reads this frame. A texture of 0 is absent: the
// program's sampler then reads `absent` (when given), its companion uniforms
// get their absent values (texel sizes 0, no echoes), so that what a program
// reads is defined every frame whatever earlier frames sent.
// The input, its visible fraction and the field texel come as the field-size
// passes read them (FieldSampling).
struct EffectInputs : FieldSampling {
    // A texture with storage (transparent black) bound in place of every
    // absent one the program samples; 0 leaves those units alone.
    GLuint absent = 0;
    GLuint maskField = 0;
    float beatClock = 0.f;
    GLuint motionField = 0;
    GLuint physField = 0;

    // Set only when the picture drawn into is not the instance viewport.
    bool overrideResolution = false;
    float resolution[2] = {0.f, 0.f};
    // The viewport drawn into (x, y, width, height): the programs find each
    // pixel's position from it.
    float viewport[4] = {0.f, 0.f, 1.f, 1.f};

    // The framework's own inertia: fxInertiaPre is sent whenever it is on.
    bool genericInertia = false;
    bool inertiaPreFilter = false;
    GLuint inertiaField = 0;

    GLuint revealField = 0;

    GLuint preTex = 0;
    float preTexel[2] = {0.f, 0.f};

    GLuint stateTex = 0;
    float stateTexel[2] = {0.f, 0.f};
    float stateDt = 0.f;
    int stateIter = -1;  // sent when 0 or above (the state pass)
    // The passes a frame and the interval one pass advances (stateDt / passes), sent with stateTex.
    int stateIterations = 1;
    float stateStep = 0.f;

    int echoCount = 0;  // echo textures are bound when above 0
    GLuint echoTex[4] = {0, 0, 0, 0};
    float echoAge[4] = {0.f, 0.f, 0.f, 0.f};

    // The coverage pass: the field's largest values per coverage tile (and
    // each echo's largest alpha, with the echo history), the tile's size and
    // how far beyond it the main pass's reads reach (uv).
    GLuint fieldMax = 0;
    GLuint echoMax = 0;
    float coverCell[2] = {0.f, 0.f};
    float coverMargin = 0.f;

    // Drawing by tiles (the effect vertex shader): with a mask, only the
    // tiles of the grid over the target under which some mask texel has
    // `channel` set (none, when `invert`) are drawn.
    struct Tiles {
        GLuint mask = 0;
        float maskCell[2] = {1.f, 1.f};  // one mask texel in uv
        int columns = 0, rows = 0;
        float size[2] = {1.f, 1.f};  // one tile in uv
        int channel = 0;
        bool invert = false;
        // Tile classes: with a mask above 0, only the tiles whose class has
        // the bits tileClass among those of classMask.
        int classMask = 0;
        int tileClass = 0;
        int count() const { return mask ? columns * rows : 0; }
    } tiles;
};

// The tile grid, none (the whole quad) without a mask: set in every draw.
inline void sendTileGrid(GLint location, const EffectInputs::Tiles& t)
{
    if (location >= 0)
        glUniform2i(location, t.mask ? t.columns : 0, t.mask ? t.rows : 0);
}
using TileValues = EffectInputs::Tiles;
inline constexpr kit::Uniform<TileValues> kTileGridUniforms[] = {{"fxTileGrid", sendTileGrid}};
// What a mask sets; the mask sampler first (without a mask it may read the
// absent texture instead).
inline constexpr kit::Uniform<TileValues> kTileMaskUniforms[] = {
    {"fxTileMask", kit::unit<TileValues, kUnitTiles>},
    {"fxTileSize", kit::member<TileValues, &TileValues::size>},
    {"fxTileMaskCell", kit::member<TileValues, &TileValues::maskCell>},
    {"fxTileChannel", kit::member<TileValues, &TileValues::channel>},
    {"fxTileInvert",
     [](GLint location, const TileValues& t) { kit::ShaderProgram::set1i(location, t.invert ? 1 : 0); }},
    {"fxTileClass", kit::member<TileValues, &TileValues::tileClass>},
    {"fxTileClassMask", kit::member<TileValues, &TileValues::classMask>},
};

// The tile-grid uniforms of a program drawn with the effect vertex shader.
class TileBindings {
public:
    void lookUp(kit::ShaderProgram& program);
    void reset()
    {
        grid_.reset();
        mask_.reset();
    }
    // Sets the grid on the bound program: none (the whole quad) without a
    // mask, the mask sampler then reading `absent` (when given).
    void bind(const EffectInputs::Tiles& tiles, GLuint absent = 0) const;
    void unbind(const EffectInputs::Tiles& tiles, GLuint absent = 0) const;  // leaves unit 0 active

private:
    GLint maskSampler() const { return mask_.location(0); }

    kit::UniformList<TileValues, std::size(kTileGridUniforms)> grid_{kTileGridUniforms};
    kit::UniformList<TileValues, std::size(kTileMaskUniforms)> mask_{kTileMaskUniforms};
};

class EffectBindings {
public:
    // Looks the uniforms up once, when the program is made.
    void lookUp(kit::ShaderProgram& program);
    void reset()
    {
        loc_ = Locations{};
        tiles_.reset();
    }

    // Binds the present textures and sets their uniforms on the bound program,
    // the tile grid included (none when in.tiles has no mask). Leaves unit 0
    // active.
    void bind(const EffectInputs& in) const;
    // Unbinds every unit bind() bound; leaves unit 0 active.
    void unbind(const EffectInputs& in) const;

    // Every location of the effect programs' shared uniforms, each looked up
    // by its name in one table (EffectInputs.cpp).
    struct Locations {
        GLint inputTexture = -1, maxUV = -1, viewport = -1, fieldTexel = -1, resolution = -1, maskField = -1,
              beatClock = -1;
        GLint motionField = -1, physField = -1, inertiaField = -1, fxInertiaPre = -1, revealField = -1;
        GLint stateTex = -1, stateTexel = -1, stateDt = -1, stateIter = -1, stateIterations = -1, stateStep = -1,
              preTex = -1, preTexel = -1;
        GLint echoTex0 = -1, echoTex1 = -1, echoTex2 = -1, echoTex3 = -1;
        GLint echoAge = -1, echoCount = -1;
        GLint fieldMax = -1, echoMax = -1, coverCell = -1, coverMargin = -1;
    };

private:
    Locations loc_;
    TileBindings tiles_;
};

}  // namespace fx
