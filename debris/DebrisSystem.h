// The debris system: 96 pieces of the effect picture torn off the moving
// body, kept entirely on the GPU. Each piece is one texel in four 96 x 1
// float state textures; the update program advances them, a 12 x 8 tile
// atlas keeps the square of picture each piece was cut from, and the draw
// program composites effect and pieces into the host's framebuffer.
//
// A frame in which debris runs goes:
//   prepareDebris(w, h)         programs (first need), state, atlas, picture
//   beginFrame(...)             counters and the frame's uniform values
//   (the main pass draws the effect into pictureFramebuffer(), cleared)
//   simulateDebris(fields, q)   four update stages into the other state side
//   captureDebrisAtlas(q)       new pieces capture their tiles; flips the side
//   drawDebris(viewport, q)     effect plus pieces into the bound framebuffer
// The draw lists first, for each tile of an 80 x 45 grid over the output,
// the pieces that can touch it; it then writes the effect picture over the
// whole output and draws the pieces only over the tiles that list any, each
// pixel visiting only its tile's pieces. The picture is the one of visiting
// all 96 pieces in every pixel, but where no piece is near a pixel costs
// about a copy, also on drivers (llvmpipe) that run the work of a piece for
// pixels that skip it.
// A frame without debris calls none of them: the pieces stay frozen in
// their targets and continue when debris runs again.
//
// Every GL object here has this one owner and is released by release(),
// called from GL de-initialise with the context current. The destructor
// makes no GL calls.
#pragma once

#include <GL/glew.h>

#include "debris/DebrisMaterials.h"
#include "kit/Quad.h"
#include "kit/RenderTarget.h"
#include "kit/ShaderProgram.h"
#include "kit/SharedTargetCache.h"
#include "kit/Size.h"

namespace fx {

// The analysis fields the simulation samples this frame (all addressed with
// frame coordinates 0..1, any size; a texture of 0 reads as absent).
struct DebrisFields {
    GLuint maskField = 0;    // stabilised mask field: r mask, g soft mask, b wide mask (0.5 at the outline)
    GLuint physField = 0;    // body-motion field: rg body velocity in uv per second
    GLuint motionField = 0;  // motion history in r; 0 when the effect runs no motion analysis
};

// Fragment shader texts of the five programs (the vertex shader is the
// framework's pass-through, except for the draw program's own); the
// built-in texts by default. The texts must outlive the system.
struct DebrisShaderTexts {
    const char* update;
    const char* drawVertex;
    const char* draw;
    const char* atlas;
    const char* tiles;
    const char* picture;
    static DebrisShaderTexts builtIn();
};

class DebrisSystem {
public:
    // Fixed sizes.
    static constexpr int kAtlasWidth = 384, kAtlasHeight = 256;  // 12 x 8 tiles of 32 x 32
    static constexpr int kStateTextures = 4;                      // s0..s3
    static constexpr int kTilesX = 80, kTilesY = 45;              // the draw's piece lists

    DebrisSystem() = default;
    ~DebrisSystem() = default;  // no GL calls: release() with the context current
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Makes everything a debris frame at the internal render size width x
    // height needs; true when the main pass may draw into the picture.
    // Compiles the update, draw, atlas, tile and picture programs on first
    // need; if
    // one fails, all are released and debris stays off (false, without
    // retrying) until release(). Acquires the shared picture for the size.
    // Creates and clears the state and atlas targets the first time (every
    // piece dead, every tile transparent); later calls keep them whatever
    // the size, so a size change only changes the aspect. A failure to
    // create them releases what was made and is retried on the next call.
    // A non-positive size returns false and touches nothing.
    bool prepareDebris(int width, int height);

    // Starts a debris frame after a successful prepareDebris: advances the
    // debris clock by dt and forms every uniform value from the settings,
    // the material row they select ("Auto" gives defaultRow) and the
    // current size.
    void beginFrame(const DebrisSettings& settings, int defaultRow, float dt);
    // The same with values formed elsewhere (tests); leaves the clock alone.
    void beginFrame(const DebrisFrameValues& values) { frame_ = values; }

    // Runs the four update stages (one per state texture) from the current
    // side into the other. The motion history is read when given; otherwise
    // the mask field is bound in its place and ignored.
    void simulateDebris(const DebrisFields& fields, const kit::Quad& quad);
    // Rewrites the atlas on the other side: pieces born this frame capture
    // their square of the picture, every other tile is copied. Then the
    // current side flips to the state and atlas just written.
    void captureDebrisAtlas(const kit::Quad& quad);
    // Sets the host viewport and draws effect plus pieces into the framebuffer
    // bound now, overwriting every pixel: listPieceTiles, then composite.
    void drawDebris(const GLint hostViewport[4], const kit::Quad& quad);
    // The two steps of drawDebris, for tests: the tile lists of the current
    // state, and the draw that reads them.
    void listPieceTiles(const kit::Quad& quad);
    void composite(const GLint hostViewport[4], const kit::Quad& quad);

    // GL de-initialise: the five programs, the eleven targets and the picture
    // reference; the size goes to 0 and a failed compile may be retried.
    // The pieces' side, the clock and the frame values stay.
    void release();

    // Before the first compile (or after release()), replaces the shader
    // texts, so tests can see what a driver that refuses them does.
    void useShaderTexts(const DebrisShaderTexts& texts) { texts_ = texts; }

    // The picture the main pass draws into, at size().
    GLuint pictureFramebuffer() const { return picture_ ? picture_->target.framebuffer() : 0; }
    GLuint pictureTexture() const { return picture_ ? picture_->target.texture() : 0; }
    kit::Size size() const { return size_; }  // 0 x 0 until prepared and after release()

    // Introspection for tests and benchmarks.
    bool setupFailed() const { return setupFailed_; }
    bool programsReady() const
    {
        return updateProgram_.valid() && drawProgram_.valid() && atlasProgram_.valid() && tileProgram_.valid() &&
               pictureProgram_.valid();
    }
    bool targetsReady() const;
    int ping() const { return ping_; }
    kit::RenderTarget& state(int k, int side) { return state_[k][side]; }
    kit::RenderTarget& atlas(int side) { return atlas_[side]; }
    kit::RenderTarget& tiles() { return tiles_; }
    const kit::SharedTargetCache::Entry* picture() const { return picture_; }
    const DebrisClock& clock() const { return clock_; }
    const DebrisFrameValues& frameValues() const { return frame_; }

private:
    bool compilePrograms();
    bool createTargets();
    void releaseTargets();
    void releasePrograms();

    DebrisShaderTexts texts_ = DebrisShaderTexts::builtIn();
    kit::ShaderProgram updateProgram_, drawProgram_, atlasProgram_, tileProgram_, pictureProgram_;
    bool setupFailed_ = false;
    kit::RenderTarget state_[kStateTextures][2];
    kit::RenderTarget atlas_[2];
    kit::RenderTarget tiles_;  // 96 bits per tile, 24 per channel
    kit::SharedTargetCache::Slot picture_ = nullptr;
    int ping_ = 0;
    kit::Size size_;
    DebrisClock clock_;
    DebrisFrameValues frame_;

    // Uniform locations, looked up once after linking.
    struct UpdateLocations {
        GLint fxTex = -1, s0Tex = -1, s1Tex = -1, s2Tex = -1, s3Tex = -1, physTex = -1, fieldTex = -1, motionTex = -1;
        GLint useMotion = -1, stage = -1, dt = -1, amount = -1, inertia = -1, seed = -1, aspect = -1;
        GLint mCollide = -1, mFloor = -1, mG = -1, mTau = -1, mInherit = -1, mPop = -1, mSpin = -1, mLife = -1;
        GLint mSizeMin = -1, mSizeMax = -1, mSpawn = -1, mDrip = -1, mTurb = -1, mSizeBy = -1, mRest = -1, mFric = -1;
    } updateLoc_;
    struct DrawLocations {
        GLint fxTex = -1, atlasTex = -1, s0Tex = -1, s1Tex = -1, s2Tex = -1, s3Tex = -1, tileTex = -1, tiles = -1;
        GLint viewport = -1, lastDt = -1, aspect = -1, ptime = -1, mLife = -1, mStretch = -1, mExpand = -1, mTwinkle = -1;
        GLint mAdditive = -1, mQuant = -1, mFlutA = -1, mFlutW = -1, mShape = -1;
    } drawLoc_;
    struct AtlasLocations {
        GLint fxTex = -1, prevAtlas = -1, s0Tex = -1, s2Tex = -1, aspect = -1;
    } atlasLoc_;
    struct TileLocations {
        GLint s0Tex = -1, s1Tex = -1, s2Tex = -1, s3Tex = -1, tiles = -1, lastDt = -1, aspect = -1, mStretch = -1;
        GLint mExpand = -1, mFlutA = -1;
    } tileLoc_;
    struct PictureLocations {
        GLint fxTex = -1, viewport = -1;
    } pictureLoc_;
};

}  // namespace fx
