#include "kit/FeedbackCheck.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace kit {

namespace {

// The texture binding a sampler type reads, or 0 for a type that is no sampler.
GLenum bindingOfSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_INT_SAMPLER_2D_RECT:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
        return GL_TEXTURE_BINDING_RECTANGLE;
    case GL_SAMPLER_1D:
    case GL_INT_SAMPLER_1D:
    case GL_UNSIGNED_INT_SAMPLER_1D:
        return GL_TEXTURE_BINDING_1D;
    case GL_SAMPLER_3D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_SAMPLER_CUBE:
    case GL_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    default:
        return 0;
    }
}

// The texture `unit` has bound for `binding`.
GLuint boundTexture(GLint unit, GLenum binding)
{
    GLint active = GL_TEXTURE0, texture = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glGetIntegerv(binding, &texture);
    glActiveTexture(static_cast<GLenum>(active));
    return static_cast<GLuint>(texture);
}

}  // namespace

bool feedbackCheckOn()
{
    static const bool on = platform::hasEnvironmentVariable("FX_CHECK_FEEDBACK");
    return on;
}

void checkDrawFeedback()
{
    if (!feedbackCheckOn())
        return;
    GLint framebuffer = 0, program = 0, attachments = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (framebuffer == 0 || program == 0)
        return;  // the default framebuffer is no texture
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    GLint uniforms = 0;
    glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_UNIFORMS, &uniforms);
    // Fixed buffers: the check runs in frames that must allocate nothing.
    char name[256], element[272];
    for (GLint u = 0; u < uniforms; ++u) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(static_cast<GLuint>(program), static_cast<GLuint>(u), sizeof name, &length, &size, &type,
                           name);
        const GLenum binding = bindingOfSampler(type);
        if (!binding)
            continue;
        if (length > 3 && std::strcmp(name + length - 3, "[0]") == 0)
            name[length - 3] = '\0';
        for (GLint k = 0; k < size; ++k) {
            if (size > 1)
                std::snprintf(element, sizeof element, "%s[%d]", name, k);
            else
                std::snprintf(element, sizeof element, "%s", name);
            const GLint location = glGetUniformLocation(static_cast<GLuint>(program), element);
            if (location < 0)
                continue;
            GLint unit = 0;
            glGetUniformiv(static_cast<GLuint>(program), location, &unit);
            const GLuint texture = boundTexture(unit, binding);
            if (texture == 0)
                continue;
            for (GLint a = 0; a < attachments; ++a) {
                const GLenum point = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + a);
                GLint kind = GL_NONE, attached = 0;
                glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                                      &kind);
                if (kind != GL_TEXTURE)
                    continue;
                glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                      &attached);
                if (static_cast<GLuint>(attached) != texture)
                    continue;
                std::fprintf(stderr,
                             "FX_CHECK_FEEDBACK: program %d samples texture %u (sampler %s, unit %d), which is colour "
                             "attachment %d of the draw framebuffer %d it draws into\n",
                             program, texture, element, unit, a, framebuffer);
                std::fflush(stderr);
                std::abort();
            }
        }
    }
}

}  // namespace kit
