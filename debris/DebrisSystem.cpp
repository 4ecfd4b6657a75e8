#include "debris/DebrisSystem.h"

#include <string>

#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

namespace {

using kit::ShaderProgram;

// Texture units of the update program.
constexpr GLuint kUpdPicture = 0, kUpdS0 = 1, kUpdS1 = 2, kUpdS2 = 3, kUpdPhys = 4, kUpdField = 5, kUpdMotion = 6,
                 kUpdS3 = 7;
// Texture units of the atlas program.
constexpr GLuint kAtlPicture = 0, kAtlPrev = 1, kAtlS0 = 2, kAtlS2 = 3;
// Texture units of the draw program.
constexpr GLuint kDrwPicture = 0, kDrwAtlas = 1, kDrwS0 = 2, kDrwS1 = 3, kDrwS2 = 4, kDrwS3 = 5, kDrwTiles = 6;
// Texture units of the tile program.
constexpr GLuint kTilS0 = 0, kTilS1 = 1, kTilS2 = 2, kTilS3 = 3;

void drawInto(const kit::RenderTarget& target, const kit::Quad& quad)
{
    kit::ScopedFramebufferBinding bind(target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    quad.draw();
}

}  // namespace

DebrisShaderTexts DebrisShaderTexts::builtIn()
{
    return {embedded::debris_shaders_debris_update_frag_glsl, embedded::debris_shaders_debris_draw_vert_glsl,
            embedded::debris_shaders_debris_draw_frag_glsl, embedded::debris_shaders_debris_atlas_frag_glsl,
            embedded::debris_shaders_debris_tiles_frag_glsl, embedded::debris_shaders_debris_picture_frag_glsl};
}

bool DebrisSystem::targetsReady() const
{
    for (const auto& pair : state_) {
        if (!pair[0].valid() || !pair[1].valid())
            return false;
    }
    return atlas_[0].valid() && atlas_[1].valid() && tiles_.valid();
}

namespace {

// `text` with the debris hash inserted after its first (#version) line.
std::string withHash(const char* text)
{
    std::string s(text);
    const size_t line = s.find('\n');
    s.insert(line == std::string::npos ? s.size() : line + 1, embedded::debris_shaders_debris_hash_glsl);
    return s;
}

}  // namespace

bool DebrisSystem::compilePrograms()
{
    const char* vertex = embedded::framework_shaders_passthrough_vert_glsl;
    if (!updateProgram_.compile(vertex, withHash(texts_.update)) ||
        !drawProgram_.compile(texts_.drawVertex, withHash(texts_.draw)) ||
        !atlasProgram_.compile(vertex, texts_.atlas) || !tileProgram_.compile(vertex, texts_.tiles) ||
        !pictureProgram_.compile(vertex, texts_.picture)) {
        releasePrograms();
        return false;
    }

    UpdateLocations& u = updateLoc_;
    u.fxTex = updateProgram_.uniform("fxTex");
    u.s0Tex = updateProgram_.uniform("s0Tex");
    u.s1Tex = updateProgram_.uniform("s1Tex");
    u.s2Tex = updateProgram_.uniform("s2Tex");
    u.s3Tex = updateProgram_.uniform("s3Tex");
    u.physTex = updateProgram_.uniform("physTex");
    u.fieldTex = updateProgram_.uniform("fieldTex");
    u.motionTex = updateProgram_.uniform("motionTex");
    u.useMotion = updateProgram_.uniform("useMotion");
    u.stage = updateProgram_.uniform("stage");
    u.dt = updateProgram_.uniform("dt");
    u.amount = updateProgram_.uniform("amount");
    u.inertia = updateProgram_.uniform("inertia");
    u.seed = updateProgram_.uniform("seed");
    u.aspect = updateProgram_.uniform("aspect");
    u.mCollide = updateProgram_.uniform("mCollide");
    u.mFloor = updateProgram_.uniform("mFloor");
    u.mG = updateProgram_.uniform("mG");
    u.mTau = updateProgram_.uniform("mTau");
    u.mInherit = updateProgram_.uniform("mInherit");
    u.mPop = updateProgram_.uniform("mPop");
    u.mSpin = updateProgram_.uniform("mSpin");
    u.mLife = updateProgram_.uniform("mLife");
    u.mSizeMin = updateProgram_.uniform("mSizeMin");
    u.mSizeMax = updateProgram_.uniform("mSizeMax");
    u.mSpawn = updateProgram_.uniform("mSpawn");
    u.mDrip = updateProgram_.uniform("mDrip");
    u.mTurb = updateProgram_.uniform("mTurb");
    u.mSizeBy = updateProgram_.uniform("mSizeBy");
    u.mRest = updateProgram_.uniform("mRest");
    u.mFric = updateProgram_.uniform("mFric");

    DrawLocations& d = drawLoc_;
    d.fxTex = drawProgram_.uniform("fxTex");
    d.atlasTex = drawProgram_.uniform("atlasTex");
    d.s0Tex = drawProgram_.uniform("s0Tex");
    d.s1Tex = drawProgram_.uniform("s1Tex");
    d.s2Tex = drawProgram_.uniform("s2Tex");
    d.s3Tex = drawProgram_.uniform("s3Tex");
    d.tileTex = drawProgram_.uniform("tileTex");
    d.tiles = drawProgram_.uniform("tiles");
    d.viewport = drawProgram_.uniform("viewport");
    d.lastDt = drawProgram_.uniform("lastDt");
    d.aspect = drawProgram_.uniform("aspect");
    d.ptime = drawProgram_.uniform("ptime");
    d.mLife = drawProgram_.uniform("mLife");
    d.mStretch = drawProgram_.uniform("mStretch");
    d.mExpand = drawProgram_.uniform("mExpand");
    d.mTwinkle = drawProgram_.uniform("mTwinkle");
    d.mAdditive = drawProgram_.uniform("mAdditive");
    d.mQuant = drawProgram_.uniform("mQuant");
    d.mFlutA = drawProgram_.uniform("mFlutA");
    d.mFlutW = drawProgram_.uniform("mFlutW");
    d.mShape = drawProgram_.uniform("mShape");

    AtlasLocations& a = atlasLoc_;
    a.fxTex = atlasProgram_.uniform("fxTex");
    a.prevAtlas = atlasProgram_.uniform("prevAtlas");
    a.s0Tex = atlasProgram_.uniform("s0Tex");
    a.s2Tex = atlasProgram_.uniform("s2Tex");
    a.aspect = atlasProgram_.uniform("aspect");

    TileLocations& t = tileLoc_;
    t.s0Tex = tileProgram_.uniform("s0Tex");
    t.s1Tex = tileProgram_.uniform("s1Tex");
    t.s2Tex = tileProgram_.uniform("s2Tex");
    t.s3Tex = tileProgram_.uniform("s3Tex");
    t.tiles = tileProgram_.uniform("tiles");
    t.lastDt = tileProgram_.uniform("lastDt");
    t.aspect = tileProgram_.uniform("aspect");
    t.mStretch = tileProgram_.uniform("mStretch");
    t.mExpand = tileProgram_.uniform("mExpand");
    t.mFlutA = tileProgram_.uniform("mFlutA");

    pictureLoc_.fxTex = pictureProgram_.uniform("fxTex");
    pictureLoc_.viewport = pictureProgram_.uniform("viewport");
    return true;
}

void DebrisSystem::releasePrograms()
{
    updateProgram_.release();
    drawProgram_.release();
    atlasProgram_.release();
    tileProgram_.release();
    pictureProgram_.release();
    updateLoc_ = UpdateLocations{};
    drawLoc_ = DrawLocations{};
    atlasLoc_ = AtlasLocations{};
    tileLoc_ = TileLocations{};
    pictureLoc_ = PictureLocations{};
}

bool DebrisSystem::createTargets()
{
    releaseTargets();  // whatever a failed attempt left
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
        for (auto& pair : state_)
            ok = ok && pair[side].create(kDebrisPieces, 1, GL_RGBA32F);
        ok = ok && atlas_[side].create(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    }
    ok = ok && tiles_.create(kTilesX, kTilesY, GL_RGBA32F);  // rewritten by every draw
    if (!ok) {
        releaseTargets();
        return false;
    }

    // Every piece starts dead, every tile transparent.
    kit::ScopedViewport viewport;
    auto clear = [](kit::RenderTarget& t) {
        kit::ScopedFramebufferBinding bind(t.framebuffer());
        glViewport(0, 0, t.width(), t.height());
        kit::clearColorAttachment(0.f, 0.f, 0.f, 0.f);
    };
    for (int side = 0; side < 2; ++side) {
        for (auto& pair : state_)
            clear(pair[side]);
        clear(atlas_[side]);
    }
    return true;
}

void DebrisSystem::releaseTargets()
{
    for (auto& pair : state_) {
        pair[0].release();
        pair[1].release();
    }
    atlas_[0].release();
    atlas_[1].release();
    tiles_.release();
}

bool DebrisSystem::prepareDebris(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (!programsReady()) {
        if (setupFailed_)
            return false;
        if (!compilePrograms()) {
            setupFailed_ = true;  // debris stays off until GL de-initialise
            return false;
        }
    }
    if (!kit::SharedTargetCache::acquire(picture_, width, height))
        return false;
    // The pieces survive size changes: only the aspect follows the size.
    if (!targetsReady() && !createTargets())
        return false;
    size_ = {width, height};
    return true;
}

void DebrisSystem::beginFrame(const DebrisSettings& settings, int defaultRow, float dt)
{
    clock_.advance(dt);
    frame_ = debrisFrameValues(settings, defaultRow, clock_, dt, debrisAspect(size_.width, size_.height));
}

void DebrisSystem::simulateDebris(const DebrisFields& fields, const kit::Quad& quad)
{
    if (!programsReady() || !targetsReady() || !picture_)
        return;
    const int cur = ping_, next = 1 - ping_;
    const bool useMotion = fields.motionField != 0;

    kit::ScopedViewport viewport;
    kit::ScopedProgramBinding program(updateProgram_.id());
    kit::ScopedTextureBinding picture(kUpdPicture, pictureTexture());
    kit::ScopedTextureBinding s0(kUpdS0, state_[0][cur].texture());
    kit::ScopedTextureBinding s1(kUpdS1, state_[1][cur].texture());
    kit::ScopedTextureBinding s2(kUpdS2, state_[2][cur].texture());
    kit::ScopedTextureBinding phys(kUpdPhys, fields.physField);
    kit::ScopedTextureBinding field(kUpdField, fields.maskField);
    kit::ScopedTextureBinding motion(kUpdMotion, useMotion ? fields.motionField : fields.maskField);
    kit::ScopedTextureBinding s3(kUpdS3, state_[3][cur].texture());

    const UpdateLocations& u = updateLoc_;
    ShaderProgram::set1i(u.fxTex, kUpdPicture);
    ShaderProgram::set1i(u.s0Tex, kUpdS0);
    ShaderProgram::set1i(u.s1Tex, kUpdS1);
    ShaderProgram::set1i(u.s2Tex, kUpdS2);
    ShaderProgram::set1i(u.physTex, kUpdPhys);
    ShaderProgram::set1i(u.fieldTex, kUpdField);
    ShaderProgram::set1i(u.motionTex, kUpdMotion);
    ShaderProgram::set1i(u.s3Tex, kUpdS3);
    const DebrisFrameValues& f = frame_;
    const DebrisMaterial& m = f.row;
    ShaderProgram::set1f(u.useMotion, useMotion ? 1.0f : 0.0f);
    ShaderProgram::set1f(u.dt, f.dt);
    ShaderProgram::set1f(u.amount, f.amount);
    ShaderProgram::set1f(u.inertia, f.inertia);
    ShaderProgram::set1f(u.seed, f.seed);
    ShaderProgram::set1f(u.aspect, f.aspect);
    ShaderProgram::set1f(u.mCollide, f.mCollide);
    ShaderProgram::set1f(u.mFloor, f.mFloor);
    ShaderProgram::set1f(u.mG, m.mG);
    ShaderProgram::set1f(u.mTau, m.mTau);
    ShaderProgram::set1f(u.mInherit, m.mInherit);
    ShaderProgram::set1f(u.mPop, m.mPop);
    ShaderProgram::set1f(u.mSpin, m.mSpin);
    ShaderProgram::set1f(u.mLife, m.mLife);
    ShaderProgram::set1f(u.mSizeMin, m.mSizeMin);
    ShaderProgram::set1f(u.mSizeMax, m.mSizeMax);
    ShaderProgram::set1f(u.mSpawn, m.mSpawn);
    ShaderProgram::set1f(u.mDrip, m.mDrip);
    ShaderProgram::set1f(u.mTurb, m.mTurb);
    ShaderProgram::set1f(u.mSizeBy, m.mSizeBy);
    ShaderProgram::set1f(u.mRest, m.mRest);
    ShaderProgram::set1f(u.mFric, m.mFric);

    // The same update four times; each stage keeps one quarter of the result.
    for (int stage = 0; stage < kStateTextures; ++stage) {
        ShaderProgram::set1f(u.stage, static_cast<float>(stage));
        drawInto(state_[stage][next], quad);
    }
}

void DebrisSystem::captureDebrisAtlas(const kit::Quad& quad)
{
    if (!programsReady() || !targetsReady() || !picture_)
        return;
    const int cur = ping_, next = 1 - ping_;
    {
        kit::ScopedViewport viewport;
        kit::ScopedProgramBinding program(atlasProgram_.id());
        kit::ScopedTextureBinding picture(kAtlPicture, pictureTexture());
        kit::ScopedTextureBinding prev(kAtlPrev, atlas_[cur].texture());
        kit::ScopedTextureBinding s0(kAtlS0, state_[0][next].texture());
        kit::ScopedTextureBinding s2(kAtlS2, state_[2][next].texture());
        ShaderProgram::set1i(atlasLoc_.fxTex, kAtlPicture);
        ShaderProgram::set1i(atlasLoc_.prevAtlas, kAtlPrev);
        ShaderProgram::set1i(atlasLoc_.s0Tex, kAtlS0);
        ShaderProgram::set1i(atlasLoc_.s2Tex, kAtlS2);
        ShaderProgram::set1f(atlasLoc_.aspect, frame_.aspect);
        drawInto(atlas_[next], quad);
    }
    // From here the new state and atlas are current: the draw reads them,
    // the next update reads them as the previous frame's.
    ping_ = next;
}

void DebrisSystem::drawDebris(const GLint hostViewport[4], const kit::Quad& quad)
{
    listPieceTiles(quad);
    composite(hostViewport, quad);
}

void DebrisSystem::listPieceTiles(const kit::Quad& quad)
{
    if (!programsReady() || !targetsReady())
        return;
    kit::ScopedViewport viewport;
    kit::ScopedProgramBinding program(tileProgram_.id());
    kit::ScopedTextureBinding s0(kTilS0, state_[0][ping_].texture());
    kit::ScopedTextureBinding s1(kTilS1, state_[1][ping_].texture());
    kit::ScopedTextureBinding s2(kTilS2, state_[2][ping_].texture());
    kit::ScopedTextureBinding s3(kTilS3, state_[3][ping_].texture());
    const TileLocations& t = tileLoc_;
    ShaderProgram::set1i(t.s0Tex, kTilS0);
    ShaderProgram::set1i(t.s1Tex, kTilS1);
    ShaderProgram::set1i(t.s2Tex, kTilS2);
    ShaderProgram::set1i(t.s3Tex, kTilS3);
    ShaderProgram::set2f(t.tiles, static_cast<float>(kTilesX), static_cast<float>(kTilesY));
    const DebrisFrameValues& f = frame_;
    ShaderProgram::set1f(t.lastDt, f.dt);
    ShaderProgram::set1f(t.aspect, f.aspect);
    ShaderProgram::set1f(t.mStretch, f.row.mStretch);
    ShaderProgram::set1f(t.mExpand, f.row.mExpand);
    ShaderProgram::set1f(t.mFlutA, f.row.mFlutA);
    drawInto(tiles_, quad);
}

void DebrisSystem::composite(const GLint hostViewport[4], const kit::Quad& quad)
{
    if (!programsReady() || !targetsReady() || !picture_)
        return;
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    const float viewport[4] = {static_cast<float>(hostViewport[0]), static_cast<float>(hostViewport[1]),
                               static_cast<float>(hostViewport[2]), static_cast<float>(hostViewport[3])};
    kit::ScopedTextureBinding picture(kDrwPicture, pictureTexture());

    // The effect picture everywhere ...
    {
        kit::ScopedProgramBinding program(pictureProgram_.id());
        ShaderProgram::set1i(pictureLoc_.fxTex, kDrwPicture);
        ShaderProgram::set4f(pictureLoc_.viewport, viewport[0], viewport[1], viewport[2], viewport[3]);
        quad.draw();
    }

    // ... then the pieces, over the tiles that list any.
    kit::ScopedProgramBinding program(drawProgram_.id());
    kit::ScopedTextureBinding atlasTex(kDrwAtlas, atlas_[ping_].texture());
    kit::ScopedTextureBinding s0(kDrwS0, state_[0][ping_].texture());
    kit::ScopedTextureBinding s1(kDrwS1, state_[1][ping_].texture());
    kit::ScopedTextureBinding s2(kDrwS2, state_[2][ping_].texture());
    kit::ScopedTextureBinding s3(kDrwS3, state_[3][ping_].texture());
    kit::ScopedTextureBinding tileTex(kDrwTiles, tiles_.texture());

    const DrawLocations& d = drawLoc_;
    ShaderProgram::set1i(d.fxTex, kDrwPicture);
    ShaderProgram::set1i(d.atlasTex, kDrwAtlas);
    ShaderProgram::set1i(d.s0Tex, kDrwS0);
    ShaderProgram::set1i(d.s1Tex, kDrwS1);
    ShaderProgram::set1i(d.s2Tex, kDrwS2);
    ShaderProgram::set1i(d.s3Tex, kDrwS3);
    ShaderProgram::set1i(d.tileTex, kDrwTiles);
    ShaderProgram::set2f(d.tiles, static_cast<float>(kTilesX), static_cast<float>(kTilesY));
    ShaderProgram::set4f(d.viewport, viewport[0], viewport[1], viewport[2], viewport[3]);
    const DebrisFrameValues& f = frame_;
    const DebrisMaterial& m = f.row;
    ShaderProgram::set1f(d.lastDt, f.dt);
    ShaderProgram::set1f(d.aspect, f.aspect);
    ShaderProgram::set1f(d.ptime, f.ptime);
    ShaderProgram::set1f(d.mLife, m.mLife);
    ShaderProgram::set1f(d.mStretch, m.mStretch);
    ShaderProgram::set1f(d.mExpand, m.mExpand);
    ShaderProgram::set1f(d.mTwinkle, m.mTwinkle);
    ShaderProgram::set1f(d.mAdditive, m.mAdditive);
    ShaderProgram::set1f(d.mQuant, m.mQuant);
    ShaderProgram::set1f(d.mFlutA, m.mFlutA);
    ShaderProgram::set1f(d.mFlutW, m.mFlutW);
    ShaderProgram::set1i(d.mShape, m.mShape);
    quad.drawInstanced(kTilesX * kTilesY);
}

void DebrisSystem::release()
{
    releasePrograms();
    kit::SharedTargetCache::release(picture_);
    releaseTargets();
    size_ = {};
    setupFailed_ = false;
}

}  // namespace fx
