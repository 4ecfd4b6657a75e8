#include "framework/EffectInputs.h"

namespace fx {

namespace {

void bindUnit(GLuint unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void bindSampler(GLuint unit, GLuint texture, GLint location)
{
    bindUnit(unit, texture);
    kit::ShaderProgram::set1i(location, static_cast<int>(unit));
}

}  // namespace

void TileBindings::lookUp(kit::ShaderProgram& p)
{
    grid_ = p.uniform("fxTileGrid");
    size_ = p.uniform("fxTileSize");
    mask_ = p.uniform("fxTileMask");
    maskCell_ = p.uniform("fxTileMaskCell");
    channel_ = p.uniform("fxTileChannel");
    invert_ = p.uniform("fxTileInvert");
    class_ = p.uniform("fxTileClass");
    classMask_ = p.uniform("fxTileClassMask");
}

void TileBindings::bind(const EffectInputs::Tiles& t) const
{
    if (grid_ >= 0)
        glUniform2i(grid_, t.mask ? t.columns : 0, t.mask ? t.rows : 0);
    if (!t.mask)
        return;
    bindSampler(kUnitTiles, t.mask, mask_);
    kit::ShaderProgram::set2f(size_, t.size[0], t.size[1]);
    kit::ShaderProgram::set2f(maskCell_, t.maskCell[0], t.maskCell[1]);
    kit::ShaderProgram::set1i(channel_, t.channel);
    kit::ShaderProgram::set1i(invert_, t.invert ? 1 : 0);
    kit::ShaderProgram::set1i(class_, t.tileClass);
    kit::ShaderProgram::set1i(classMask_, t.classMask);
    glActiveTexture(GL_TEXTURE0);
}

void TileBindings::unbind(const EffectInputs::Tiles& t) const
{
    if (t.mask)
        bindUnit(kUnitTiles, 0);
    glActiveTexture(GL_TEXTURE0);
}

void EffectBindings::lookUp(kit::ShaderProgram& p)
{
    loc_.inputTexture = p.uniform("inputTexture");
    loc_.maxUV = p.uniform("maxUV");
    loc_.viewport = p.uniform("fxViewport");
    loc_.fieldTexel = p.uniform("fieldTexel");
    loc_.resolution = p.uniform("resolution");
    loc_.maskField = p.uniform("maskField");
    loc_.beatClock = p.uniform("beatClock");
    loc_.motionField = p.uniform("motionField");
    loc_.physField = p.uniform("physField");
    loc_.inertiaField = p.uniform("inertiaField");
    loc_.fxInertiaPre = p.uniform("fxInertiaPre");
    loc_.revealField = p.uniform("revealField");
    loc_.stateTex = p.uniform("stateTex");
    loc_.stateTexel = p.uniform("stateTexel");
    loc_.stateDt = p.uniform("stateDt");
    loc_.stateIter = p.uniform("stateIter");
    loc_.preTex = p.uniform("preTex");
    loc_.preTexel = p.uniform("preTexel");
    static const char* const echoNames[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < 4; ++i)
        loc_.echoTex[i] = p.uniform(echoNames[i]);
    loc_.echoAge = p.uniform("echoAge");
    loc_.echoCount = p.uniform("echoCount");
    loc_.fieldMax = p.uniform("fieldMax");
    loc_.coverCell = p.uniform("fxCoverCell");
    loc_.coverMargin = p.uniform("fxCoverMargin");
    tiles_.lookUp(p);
}

void EffectBindings::bind(const EffectInputs& in) const
{
    using kit::ShaderProgram;
    bindSampler(kUnitInput, in.input, loc_.inputTexture);
    ShaderProgram::set2f(loc_.maxUV, in.maxUV[0], in.maxUV[1]);
    ShaderProgram::set4f(loc_.viewport, in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    ShaderProgram::set2f(loc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
    if (in.overrideResolution)
        ShaderProgram::set2f(loc_.resolution, in.resolution[0], in.resolution[1]);
    bindSampler(kUnitMaskField, in.maskField, loc_.maskField);
    ShaderProgram::set1f(loc_.beatClock, in.beatClock);
    if (in.motionField)
        bindSampler(kUnitMotion, in.motionField, loc_.motionField);
    if (in.physField)
        bindSampler(kUnitPhys, in.physField, loc_.physField);
    if (in.genericInertia) {
        if (in.inertiaPreFilter && in.inertiaField) {
            bindSampler(kUnitInertia, in.inertiaField, loc_.inertiaField);
            ShaderProgram::set1f(loc_.fxInertiaPre, 1.0f);
        } else {
            ShaderProgram::set1f(loc_.fxInertiaPre, 0.0f);
        }
    }
    if (in.revealField)
        bindSampler(kUnitReveal, in.revealField, loc_.revealField);
    if (in.echoCount > 0) {
        for (int i = 0; i < 4; ++i)
            bindSampler(kUnitEcho0 + static_cast<GLuint>(i), in.echoTex[i], loc_.echoTex[i]);
        if (loc_.echoAge >= 0)
            glUniform4f(loc_.echoAge, in.echoAge[0], in.echoAge[1], in.echoAge[2], in.echoAge[3]);
        ShaderProgram::set1i(loc_.echoCount, in.echoCount);
    }
    if (in.stateTex) {
        bindSampler(kUnitState, in.stateTex, loc_.stateTex);
        ShaderProgram::set2f(loc_.stateTexel, in.stateTexel[0], in.stateTexel[1]);
        ShaderProgram::set1f(loc_.stateDt, in.stateDt);
    }
    if (in.stateIter >= 0)
        ShaderProgram::set1i(loc_.stateIter, in.stateIter);
    if (in.preTex)
        bindSampler(kUnitPre, in.preTex, loc_.preTex);
    if (in.preTexel[0] > 0.f)  // the pre-pass gets its own texel size without reading itself
        ShaderProgram::set2f(loc_.preTexel, in.preTexel[0], in.preTexel[1]);
    if (in.fieldMax) {
        bindSampler(kUnitFieldMax, in.fieldMax, loc_.fieldMax);
        ShaderProgram::set2f(loc_.coverCell, in.coverCell[0], in.coverCell[1]);
        ShaderProgram::set1f(loc_.coverMargin, in.coverMargin);
    }
    tiles_.bind(in.tiles);
    glActiveTexture(GL_TEXTURE0);
}

void EffectBindings::unbind(const EffectInputs& in) const
{
    tiles_.unbind(in.tiles);
    if (in.fieldMax)
        bindUnit(kUnitFieldMax, 0);
    if (in.preTex)
        bindUnit(kUnitPre, 0);
    if (in.stateTex)
        bindUnit(kUnitState, 0);
    if (in.echoCount > 0) {
        for (GLuint i = 0; i < 4; ++i)
            bindUnit(kUnitEcho0 + i, 0);
    }
    if (in.physField)
        bindUnit(kUnitPhys, 0);
    if (in.revealField)
        bindUnit(kUnitReveal, 0);
    if (in.genericInertia && in.inertiaPreFilter && in.inertiaField)
        bindUnit(kUnitInertia, 0);
    if (in.motionField)
        bindUnit(kUnitMotion, 0);
    bindUnit(kUnitMaskField, 0);
    bindUnit(kUnitInput, 0);  // leaves unit 0 active
}

}  // namespace fx
