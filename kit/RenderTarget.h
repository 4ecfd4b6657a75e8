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
    // Keeps the target (and what it holds) when it is width x height of
    // internalFormat already; otherwise makes it anew. False, with nothing
    // left, when it cannot be made.
    bool ensure(int width, int height, GLenum internalFormat);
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

// A framebuffer that draws into two existing targets of one size at once
// (colour attachments 0 and 1, in that order), for a pass that writes both
// in one draw. It references the targets' textures and owns only itself:
// release it before or with them.
class TargetPairFramebuffer {
public:
    TargetPairFramebuffer() = default;
    ~TargetPairFramebuffer() = default;  // no GL calls: release() with the context current
    TargetPairFramebuffer(const TargetPairFramebuffer&) = delete;
    TargetPairFramebuffer& operator=(const TargetPairFramebuffer&) = delete;

    // Fails when it exists already, a target is not valid or the sizes differ.
    // Restores the draw and read framebuffer bindings.
    bool create(const RenderTarget& first, const RenderTarget& second);
    void release();

    bool valid() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GLuint framebuffer_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace kit
