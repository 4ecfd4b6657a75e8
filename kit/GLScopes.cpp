#include "kit/GLScopes.h"

#include <algorithm>

namespace kit {

ScopedFramebufferBinding::ScopedFramebufferBinding(GLuint framebuffer)
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void ScopedFramebufferBinding::end()
{
    if (!active_)
        return;
    active_ = false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
}

ScopedTextureBinding::ScopedTextureBinding(GLuint unit, GLuint texture) : unit_(unit)
{
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void ScopedTextureBinding::end()
{
    if (!active_)
        return;
    active_ = false;
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

ScopedProgramBinding::ScopedProgramBinding(GLuint program)
{
    glUseProgram(program);
}

void ScopedProgramBinding::end()
{
    if (!active_)
        return;
    active_ = false;
    glUseProgram(0);
}

ScopedCapability::ScopedCapability(GLenum capability, bool enabled)
    : capability_(capability), previous_(glIsEnabled(capability) == GL_TRUE)
{
    if (enabled != previous_)
        set(enabled);
}

void ScopedCapability::set(bool enabled) const
{
    if (enabled)
        glEnable(capability_);
    else
        glDisable(capability_);
}

ScopedBlendState::ScopedBlendState() : enabled_(glIsEnabled(GL_BLEND))
{
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRGB_);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRGB_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha_);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha_);
}

ScopedBlendState::~ScopedBlendState()
{
    glBlendFuncSeparate(static_cast<GLenum>(srcRGB_), static_cast<GLenum>(dstRGB_), static_cast<GLenum>(srcAlpha_),
                        static_cast<GLenum>(dstAlpha_));
    glBlendEquationSeparate(static_cast<GLenum>(equationRGB_), static_cast<GLenum>(equationAlpha_));
    if (enabled_)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void clearColorAttachment(float r, float g, float b, float a)
{
    const GLfloat color[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, color);
}

bool clearEqualsDraw()
{
    return !glIsEnabled(GL_BLEND) && !glIsEnabled(GL_COLOR_LOGIC_OP) && !glIsEnabled(GL_DEPTH_TEST) &&
           !glIsEnabled(GL_STENCIL_TEST) && !glIsEnabled(GL_RASTERIZER_DISCARD);
}

bool drawFramebufferHasFixedPointAlpha()
{
    GLint framebuffer = 0, buffer = GL_NONE;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
    GLenum attachment = static_cast<GLenum>(buffer);
    if (framebuffer == 0) {
        // The default framebuffer names its buffers by side.
        if (attachment == GL_BACK || attachment == GL_FRONT_AND_BACK)
            attachment = GL_BACK_LEFT;
        else if (attachment == GL_FRONT || attachment == GL_LEFT)
            attachment = GL_FRONT_LEFT;
        else if (attachment == GL_RIGHT)
            attachment = GL_FRONT_RIGHT;
    }
    if (attachment == GL_NONE)
        return false;
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE)
        return false;
    GLint alphaBits = 0, component = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                                          &component);
    return alphaBits > 0 && component == GL_UNSIGNED_NORMALIZED;
}

void clearViewportTransparent()
{
    GLint viewport[4] = {0, 0, 0, 0}, box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
    // The viewport, within the host's scissor box when it has one.
    GLint x0 = viewport[0], y0 = viewport[1];
    GLint x1 = viewport[0] + viewport[2], y1 = viewport[1] + viewport[3];
    if (scissored) {
        x0 = std::max(x0, box[0]);
        y0 = std::max(y0, box[1]);
        x1 = std::min(x1, box[0] + box[2]);
        y1 = std::min(y1, box[1] + box[3]);
    }
    if (x1 > x0 && y1 > y0) {
        if (!scissored)
            glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, x1 - x0, y1 - y0);
        clearColorAttachment(0.f, 0.f, 0.f, 0.f);
        glScissor(box[0], box[1], box[2], box[3]);
        if (!scissored)
            glDisable(GL_SCISSOR_TEST);
    }
}

}  // namespace kit
