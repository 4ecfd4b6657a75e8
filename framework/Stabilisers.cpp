#include "framework/Stabilisers.h"

#include <cmath>

#include "framework/Pass.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

ProgramTexts PictureStabiliser::programTexts()
{
    return {passTexts(embedded::framework_shaders_picture_stabiliser_frag_glsl)};
}

bool PictureStabiliser::compile()
{
    if (!compilePass(program_, embedded::framework_shaders_picture_stabiliser_frag_glsl))
        return false;
    uniforms_.lookUp(program_);
    return true;
}

void PictureStabiliser::release()
{
    program_.release();
    uniforms_.reset();
    revealPass_.release();
    releasePictures();
}

void PictureStabiliser::releasePictures()
{
    pictures_.release();
    reveal_.release();
    size_ = {};
    running_ = false;
    revealRunning_ = false;
}

bool PictureStabiliser::ensurePictures(Size size)
{
    // Both members are checked, so a pair of which only one member could be
    // made is tried again on the next frame.
    if (size == size_ && pictures_.valid())
        return true;
    pictures_.release();
    reveal_.release();  // the reveal pair follows the pictures' size
    size_ = {};
    pictureWarm_.restart();
    revealWarm_.restart();
    if (!pictures_.member[0].create(size.width, size.height, GL_RGBA8) ||
        !pictures_.member[1].create(size.width, size.height, GL_RGBA8)) {
        pictures_.release();
        return false;
    }
    // Cleared: the first frames take their coverage from the input alone but
    // the colour of faint texels from the previous picture, so fresh memory
    // must read as empty.
    clearTarget(pictures_.member[0]);
    clearTarget(pictures_.member[1]);
    size_ = size;
    return true;
}

bool PictureStabiliser::ensureRevealPair(Size size)
{
    if (!revealPass_.valid())
        return false;
    if (reveal_.member[0].valid())
        return reveal_.member[1].valid();
    revealWarm_.restart();
    if (reveal_.member[0].create(size.width, size.height, GL_RGBA8) &&
        reveal_.member[1].create(size.width, size.height, GL_RGBA8)) {
        // Cleared: the trail is read from the first frame on, so fresh memory
        // must not show as motion.
        clearTarget(reveal_.member[0]);
        clearTarget(reveal_.member[1]);
        return true;
    }
    reveal_.release();
    return false;
}

Picture PictureStabiliser::run(const PictureStabiliserFrame& f, const kit::Quad& quad)
{
    if (!f.smoothing && !f.reveal) {
        running_ = false;
        revealRunning_ = false;
        return f.input;
    }
    if (!running_) {
        pictureWarm_.restart();
        revealWarm_.restart();
    }
    if (f.reveal && !revealRunning_)
        revealWarm_.restart();
    running_ = true;
    revealRunning_ = f.reveal;

    const Size size = f.size;
    if (!ensurePictures(size))
        return f.input;
    const bool revealRuns = f.reveal && ensureRevealPair(size);

    {
        kit::ScopedProgramBinding program(program_.id());
        kit::ScopedTextureBinding input(0, f.input.texture, f.input.sampler);
        kit::ScopedTextureBinding previous(1, pictures_.current().texture());
        uniforms_.send({f.amin, pictureWarm_.uniform()});
        drawInto(pictures_.other(), quad);
    }
    pictures_.flip();
    pictureWarm_.ran();

    if (revealRuns) {
        RevealInputs in;
        in.current = pictures_.current().texture();
        in.previous = pictures_.other().texture();
        in.texel[0] = 1.0f / static_cast<float>(size.width);
        in.texel[1] = 1.0f / static_cast<float>(size.height);
        in.threshold = f.revealThreshold;
        in.decay = f.revealDecay;
        in.warm = revealWarm_.counter < 1 && pictureWarm_.counter < 1 ? 1.0f : 0.0f;
        revealPass_.run(reveal_, in, quad);
        revealWarm_.ran();
    }
    // The input's layout at the pictures' size: the same visible fraction,
    // read through the same sampler.
    Picture stabilised = f.input;
    stabilised.texture = pictures_.current().texture();
    stabilised.allocated = size;
    stabilised.size = {static_cast<int>(std::lround(f.input.maxUV[0] * static_cast<float>(size.width))),
                       static_cast<int>(std::lround(f.input.maxUV[1] * static_cast<float>(size.height)))};
    return stabilised;
}

ProgramTexts FieldStabiliserPass::programTexts()
{
    return {passTexts(embedded::framework_shaders_field_stabiliser_frag_glsl)};
}

bool FieldStabiliserPass::compile()
{
    if (!compilePass(program_, embedded::framework_shaders_field_stabiliser_frag_glsl))
        return false;
    uniforms_.lookUp(program_);
    return true;
}

void FieldStabiliserPass::release()
{
    program_.release();
    uniforms_.reset();
}

Picture FieldStabiliserPass::run(FieldStabiliserState& state, const Picture& rawField, float amin,
                                 const kit::Quad& quad) const
{
    {
        kit::ScopedProgramBinding program(program_.id());
        kit::ScopedTextureBinding current(0, rawField.texture);
        kit::ScopedTextureBinding previous(1, state.pair.current().texture());
        uniforms_.send({amin, state.warmUp.uniform()});
        drawInto(state.pair.other(), quad);
    }
    state.pair.flip();
    state.warmUp.ran();
    return pictureOf(state.pair.current());
}

}  // namespace fx
