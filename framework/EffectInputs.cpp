/*
 * Binds the textures and uniforms that the effect programs share, and releases the texture units
 * after the draw. One table pairs uniform names with locations, another gives each sampled picture
 * its unit, sampler and texture of the frame. lookUp fills the locations once per program; bind
 * then needs that program current, and unbind needs the same inputs, from which it works out again
 * which units were used. TileBindings does the same for the tile grid and its mask.
 */
#include "framework/EffectInputs.h"

namespace fx {

namespace {

// Leaves `unit` active, which is why the public bind and unbind calls end by selecting unit 0.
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

// Whether bindInput binds the unit: a present texture, or `absent` for a
// sampler the program has.
bool bindsUnit(GLuint texture, GLint location, GLuint absent)
{
    return texture != 0 || (location >= 0 && absent != 0);
}

// A present texture is bound even if the program lacks its sampler. The absent one needs a sampler
// to read it; otherwise the unit is left untouched.
void bindInput(GLuint unit, GLuint texture, GLint location, GLuint absent)
{
    if (texture)
        bindSampler(unit, texture, location);
    else if (location >= 0 && absent)
        bindSampler(unit, absent, location);
}

// Repeats the decision of bindInput, so it must get the same four values.
void unbindInput(GLuint unit, GLuint texture, GLint location, GLuint absent)
{
    if (bindsUnit(texture, location, absent))
        bindUnit(unit, 0);
}

}  // namespace

void TileBindings::lookUp(kit::ShaderProgram& p)
{
    grid_.lookUp(p);
    mask_.lookUp(p);
}

void TileBindings::bind(const EffectInputs::Tiles& t, GLuint absent) const
{
    // Sent without a mask too: a uniform keeps its value between draws, so 0 by 0 has to replace
    // the grid of an earlier draw.
    grid_.send(t);
    if (!t.mask) {
        bindInput(kUnitTiles, 0, maskSampler(), absent);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    // No sampler location is needed here, as mask_.send sets the sampler's unit along with the
    // other mask uniforms.
    bindUnit(kUnitTiles, t.mask);
    mask_.send(t);
    glActiveTexture(GL_TEXTURE0);
}

void TileBindings::unbind(const EffectInputs::Tiles& t, GLuint absent) const
{
    unbindInput(kUnitTiles, t.mask, maskSampler(), absent);
    glActiveTexture(GL_TEXTURE0);
}

namespace {

using Locations = EffectBindings::Locations;

// The name of each location.
struct NamedLocation {
    const char* name;
    GLint Locations::*location;
};
// A location left out of this table would stay -1, and GL ignores uniforms sent to -1.
constexpr NamedLocation kLocations[] = {
    {"inputTexture", &Locations::inputTexture},
    {"maxUV", &Locations::maxUV},
    {"fxViewport", &Locations::viewport},
    {"fieldTexel", &Locations::fieldTexel},
    {"resolution", &Locations::resolution},
    {"maskField", &Locations::maskField},
    {"beatClock", &Locations::beatClock},
    {"motionField", &Locations::motionField},
    {"physField", &Locations::physField},
    {"inertiaField", &Locations::inertiaField},
    {"fxInertiaPre", &Locations::fxInertiaPre},
    {"revealField", &Locations::revealField},
    {"stateTex", &Locations::stateTex},
    {"stateTexel", &Locations::stateTexel},
    {"stateDt", &Locations::stateDt},
    {"stateIter", &Locations::stateIter},
    {"stateIterations", &Locations::stateIterations},
    {"stateStep", &Locations::stateStep},
    {"preTex", &Locations::preTex},
    {"preTexel", &Locations::preTexel},
    {"echoTex0", &Locations::echoTex0},
    {"echoTex1", &Locations::echoTex1},
    {"echoTex2", &Locations::echoTex2},
    {"echoTex3", &Locations::echoTex3},
    {"echoAge", &Locations::echoAge},
    {"echoCount", &Locations::echoCount},
    {"fieldMax", &Locations::fieldMax},
    {"echoMax", &Locations::echoMax},
    {"fxCoverCell", &Locations::coverCell},
    {"fxCoverMargin", &Locations::coverMargin},
};

// The pictures an effect program samples: its unit, its sampler and the
// texture this frame gives it (0: absent).
struct SampledInput {
    GLuint unit;
    GLint Locations::*location;
    GLuint (*texture)(const EffectInputs&);
};
// With a count of 0 the array is not read, so texture names left in it are not bound. With a count
// of 2 all four entries are still passed on, and those holding 0 are absent.
GLuint echo(const EffectInputs& in, int i)
{
    return in.echoCount > 0 ? in.echoTex[i] : 0;
}
// Both bind and unbind walk this table, so a picture added here is also released. The tile mask's
// unit is left to TileBindings.
constexpr SampledInput kSampled[] = {
    {kUnitInput, &Locations::inputTexture, [](const EffectInputs& in) { return in.input.texture; }},
    {kUnitMaskField, &Locations::maskField, [](const EffectInputs& in) { return in.maskField; }},
    {kUnitMotion, &Locations::motionField, [](const EffectInputs& in) { return in.motionField; }},
    {kUnitPhys, &Locations::physField, [](const EffectInputs& in) { return in.physField; }},
    // The inertia low-pass's picture, only with the framework's inertia filtered once a frame.
    {kUnitInertia, &Locations::inertiaField,
     [](const EffectInputs& in) { return in.genericInertia && in.inertiaPreFilter ? in.inertiaField : 0u; }},
    {kUnitReveal, &Locations::revealField, [](const EffectInputs& in) { return in.revealField; }},
    {kUnitEcho0 + 0, &Locations::echoTex0, [](const EffectInputs& in) { return echo(in, 0); }},
    {kUnitEcho0 + 1, &Locations::echoTex1, [](const EffectInputs& in) { return echo(in, 1); }},
    {kUnitEcho0 + 2, &Locations::echoTex2, [](const EffectInputs& in) { return echo(in, 2); }},
    {kUnitEcho0 + 3, &Locations::echoTex3, [](const EffectInputs& in) { return echo(in, 3); }},
    {kUnitState, &Locations::stateTex, [](const EffectInputs& in) { return in.stateTex; }},
    {kUnitPre, &Locations::preTex, [](const EffectInputs& in) { return in.preTex; }},
    {kUnitFieldMax, &Locations::fieldMax, [](const EffectInputs& in) { return in.fieldMax; }},
    {kUnitEchoMax, &Locations::echoMax, [](const EffectInputs& in) { return in.echoMax; }},
};

}  // namespace

void EffectBindings::lookUp(kit::ShaderProgram& p)
{
    for (const NamedLocation& named : kLocations)
        loc_.*named.location = p.uniform(named.name);
    tiles_.lookUp(p);
}

void EffectBindings::bind(const EffectInputs& in) const
{
    using kit::ShaderProgram;
    const GLuint absent = in.absent;
    for (const SampledInput& sampled : kSampled)
        bindInput(sampled.unit, sampled.texture(in), loc_.*sampled.location, absent);
    // A sampler object overrides the texture's own filtering and wrapping on its unit, so it is
    // not bound when the absent texture takes the input's place.
    if (in.input.texture && in.input.sampler)
        glBindSampler(kUnitInput, in.input.sampler);
    ShaderProgram::set2f(loc_.maxUV, in.input.maxUV[0], in.input.maxUV[1]);
    ShaderProgram::set4f(loc_.viewport, in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    ShaderProgram::set2f(loc_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
    if (in.overrideResolution)
        ShaderProgram::set2f(loc_.resolution, in.resolution[0], in.resolution[1]);
    ShaderProgram::set1f(loc_.beatClock, in.beatClock);
    // Follows the condition of the inertiaField entry in kSampled: with the pre-filter on but no
    // field, 0 is sent and the sampler gets the absent texture.
    if (in.genericInertia)
        ShaderProgram::set1f(loc_.fxInertiaPre, in.inertiaPreFilter && in.inertiaField ? 1.0f : 0.0f);
    const bool echoes = in.echoCount > 0;
    if (echoes && loc_.echoAge >= 0)
        glUniform4f(loc_.echoAge, in.echoAge[0], in.echoAge[1], in.echoAge[2], in.echoAge[3]);
    ShaderProgram::set1i(loc_.echoCount, echoes ? in.echoCount : 0);
    // The state and the pre-pass picture: present with their texel sizes, or
    // absent with texel size 0 (the pre-pass gets its own texel size without
    // reading itself).
    ShaderProgram::set2f(loc_.stateTexel, in.stateTex ? in.stateTexel[0] : 0.f, in.stateTex ? in.stateTexel[1] : 0.f);
    ShaderProgram::set1f(loc_.stateDt, in.stateTex ? in.stateDt : 0.f);
    ShaderProgram::set1i(loc_.stateIterations, in.stateTex ? in.stateIterations : 0);
    ShaderProgram::set1f(loc_.stateStep, in.stateTex ? in.stateStep : 0.f);
    // 0 is a valid pass number, so a negative value marks a draw that has none.
    if (in.stateIter >= 0)
        ShaderProgram::set1i(loc_.stateIter, in.stateIter);
    ShaderProgram::set2f(loc_.preTexel, in.preTexel[0], in.preTexel[1]);
    // Without fieldMax the cell and margin are not sent, and the program keeps the values it has.
    if (in.fieldMax) {
        ShaderProgram::set2f(loc_.coverCell, in.coverCell[0], in.coverCell[1]);
        ShaderProgram::set1f(loc_.coverMargin, in.coverMargin);
    }
    tiles_.bind(in.tiles, absent);
    glActiveTexture(GL_TEXTURE0);
}

void EffectBindings::unbind(const EffectInputs& in) const
{
    const GLuint absent = in.absent;
    tiles_.unbind(in.tiles, absent);
    for (const SampledInput& sampled : kSampled)
        unbindInput(sampled.unit, sampled.texture(in), loc_.*sampled.location, absent);
    if (in.input.texture && in.input.sampler)
        glBindSampler(kUnitInput, 0);  // inside our passes no unit has one
    // Must stay last: the loop ends on another unit whenever a later input was bound.
    bindUnit(kUnitInput, 0);           // leaves unit 0 active
}

}  // namespace fx
