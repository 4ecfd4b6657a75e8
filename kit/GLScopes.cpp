#include "kit/GLScopes.h"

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

void clearColorAttachment(float r, float g, float b, float a)
{
    const GLfloat color[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, color);
}

}  // namespace kit
