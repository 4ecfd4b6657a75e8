#include "framework/MemoryPasses.h"

#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

bool PrePass::ensure(Size wanted, GLenum format)
{
    if (!target.ensure(wanted.width, wanted.height, format)) {
        size = {};
        return false;
    }
    size = wanted;
    return true;
}

void drawEffect(const EffectProgram& p, const EffectUniforms& uniforms, const kit::RenderTarget& target,
                EffectInputs in, const kit::Quad& quad, bool clearTiled)
{
    in.viewport[0] = in.viewport[1] = 0.f;
    in.viewport[2] = static_cast<float>(target.width());
    in.viewport[3] = static_cast<float>(target.height());
    kit::ScopedProgramBinding program(p.program.id());
    uniforms.send(p);
    p.bindings.bind(in);
    if (in.tiles.mask && clearTiled)
        clearTarget(target);
    drawInto(target, quad, in.tiles.count());
    p.bindings.unbind(in);
}

void PrePass::run(EffectInputs in, int classCount, const EffectUniforms& uniforms, const kit::Quad& quad) const
{
    in.preTexel[0] = 1.0f / static_cast<float>(size.width);
    in.preTexel[1] = 1.0f / static_cast<float>(size.height);
    if (classCount == 0 || !in.tiles.mask) {
        drawEffect(program, uniforms, target, in, quad);
        return;
    }
    // Each pre-pass class of tiles with its own program; the tiles with
    // every bit the pre-pass reads with the pre-pass program itself.
    clearTarget(target);
    in.tiles.classMask = classMask;
    for (int k = 0; k < classCount; ++k) {
        in.tiles.tileClass = classBits[static_cast<size_t>(k)];
        drawEffect(classes[static_cast<size_t>(k)], uniforms, target, in, quad, false);
    }
    in.tiles.tileClass = classMask;
    drawEffect(program, uniforms, target, in, quad, false);
}

void PrePass::describe(EffectInputs& in) const
{
    if (size.width <= 0)
        return;
    in.preTex = target.texture();
    in.preTexel[0] = 1.0f / static_cast<float>(size.width);
    in.preTexel[1] = 1.0f / static_cast<float>(size.height);
}

void StatePass::run(EffectInputs in, int iterations, bool reset, const EffectUniforms& uniforms, const kit::Quad& quad)
{
    if (reset) {
        clearTarget(pair.member[0]);
        clearTarget(pair.member[1]);
    }
    this->iterations = iterations;
    for (int i = 0; i < iterations; ++i) {
        describe(in);  // each iteration reads the one before
        in.stateIter = i;
        drawEffect(program, uniforms, pair.other(), in, quad);
        pair.flip();
    }
}

void StatePass::describe(EffectInputs& in) const
{
    in.stateTex = pair.current().texture();
    in.stateTexel[0] = 1.0f / static_cast<float>(size.width);
    in.stateTexel[1] = 1.0f / static_cast<float>(size.height);
    in.stateDt = interval;
    in.stateIterations = iterations;
    in.stateStep = interval / static_cast<float>(iterations);
}

bool StatePass::ensure(Size wanted, bool* created)
{
    *created = false;
    if (wanted == size && pair.valid())
        return true;
    pair.release();
    if (!pair.member[0].create(wanted.width, wanted.height, GL_RGBA16F) ||
        !pair.member[1].create(wanted.width, wanted.height, GL_RGBA16F)) {
        pair.release();
        size = {};
        return false;
    }
    size = wanted;
    *created = true;
    return true;
}

ProgramTexts EchoHistory::programTexts()
{
    return {passTexts(embedded::framework_shaders_echo_copy_frag_glsl)};
}

bool EchoHistory::compile()
{
    if (!compilePass(program_, embedded::framework_shaders_echo_copy_frag_glsl))
        return false;
    uniforms_.lookUp(program_);
    return true;
}

void EchoHistory::release()
{
    program_.release();
    uniforms_.reset();
    releaseSlots();
}

void EchoHistory::releaseSlots()
{
    for (kit::RenderTarget& s : slots_)
        s.release();
    size_ = {};
    writeIndex_ = 0;
    lastCapture_ = -1.0;
}

void EchoHistory::capture(const EchoFrame& f, const kit::Quad& quad)
{
    bool fresh = false;
    if (f.size != size_ || !slots_[0].valid()) {
        for (kit::RenderTarget& s : slots_)
            s.release();
        bool made = true;
        for (int i = 0; i < f.count && made; ++i)
            made = slots_[i].create(f.size.width, f.size.height, GL_RGBA8);
        if (!made) {
            for (kit::RenderTarget& s : slots_)
                s.release();
        }
        size_ = made ? f.size : Size{};
        fresh = true;
    }
    const double elapsed = f.now - lastCapture_;
    fresh = fresh || lastCapture_ < 0.0 || elapsed < 0.0 || elapsed > 1.5;
    if (size_.width == 0 || (!fresh && elapsed < f.interval))
        return;

    kit::ScopedProgramBinding program(program_.id());
    kit::ScopedTextureBinding input(0, f.input.texture, f.input.sampler);
    uniforms_.send(f);
    if (fresh) {
        for (int i = 0; i < f.count; ++i) {
            drawInto(slots_[i], quad);
            captureTimes_[i] = f.now;
        }
        writeIndex_ = 0;
    } else {
        drawInto(slots_[writeIndex_], quad);
        captureTimes_[writeIndex_] = f.now;
        writeIndex_ = (writeIndex_ + 1) % f.count;
    }
    lastCapture_ = f.now;
}

void EchoHistory::describe(EffectInputs& in, int count, double now) const
{
    if (count <= 0 || size_.width <= 0)
        return;
    in.echoCount = count;
    for (int i = 0; i < 4; ++i) {
        const int s = echoSlot(i, writeIndex_, count);
        in.echoTex[i] = slots_[s].texture();
        const double age = now - captureTimes_[s];
        in.echoAge[i] = age > 0.0 ? static_cast<float>(age) : 0.0f;
    }
}

}  // namespace fx
