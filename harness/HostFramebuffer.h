#pragma once

#include <cstdint>
#include <vector>

namespace harness {

// The host's output: an FBO with a colour texture (RGBA8, or RGBA32F, or
// any colour-renderable format a host may render into: RGB8, RGBA16F...).
class HostFramebuffer {
public:
    HostFramebuffer() = default;
    ~HostFramebuffer();  // deletes its objects when their creating context is current
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    // Creates the FBO and its colour texture (GL_RGBA8, or GL_RGBA32F when
    // floatFormat), releasing a previous one first. Restores the bindings it
    // touches. False on bad size or an incomplete framebuffer.
    bool create(int width, int height, bool floatFormat = false);
    // The same with the texture's internal format named (GL_RGB8, GL_RGBA16F, ...).
    bool createWithFormat(int width, int height, unsigned internalFormat);
    void release();  // needs the creating context current to free the GL names
    // The host's own state change before a plug-in call: binds the FBO for
    // drawing and reading and sets the viewport to (0,0,w,h). Not restored.
    void bind();
    // Clears the whole framebuffer (ignoring scissor and colour mask); keeps
    // bindings, clear colour, scissor and colour mask as they were.
    void clear(float r, float g, float b, float a);
    // Reads the whole framebuffer, rows bottom-up; leaves bindings as they were.
    std::vector<uint8_t> readRGBA8();
    std::vector<float> readRGBAFloat();
    uint32_t fbo() const { return fbo_; }
    uint32_t texture() const { return tex_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    uint32_t fbo_ = 0, tex_ = 0;
    int width_ = 0, height_ = 0;
    bool float_ = false;
    void* context_ = nullptr;  // the EGL context the objects belong to
};

}  // namespace harness
