/*
 * Shows the host's input by the first of three ways that works: a blit known to match a draw, a
 * sampled draw, then a plain blit that accepts sRGB texels undecoded. The blit reads through a
 * framebuffer created on first use and kept until release.
 */
#include "framework/PassThrough.h"

#include "kit/GLScopes.h"

namespace fx {

void PassThrough::show(const Picture& input, const int hostViewport[4], MainPass& pictures, ProgramSet& programs,
                       const kit::Quad& quad)
{
    if (kit::blitEqualsDraw() && kit::textureIsUnswizzled(input.texture) && blit(input, hostViewport, true))
        return;
    if (programs.getNow({ProgramKind::Blit}) && pictures.drawPicture(input, quad))
        return;
    // Without the draw's program, the stored texels rather than nothing,
    // where a blit can scale.
    GLint samples = 0;
    // This is the bound draw framebuffer's value; when it is multisampled nothing is blitted and
    // the viewport keeps what it had.
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    if (samples == 0)
        blit(input, hostViewport, false);
}

bool PassThrough::blit(const Picture& input, const int hostViewport[4], bool onlyUnencoded)
{
    if (!framebuffer_)
        glGenFramebuffers(1, &framebuffer_);
    GLint previous = 0;
    // Only the read binding is saved and changed, so the blit still lands in the host's draw
    // framebuffer.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.texture, 0);
    bool blitted = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (blitted && onlyUnencoded) {
        // A blit reads sRGB texels undecoded.
        GLint encoding = GL_LINEAR;
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
        blitted = encoding == GL_LINEAR;
    }
    if (blitted) {
        const GLint w = input.size.width, h = input.size.height;
        const int* vp = hostViewport;
        // Equal sizes copy texel for texel; others are filtered. A 1920x1080 input in viewport
        // (100, 50, 1920, 1080) fills corners (100, 50) to (2020, 1130) with GL_NEAREST.
        const bool same = w == vp[2] && h == vp[3];
        glBlitFramebuffer(0, 0, w, h, vp[0], vp[1], vp[0] + vp[2], vp[1] + vp[3], GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
    }
    // The host's texture stays attached to nothing of ours between frames.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Reached on the failing paths too, as they only clear the flag instead of returning early.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return blitted;
}

void PassThrough::release()
{
    if (framebuffer_)
        glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
}

}  // namespace fx
