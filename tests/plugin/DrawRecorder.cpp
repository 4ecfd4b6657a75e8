#include "DrawRecorder.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drawrec {
namespace {

bool gRecording = false;
GLuint gHost = 0;
Draws gDraws;

void note(bool instanced)
{
    if (!gRecording)
        return;
    DrawKey k;
    k.instanced = instanced;
    glGetIntegerv(GL_CURRENT_PROGRAM, &k.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &k.vertexArray);
    GLint fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
    k.host = static_cast<GLuint>(fb) == gHost;
    if (fb != 0) {
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &k.redBits);
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &k.alphaBits);
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &k.componentType);
    }
    k.blending = glIsEnabled(GL_BLEND) == GL_TRUE;
    ++gDraws[k];
}

template <typename Sig>
Sig next(const char* name)
{
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "draw recorder: %s not found in the GL libraries\n", name);
        std::abort();
    }
    return reinterpret_cast<Sig>(p);
}

using ProcFn = void (*)();
PFNGLDRAWARRAYSINSTANCEDPROC gRealInstanced = nullptr;

void GLAPIENTRY instancedWrapper(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    note(true);
    gRealInstanced(mode, first, count, instances);
}

ProcFn wrap(const char* name, ProcFn real)
{
    if (real && name && std::strcmp(name, "glDrawArraysInstanced") == 0) {
        gRealInstanced = reinterpret_cast<PFNGLDRAWARRAYSINSTANCEDPROC>(real);
        return reinterpret_cast<ProcFn>(&instancedWrapper);
    }
    return real;
}

}  // namespace

void start(GLuint hostFramebuffer)
{
    gHost = hostFramebuffer;
    gDraws.clear();
    gRecording = true;
}

Draws stop()
{
    gRecording = false;
    return std::move(gDraws);
}

}  // namespace drawrec

#define DR_EXPORT extern "C" __attribute__((visibility("default")))

DR_EXPORT void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static const auto real = drawrec::next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    drawrec::note(false);
    real(mode, first, count);
}

DR_EXPORT drawrec::ProcFn glXGetProcAddressARB(const GLubyte* name)
{
    static const auto real = drawrec::next<drawrec::ProcFn (*)(const GLubyte*)>("glXGetProcAddressARB");
    return drawrec::wrap(reinterpret_cast<const char*>(name), real(name));
}

DR_EXPORT drawrec::ProcFn glXGetProcAddress(const GLubyte* name)
{
    static const auto real = drawrec::next<drawrec::ProcFn (*)(const GLubyte*)>("glXGetProcAddress");
    return drawrec::wrap(reinterpret_cast<const char*>(name), real(name));
}

DR_EXPORT drawrec::ProcFn eglGetProcAddress(const char* name)
{
    static const auto real = drawrec::next<drawrec::ProcFn (*)(const char*)>("eglGetProcAddress");
    return drawrec::wrap(name, real(name));
}
