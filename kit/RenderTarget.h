// An offscreen colour picture: one 2D texture with linear filtering and edge
// clamping, attached to its own framebuffer. Valid exactly when the
// framebuffer exists. Initial contents are undefined.
#pragma once

#include <GL/glew.h>

namespace kit {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget() = default;  // no GL calls: release() with the context current
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Creates the texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F) and framebuffer.
    // Fails and does nothing when the target already exists or the size is
    // not positive; on any GL failure everything made so far is released.
    // Restores the draw and read framebuffer bindings and leaves the 2D
    // texture binding of the active unit at 0.
    bool create(int width, int height, GLenum internalFormat);
    // Deletes what exists and zeroes the size; the format stays recorded.
    void release();

    bool valid() const { return framebuffer_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum internalFormat() const { return format_; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }

private:
    int width_ = 0, height_ = 0;
    GLenum format_ = GL_RGBA8;
    GLuint framebuffer_ = 0, renderbuffer_ = 0, texture_ = 0;
};

}  // namespace kit
