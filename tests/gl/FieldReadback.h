// Test-only access to the pipeline's float targets: read a target back as
// floats, write known texels into a texture, and a small pass fixture that
// owns the quad every pass draws.
#pragma once

#include <GL/glew.h>

#include <array>
#include <vector>

#include "GLFixture.h"
#include "harness/Harness.h"
#include "kit/Quad.h"
#include "kit/RenderTarget.h"

using Texel = std::array<float, 4>;

// A width x height RGBA picture in floats, rows bottom-up as GL keeps them.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<float> px;

    FloatImage() = default;
    FloatImage(int w, int h, Texel fill = {0.f, 0.f, 0.f, 0.f});
    Texel at(int x, int y) const;
    void set(int x, int y, Texel v);
};

// The whole colour attachment of `target`, read with glReadPixels(GL_FLOAT).
// Restores the read framebuffer binding and the pack alignment.
FloatImage readTarget(const kit::RenderTarget& target);

// Replaces every texel of `target`'s texture with `image` (same size) through
// glTexSubImage2D. Restores the texture binding of unit 0 and the unpack
// alignment.
void writeTarget(const kit::RenderTarget& target, const FloatImage& image);

// A premultiplied RGBA8 picture, rows bottom-up, built from rectangles.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    Picture(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    void fill(int x0, int x1, int y0, int y1, std::array<uint8_t, 4> rgba);
    void fillColumns(int x0, int x1, std::array<uint8_t, 4> rgba) { fill(x0, x1, 0, height, rgba); }
    void set(int x, int y, std::array<uint8_t, 4> rgba) { fill(x, x + 1, y, y + 1, rgba); }
};

// A host around one FXBase: the input picture (allocated at exactly its
// size), the host framebuffer and the process record.
struct EffectRig {
    harness::InputTexture input;
    harness::HostFramebuffer fb;
    FFGLTextureStruct* inputs[1] = {nullptr};
    ProcessOpenGLStruct record{};

    // Initialises fx for an instance viewport of viewportWidth x viewportHeight.
    bool create(FXBase& fx, uint32_t viewportWidth, uint32_t viewportHeight, const Picture& picture, int fbWidth,
                int fbHeight);
    // Sets the host time, binds the host framebuffer, processes one frame.
    FFResult frame(FXBase& fx, double hostTime);
};

// Sets a parameter by name; a test failure when the effect has no such parameter.
void setParam(FXBase& fx, const char* name, float value);

// A GL test that also owns the full-screen quad the passes draw.
class PassTest : public GLTest {
protected:
    void SetUp() override;
    void TearDown() override;
    kit::Quad quad_;
};
