#include "platform/Platform.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

namespace platform {

#if defined(_WIN32)

void* currentContextKey()
{
    return reinterpret_cast<void*>(wglGetCurrentContext());
}

int64_t wallClockNanoseconds()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>(t.QuadPart) * 100;
}

int64_t monotonicNanoseconds()
{
    LARGE_INTEGER freq, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e9 / static_cast<double>(freq.QuadPart));
}

#else

namespace {

using GetContextFn = void* (*)();

// The host may drive us through EGL or GLX; whichever library it loaded
// answers. Looked up at run time so the plug-in links neither.
struct ContextQueries {
    GetContextFn egl = nullptr;
    GetContextFn glx = nullptr;
    ContextQueries()
    {
        egl = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "eglGetCurrentContext"));
        if (!egl) {
            if (void* lib = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD))
                egl = reinterpret_cast<GetContextFn>(dlsym(lib, "eglGetCurrentContext"));
        }
        glx = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
        if (!glx) {
            if (void* lib = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD))
                glx = reinterpret_cast<GetContextFn>(dlsym(lib, "glXGetCurrentContext"));
        }
    }
};

}  // namespace

void* currentContextKey()
{
    static const ContextQueries queries;
    if (queries.egl) {
        if (void* c = queries.egl())
            return c;
    }
    return queries.glx ? queries.glx() : nullptr;
}

int64_t wallClockNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t monotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

#endif

bool hasEnvironmentVariable(const char* name)
{
    return std::getenv(name) != nullptr;
}

void debugOutput(const std::string& text)
{
#if defined(_WIN32)
    OutputDebugStringA(text.c_str());
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool initialiseGLLoader()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        // Debian's GLEW is built for GLX and reports a missing GLX display on
        // EGL-only contexts after it has resolved every core entry point, so
        // that answer is accepted when the functions we call are present.
        bool resolved = err == GLEW_OK;
#if !defined(_WIN32)
        resolved = resolved || err == 4 /* GLEW_ERROR_NO_GLX_DISPLAY */;
#endif
        // glewInit's own probing may leave GL errors behind; do not hand them to the host.
        for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
        }
        ok = resolved && glCreateShader && glShaderSource && glCompileShader && glGetShaderiv &&
             glGetShaderInfoLog && glCreateProgram && glAttachShader && glLinkProgram && glGetProgramiv &&
             glGetProgramInfoLog && glUseProgram && glDeleteShader && glDeleteProgram && glGetUniformLocation &&
             glUniform1f && glUniform2f && glUniform4f && glUniform1i && glGenFramebuffers &&
             glBindFramebuffer && glFramebufferTexture2D && glCheckFramebufferStatus && glDeleteFramebuffers &&
             glDeleteRenderbuffers && glGenVertexArrays && glBindVertexArray && glDeleteVertexArrays &&
             glGenBuffers && glBindBuffer && glBufferData && glDeleteBuffers && glVertexAttribPointer &&
             glEnableVertexAttribArray && glActiveTexture && glClearBufferfv && glGenQueries &&
             glQueryCounter && glGetQueryObjectui64v && glDeleteQueries;
    });
    return ok;
}

}  // namespace platform
