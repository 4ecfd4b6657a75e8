#include "kit/RenderTarget.h"

#include "kit/GLScopes.h"

namespace kit {

bool RenderTarget::ensure(int width, int height, GLenum internalFormat)
{
    if (valid() && width_ == width && height_ == height && format_ == internalFormat)
        return true;
    release();
    return create(width, height, internalFormat);
}

bool RenderTarget::create(int width, int height, GLenum internalFormat)
{
    if (framebuffer_ || width <= 0 || height <= 0)
        return false;
    width_ = width;
    height_ = height;
    format_ = internalFormat;

    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
    if (!framebuffer_ || !texture_) {
        release();
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
    // Asking the texture for its size tells whether the allocation took
    // without reading the error flags, which may hold the host's own errors.
    GLint allocatedWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &allocatedWidth);
    glBindTexture(GL_TEXTURE_2D, 0);
    const bool allocated = allocatedWidth == width;
    if (!allocated) {
        // The refused allocation raised an error of ours: do not leave it behind.
        for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    bool complete = false;
    if (allocated) {
        ScopedFramebufferBinding bind(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        release();
        return false;
    }
    return true;
}

void RenderTarget::release()
{
    width_ = 0;
    height_ = 0;
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    if (renderbuffer_) {
        glDeleteRenderbuffers(1, &renderbuffer_);
        renderbuffer_ = 0;
    }
    if (texture_) {
        glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
}

bool TargetPairFramebuffer::create(const RenderTarget& first, const RenderTarget& second)
{
    if (framebuffer_ || !first.valid() || !second.valid() || first.width() != second.width() ||
        first.height() != second.height())
        return false;
    glGenFramebuffers(1, &framebuffer_);
    if (!framebuffer_)
        return false;
    bool complete = false;
    {
        ScopedFramebufferBinding bind(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.texture(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);  // framebuffer state: set once
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        release();
        return false;
    }
    width_ = first.width();
    height_ = first.height();
    return true;
}

void TargetPairFramebuffer::release()
{
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    width_ = 0;
    height_ = 0;
}

}  // namespace kit
