#include "harness/Harness.h"

#include <GL/glew.h>
#if defined(_WIN32)
#include <GL/wglew.h>
#include <windows.h>
#else
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <sstream>

#ifndef FX_DEFAULT_PLUGIN_PATH
#if defined(_WIN32)
#define FX_DEFAULT_PLUGIN_PATH "QuorlWater.dll"
#else
#define FX_DEFAULT_PLUGIN_PATH "QuorlWater.so"
#endif
#endif

namespace harness {

namespace {

// ---------------------------------------------------------------------------
// The operating system's side of a host: contexts (EGL here, WGL on Windows)
// and the plug-in loader (dlopen here, LoadLibrary on Windows). Everything
// after this section is plain OpenGL and plugMain.

std::mutex gDisplayMutex;
bool gGlewReady = false;

#if defined(_WIN32)

// WGL creates a context for, and makes it current on, a window's device
// context with a pixel format, even when all drawing goes to framebuffer
// objects: one hidden window serves every context of the process.
HWND gWindow = nullptr;
HDC gWindowDC = nullptr;
int gWindowUsers = 0;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
CreateContextAttribsFn gCreateContextAttribs = nullptr;

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = length ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    std::ostringstream os;
    os << (out.empty() ? "error" : out) << " (Windows error " << code << ")";
    return os.str();
}

void releaseWindowLocked() {
    if (gWindowUsers > 0 && --gWindowUsers == 0) {
        ReleaseDC(gWindow, gWindowDC);
        DestroyWindow(gWindow);
        gWindow = nullptr;
        gWindowDC = nullptr;
    }
}

void releaseWindow() {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    releaseWindowLocked();
}

// Takes a reference on the hidden window's device context, creating the
// window, its pixel format and the wglCreateContextAttribsARB entry point on
// first use.
HDC acquireWindow(std::string* error) {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gWindowUsers > 0) {
        ++gWindowUsers;
        return gWindowDC;
    }
    auto fail = [&](const char* what) -> HDC {
        if (error) *error = std::string(what) + ": " + systemMessage(GetLastError());
        if (gWindowUsers == 0 && gWindow) {
            if (gWindowDC) ReleaseDC(gWindow, gWindowDC);
            DestroyWindow(gWindow);
        }
        gWindow = nullptr;
        gWindowDC = nullptr;
        return nullptr;
    };
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const wchar_t* const className = L"QuorlHarnessWindow";
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = module;
    windowClass.lpszClassName = className;
    if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("RegisterClassW failed");
    // Never shown.
    gWindow = CreateWindowExW(0, className, L"Quorl harness", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                              module, nullptr);
    if (!gWindow) return fail("CreateWindowExW failed (is there a display?)");
    gWindowDC = GetDC(gWindow);
    if (!gWindowDC) return fail("GetDC failed");
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = ChoosePixelFormat(gWindowDC, &format);
    if (index == 0 || !SetPixelFormat(gWindowDC, index, &format)) return fail("no OpenGL pixel format");
    if (!gCreateContextAttribs) {
        // An extension function: only a context current on this device
        // context can look it up, so a legacy one is made for the purpose.
        HGLRC legacy = wglCreateContext(gWindowDC);
        if (!legacy) return fail("wglCreateContext failed");
        const HDC previousDC = wglGetCurrentDC();
        const HGLRC previous = wglGetCurrentContext();
        if (wglMakeCurrent(gWindowDC, legacy))
            gCreateContextAttribs =
                reinterpret_cast<CreateContextAttribsFn>(reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
        wglMakeCurrent(previousDC, previous);
        wglDeleteContext(legacy);
        if (!gCreateContextAttribs) {
            SetLastError(0);
            return fail("the driver has no wglCreateContextAttribsARB");
        }
    }
    gWindowUsers = 1;
    return gWindowDC;
}

void* currentContextHandle() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
    return out;
}

// Paths are UTF-8. A relative path, a bare file name included, means that
// file from the working directory, never a search of the system's folders.
void* openLibrary(const std::string& path, std::string* why) {
    const std::wstring wide = widen(path);
    std::wstring full(32768, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0 || length >= full.size()) {
        *why = systemMessage(GetLastError());
        return nullptr;
    }
    full.resize(length);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) *why = systemMessage(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

EGLDisplay gDisplay = EGL_NO_DISPLAY;
int gDisplayUsers = 0;  // eglTerminate would kill every context on the display

// Takes a reference on the surfaceless display, initialising it on first use.
EGLDisplay acquireDisplay(std::string* error) {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gDisplayUsers > 0) {
        ++gDisplayUsers;
        return gDisplay;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        if (error) *error = "EGL has no eglGetPlatformDisplayEXT (EGL_EXT_platform_base missing)";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        if (error) *error = "no EGL surfaceless display (EGL_MESA_platform_surfaceless missing?)";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        std::ostringstream os;
        os << "eglInitialize failed on the surfaceless display (EGL error 0x" << std::hex << eglGetError() << ")";
        if (error) *error = os.str();
        return EGL_NO_DISPLAY;
    }
    gDisplay = display;
    gDisplayUsers = 1;
    return display;
}

void releaseDisplay() {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gDisplayUsers > 0 && --gDisplayUsers == 0) {
        eglTerminate(gDisplay);
        gDisplay = EGL_NO_DISPLAY;
    }
}

void* currentContextHandle() { return eglGetCurrentContext(); }

// dlopen searches the library path for a bare name; a user naming a file means that file.
void* openLibrary(const std::string& path, std::string* why) {
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        *why = error ? error : "unknown dlopen error";
    }
    return handle;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

#endif

// GLEW resolves entry points once per process; Debian's GLX-built GLEW reports
// GLEW_ERROR_NO_GLX_DISPLAY without a display server although the core entry
// points are resolved by then, so success is judged by the pointers we use.
bool ensureGlew(std::string* error) {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gGlewReady) return true;
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY) {
        if (error) *error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
        return false;
    }
    const void* needed[] = {
        reinterpret_cast<const void*>(glGenFramebuffers),  reinterpret_cast<const void*>(glBindFramebuffer),
        reinterpret_cast<const void*>(glCheckFramebufferStatus), reinterpret_cast<const void*>(glFramebufferTexture2D),
        reinterpret_cast<const void*>(glDeleteFramebuffers), reinterpret_cast<const void*>(glActiveTexture),
        reinterpret_cast<const void*>(glBlendFuncSeparate), reinterpret_cast<const void*>(glBlendEquationSeparate),
        reinterpret_cast<const void*>(glGenVertexArrays),  reinterpret_cast<const void*>(glUseProgram),
        reinterpret_cast<const void*>(glGetStringi),
    };
    for (const void* p : needed) {
        if (!p) {
            if (error) *error = "glewInit left OpenGL 4.1 core entry points unresolved";
            return false;
        }
    }
    // glewInit may leave a GL_INVALID_ENUM from its extension-string probe on
    // a core context; tests read glGetError, so start them clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    gGlewReady = true;
    return true;
}

bool haveCurrentContext(void* owner) {
    void* current = currentContextHandle();
    return current != nullptr && current == owner;
}

// ---------------------------------------------------------------------------
// Scoped state, so every helper leaves the host's context as it found it.

class TextureBinding2D {
public:
    explicit TextureBinding2D(GLuint tex) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
        glBindTexture(GL_TEXTURE_2D, tex);
    }
    ~TextureBinding2D() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }
    TextureBinding2D(const TextureBinding2D&) = delete;
    TextureBinding2D& operator=(const TextureBinding2D&) = delete;

private:
    GLint previous_ = 0;
};

class FramebufferBinding {
public:
    // Binds fbo on the given target(s): GL_FRAMEBUFFER means both.
    FramebufferBinding(GLenum target, GLuint fbo) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glBindFramebuffer(target, fbo);
    }
    ~FramebufferBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    }
    FramebufferBinding(const FramebufferBinding&) = delete;
    FramebufferBinding& operator=(const FramebufferBinding&) = delete;

private:
    GLint draw_ = 0, read_ = 0;
};

// Client-memory transfers: no pixel buffer bound, tight rows, no skips.
class PixelTransferScope {
public:
    explicit PixelTransferScope(bool unpack) : unpack_(unpack) {
        const GLenum buffer = unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER;
        glGetIntegerv(unpack ? GL_PIXEL_UNPACK_BUFFER_BINDING : GL_PIXEL_PACK_BUFFER_BINDING, &buffer_);
        for (int i = 0; i < 4; ++i) glGetIntegerv(names()[i], &store_[i]);
        glBindBuffer(buffer, 0);
        glPixelStorei(names()[0], 1);
        for (int i = 1; i < 4; ++i) glPixelStorei(names()[i], 0);
    }
    ~PixelTransferScope() {
        for (int i = 0; i < 4; ++i) glPixelStorei(names()[i], store_[i]);
        glBindBuffer(unpack_ ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(buffer_));
    }
    PixelTransferScope(const PixelTransferScope&) = delete;
    PixelTransferScope& operator=(const PixelTransferScope&) = delete;

private:
    const GLenum* names() const {
        static const GLenum unpackNames[4] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                              GL_UNPACK_SKIP_PIXELS};
        static const GLenum packNames[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                            GL_PACK_SKIP_PIXELS};
        return unpack_ ? unpackNames : packNames;
    }
    bool unpack_;
    GLint buffer_ = 0;
    GLint store_[4] = {};
};

void drainGlErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// ---------------------------------------------------------------------------
// GLState field table: one place lists every field, so == and diff agree.

enum class FieldKind { Int, Enum, Bool, Float };

struct FieldRef {
    const char* name;
    FieldKind kind;
    int count;
    const int* ints;
    const float* floats;
};

template <typename F>
void forEachField(const GLState& s, F&& f) {
    auto i = [&](const char* name, const int* p, int n, FieldKind k) { f(FieldRef{name, k, n, p, nullptr}); };
    i("program", &s.program, 1, FieldKind::Int);
    i("activeTexture", &s.activeTexture, 1, FieldKind::Enum);
    i("vertexArray", &s.vertexArray, 1, FieldKind::Int);
    i("arrayBuffer", &s.arrayBuffer, 1, FieldKind::Int);
    i("elementBuffer", &s.elementBuffer, 1, FieldKind::Int);
    i("uniformBuffer", &s.uniformBuffer, 1, FieldKind::Int);
    i("pixelPack", &s.pixelPack, 1, FieldKind::Int);
    i("pixelUnpack", &s.pixelUnpack, 1, FieldKind::Int);
    i("drawFramebuffer", &s.drawFramebuffer, 1, FieldKind::Int);
    i("readFramebuffer", &s.readFramebuffer, 1, FieldKind::Int);
    i("renderbuffer", &s.renderbuffer, 1, FieldKind::Int);
    i("viewport", s.viewport, 4, FieldKind::Int);
    i("scissorBox", s.scissorBox, 4, FieldKind::Int);
    static const char* const unitNames[16] = {
        "texture2D[0]",  "texture2D[1]",  "texture2D[2]",  "texture2D[3]",  "texture2D[4]",  "texture2D[5]",
        "texture2D[6]",  "texture2D[7]",  "texture2D[8]",  "texture2D[9]",  "texture2D[10]", "texture2D[11]",
        "texture2D[12]", "texture2D[13]", "texture2D[14]", "texture2D[15]"};
    for (int u = 0; u < 16; ++u) i(unitNames[u], &s.textures2D[u], 1, FieldKind::Int);
    i("blend", &s.blend, 1, FieldKind::Bool);
    i("depthTest", &s.depthTest, 1, FieldKind::Bool);
    i("scissorTest", &s.scissorTest, 1, FieldKind::Bool);
    i("cullFace", &s.cullFace, 1, FieldKind::Bool);
    i("stencilTest", &s.stencilTest, 1, FieldKind::Bool);
    i("blendSrcRGB", &s.blendSrcRGB, 1, FieldKind::Enum);
    i("blendDstRGB", &s.blendDstRGB, 1, FieldKind::Enum);
    i("blendSrcAlpha", &s.blendSrcAlpha, 1, FieldKind::Enum);
    i("blendDstAlpha", &s.blendDstAlpha, 1, FieldKind::Enum);
    i("blendEquation", &s.blendEquation, 1, FieldKind::Enum);
    i("blendEquationAlpha", &s.blendEquationAlpha, 1, FieldKind::Enum);
    i("depthFunc", &s.depthFunc, 1, FieldKind::Enum);
    i("depthMask", &s.depthMask, 1, FieldKind::Bool);
    i("polygonMode", s.polygonMode, 2, FieldKind::Enum);
    i("colorMask", s.colorMask, 4, FieldKind::Bool);
    i("packAlignment", &s.packAlignment, 1, FieldKind::Int);
    i("unpackAlignment", &s.unpackAlignment, 1, FieldKind::Int);
    f(FieldRef{"clearColor", FieldKind::Float, 4, nullptr, s.clearColor});
}

std::string enumName(int v) {
    switch (v) {
        case GL_ZERO: return "GL_ZERO";
        case GL_ONE: return "GL_ONE";
        case GL_SRC_COLOR: return "GL_SRC_COLOR";
        case GL_ONE_MINUS_SRC_COLOR: return "GL_ONE_MINUS_SRC_COLOR";
        case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
        case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
        case GL_DST_ALPHA: return "GL_DST_ALPHA";
        case GL_ONE_MINUS_DST_ALPHA: return "GL_ONE_MINUS_DST_ALPHA";
        case GL_DST_COLOR: return "GL_DST_COLOR";
        case GL_ONE_MINUS_DST_COLOR: return "GL_ONE_MINUS_DST_COLOR";
        case GL_CONSTANT_COLOR: return "GL_CONSTANT_COLOR";
        case GL_CONSTANT_ALPHA: return "GL_CONSTANT_ALPHA";
        case GL_FUNC_ADD: return "GL_FUNC_ADD";
        case GL_FUNC_SUBTRACT: return "GL_FUNC_SUBTRACT";
        case GL_FUNC_REVERSE_SUBTRACT: return "GL_FUNC_REVERSE_SUBTRACT";
        case GL_MIN: return "GL_MIN";
        case GL_MAX: return "GL_MAX";
        case GL_NEVER: return "GL_NEVER";
        case GL_LESS: return "GL_LESS";
        case GL_EQUAL: return "GL_EQUAL";
        case GL_LEQUAL: return "GL_LEQUAL";
        case GL_GREATER: return "GL_GREATER";
        case GL_NOTEQUAL: return "GL_NOTEQUAL";
        case GL_GEQUAL: return "GL_GEQUAL";
        case GL_ALWAYS: return "GL_ALWAYS";
        case GL_FILL: return "GL_FILL";
        case GL_LINE: return "GL_LINE";
        case GL_POINT: return "GL_POINT";
        default: break;
    }
    if (v >= GL_TEXTURE0 && v < GL_TEXTURE0 + 32) return "GL_TEXTURE" + std::to_string(v - GL_TEXTURE0);
    std::ostringstream os;
    os << "0x" << std::hex << v;
    return os.str();
}

std::string formatField(const FieldRef& r) {
    std::ostringstream os;
    if (r.count > 1) os << "(";
    for (int k = 0; k < r.count; ++k) {
        if (k) os << ", ";
        switch (r.kind) {
            case FieldKind::Int: os << r.ints[k]; break;
            case FieldKind::Enum: os << enumName(r.ints[k]); break;
            case FieldKind::Bool: os << (r.ints[k] ? "on" : "off"); break;
            case FieldKind::Float: os << r.floats[k]; break;
        }
    }
    if (r.count > 1) os << ")";
    return os.str();
}

bool fieldEqual(const FieldRef& a, const FieldRef& b) {
    if (a.kind == FieldKind::Float) return std::equal(a.floats, a.floats + a.count, b.floats);
    return std::equal(a.ints, a.ints + a.count, b.ints);
}

bool isFailPointer(const void* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    return v == 0 || v == FF_FAIL || v == UINTPTR_MAX;
}

}  // namespace

// ---------------------------------------------------------------------------
// GLContext

#if defined(_WIN32)

std::unique_ptr<GLContext> GLContext::create(std::string* error) {
    HDC dc = acquireWindow(error);
    if (!dc) return nullptr;
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                              WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                              WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                              0};
    HGLRC context = gCreateContextAttribs(dc, nullptr, attributes);
    if (!context) {
        if (error) *error = "wglCreateContextAttribsARB (OpenGL 4.1 core) failed: " + systemMessage(GetLastError());
        releaseWindow();
        return nullptr;
    }
    std::unique_ptr<GLContext> result(new GLContext());
    result->display_ = dc;
    result->context_ = context;
    if (!result->makeCurrent()) {
        if (error) *error = "wglMakeCurrent failed for a new context: " + systemMessage(GetLastError());
        return nullptr;
    }
    if (!ensureGlew(error)) return nullptr;
    return result;
}

GLContext::~GLContext() {
    if (!context_) return;
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) releaseCurrent();
    wglDeleteContext(static_cast<HGLRC>(context_));
    releaseWindow();
}

bool GLContext::makeCurrent() {
    return wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) == TRUE;
}

void GLContext::releaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

#else

std::unique_ptr<GLContext> GLContext::create(std::string* error) {
    EGLDisplay display = acquireDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error) *error = "eglBindAPI(EGL_OPENGL_API) failed";
        releaseDisplay();
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                 EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        std::ostringstream os;
        os << "eglCreateContext (OpenGL 4.1 core, no config) failed (EGL error 0x" << std::hex << eglGetError()
           << ")";
        if (error) *error = os.str();
        releaseDisplay();
        return nullptr;
    }
    std::unique_ptr<GLContext> result(new GLContext());
    result->display_ = display;
    result->context_ = context;
    if (!result->makeCurrent()) {
        if (error) *error = "eglMakeCurrent failed for a new surfaceless context";
        return nullptr;
    }
    if (!ensureGlew(error)) return nullptr;
    return result;
}

GLContext::~GLContext() {
    if (!context_) return;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) releaseCurrent();
    eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
    releaseDisplay();
}

bool GLContext::makeCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::releaseCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

#endif

// ---------------------------------------------------------------------------
// GLState

GLState GLState::capture() {
    GLState s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &s.uniformBuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pixelPack);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.pixelUnpack);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &s.renderbuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
    for (int u = 0; u < 16; ++u) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures2D[u]);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRGB);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    GLboolean flag = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &flag);
    s.depthMask = flag ? 1 : 0;
    // Core profiles report front and back together.
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int k = 0; k < 4; ++k) s.colorMask[k] = mask[k] ? 1 : 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
    glGetIntegerv(GL_PACK_ALIGNMENT, &s.packAlignment);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
    return s;
}

bool GLState::operator==(const GLState& other) const {
    std::vector<FieldRef> mine, theirs;
    forEachField(*this, [&](const FieldRef& r) { mine.push_back(r); });
    forEachField(other, [&](const FieldRef& r) { theirs.push_back(r); });
    for (size_t k = 0; k < mine.size(); ++k)
        if (!fieldEqual(mine[k], theirs[k])) return false;
    return true;
}

std::string GLState::diff(const GLState& other) const {
    std::vector<FieldRef> mine, theirs;
    forEachField(*this, [&](const FieldRef& r) { mine.push_back(r); });
    forEachField(other, [&](const FieldRef& r) { theirs.push_back(r); });
    std::string out;
    for (size_t k = 0; k < mine.size(); ++k) {
        if (fieldEqual(mine[k], theirs[k])) continue;
        out += mine[k].name;
        out += ": " + formatField(mine[k]) + " -> " + formatField(theirs[k]) + "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// InputTexture

InputTexture::~InputTexture() { release(); }

void InputTexture::release() {
    if (record_.Handle != 0 && haveCurrentContext(context_)) {
        GLuint tex = record_.Handle;
        glDeleteTextures(1, &tex);
    }
    record_ = FFGLTextureStruct{};
    context_ = nullptr;
}

bool InputTexture::create(int width, int height, const uint8_t* rgba, int hwWidth, int hwHeight) {
    release();
    if (hwWidth == 0) hwWidth = width;
    if (hwHeight == 0) hwHeight = height;
    if (width <= 0 || height <= 0 || hwWidth < width || hwHeight < height) return false;
    if (!currentContextHandle()) return false;

    // One upload of the whole allocation: picture in the lower-left corner,
    // the marker colour everywhere else.
    std::vector<uint8_t> pixels(static_cast<size_t>(hwWidth) * hwHeight * 4);
    for (size_t p = 0; p < pixels.size(); p += 4) std::memcpy(&pixels[p], kOutsideColour, 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &pixels[static_cast<size_t>(y) * hwWidth * 4];
        if (rgba)
            std::memcpy(row, rgba + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
        else
            std::memset(row, 0, static_cast<size_t>(width) * 4);
    }

    drainGlErrors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    {
        TextureBinding2D binding(tex);
        PixelTransferScope unpack(true);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwWidth, hwHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return false;
    }
    record_.Width = static_cast<uint32_t>(width);
    record_.Height = static_cast<uint32_t>(height);
    record_.HardwareWidth = static_cast<uint32_t>(hwWidth);
    record_.HardwareHeight = static_cast<uint32_t>(hwHeight);
    record_.Handle = tex;
    context_ = currentContextHandle();
    return true;
}

bool InputTexture::update(const uint8_t* rgba) {
    if (record_.Handle == 0 || !rgba || !haveCurrentContext(context_)) return false;
    drainGlErrors();
    {
        TextureBinding2D binding(record_.Handle);
        PixelTransferScope unpack(true);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record_.Width),
                        static_cast<GLsizei>(record_.Height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    return glGetError() == GL_NO_ERROR;
}

// ---------------------------------------------------------------------------
// HostFramebuffer

HostFramebuffer::~HostFramebuffer() { release(); }

void HostFramebuffer::release() {
    if (haveCurrentContext(context_)) {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (tex_) glDeleteTextures(1, &tex_);
    }
    fbo_ = tex_ = 0;
    width_ = height_ = 0;
    context_ = nullptr;
}

bool HostFramebuffer::create(int width, int height, bool floatFormat) {
    release();
    if (width <= 0 || height <= 0 || !currentContextHandle()) return false;
    drainGlErrors();
    context_ = currentContextHandle();
    glGenTextures(1, &tex_);
    {
        TextureBinding2D binding(tex_);
        PixelTransferScope unpack(true);
        glTexImage2D(GL_TEXTURE_2D, 0, floatFormat ? GL_RGBA32F : GL_RGBA8, width, height, 0, GL_RGBA,
                     floatFormat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenFramebuffers(1, &fbo_);
    bool complete = false;
    {
        FramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
        // Draw and read buffers are per-framebuffer state, so setting them here
        // never touches the host's.
        const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &drawBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete || glGetError() != GL_NO_ERROR) {
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    float_ = floatFormat;
    return true;
}

void HostFramebuffer::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

void HostFramebuffer::clear(float r, float g, float b, float a) {
    if (!fbo_) return;
    GLfloat previousColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousColour);
    GLboolean previousMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, previousMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    {
        FramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glColorMask(previousMask[0], previousMask[1], previousMask[2], previousMask[3]);
    glClearColor(previousColour[0], previousColour[1], previousColour[2], previousColour[3]);
}

namespace {

// Reads a whole framebuffer as RGBA of the given component type; restores the
// read binding and the pack state.
template <typename T>
std::vector<T> readFramebuffer(uint32_t fbo, int width, int height, GLenum type) {
    std::vector<T> pixels;
    if (!fbo) return pixels;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    FramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo);
    PixelTransferScope pack(false);
    glReadPixels(0, 0, width, height, GL_RGBA, type, pixels.data());
    return pixels;
}

}  // namespace

std::vector<uint8_t> HostFramebuffer::readRGBA8() {
    return readFramebuffer<uint8_t>(fbo_, width_, height_, GL_UNSIGNED_BYTE);
}

std::vector<float> HostFramebuffer::readRGBAFloat() {
    return readFramebuffer<float>(fbo_, width_, height_, GL_FLOAT);
}

// ---------------------------------------------------------------------------
// Plugin

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "cannot load plug-in: empty path";
        return nullptr;
    }
    std::string why;
    void* handle = openLibrary(path, &why);
    if (!handle) {
        if (error) *error = "cannot load plug-in '" + path + "': " + why;
        return nullptr;
    }
    auto plugMain = reinterpret_cast<PlugMainFunc>(findSymbol(handle, "plugMain"));
    if (!plugMain) {
        if (error) *error = "'" + path + "' is not an FFGL plug-in: it exports no plugMain";
        closeLibrary(handle);
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->handle_ = handle;
    plugin->plugMain_ = plugMain;
    plugin->setLog_ = reinterpret_cast<SetLogCallbackFunc>(findSymbol(handle, "SetLogCallback"));
    return plugin;
}

Plugin::~Plugin() {
    if (initialised_) deinitialise();
    if (handle_) closeLibrary(handle_);
}

FFMixed Plugin::call(uint32_t code, FFMixed input, void* instance) const { return plugMain_(code, input, instance); }

uint32_t Plugin::callU(uint32_t code, uint32_t input, void* instance) const {
    return call(code, ffUInt(input), instance).UIntValue;
}

void* Plugin::callP(uint32_t code, const void* input, void* instance) const {
    return call(code, ffPointer(input), instance).PointerValue;
}

void Plugin::setLogCallback(FFLogCallback cb) const {
    if (setLog_) setLog_(cb);
}

bool Plugin::initialise() const {
    const bool ok = callU(FF_INITIALISE_V2, 0) == FF_SUCCESS;
    if (ok) initialised_ = true;
    return ok;
}

bool Plugin::deinitialise() const {
    initialised_ = false;
    return callU(FF_DEINITIALISE, 0) == FF_SUCCESS;
}

const PluginInfoStruct* Plugin::info() const {
    void* p = callP(FF_GET_INFO, nullptr);
    return isFailPointer(p) ? nullptr : static_cast<const PluginInfoStruct*>(p);
}

const PluginExtendedInfoStruct* Plugin::extendedInfo() const {
    void* p = callP(FF_GET_EXTENDED_INFO, nullptr);
    return isFailPointer(p) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(p);
}

std::string Plugin::name() const {
    const PluginInfoStruct* i = info();
    if (!i) return "";
    return std::string(i->PluginName, strnlen(i->PluginName, sizeof(i->PluginName)));
}

std::string Plugin::uniqueId() const {
    const PluginInfoStruct* i = info();
    if (!i) return "";
    return std::string(i->PluginUniqueID, sizeof(i->PluginUniqueID));
}

uint32_t Plugin::capability(uint32_t cap) const { return callU(FF_GET_PLUGIN_CAPS, cap); }

int Plugin::paramCount(void* inst) const { return static_cast<int>(callU(FF_GET_NUM_PARAMETERS, 0, inst)); }

std::string Plugin::paramName(int index, void* inst) const {
    FFMixed r = call(FF_GET_PARAMETER_NAME, ffUInt(static_cast<uint32_t>(index)), inst);
    return isFailPointer(r.PointerValue) ? std::string() : std::string(static_cast<const char*>(r.PointerValue));
}

float Plugin::paramDefault(int index, void* inst) const {
    return bitsFloat(callU(FF_GET_PARAMETER_DEFAULT, static_cast<uint32_t>(index), inst));
}

uint32_t Plugin::paramType(int index, void* inst) const {
    return callU(FF_GET_PARAMETER_TYPE, static_cast<uint32_t>(index), inst);
}

bool Plugin::paramRange(int index, float* min, float* max, void* inst) const {
    GetRangeStruct query{static_cast<uint32_t>(index), {0.0f, 0.0f}};
    if (call(FF_GET_RANGE, ffPointer(&query), inst).UIntValue != FF_SUCCESS) return false;
    if (min) *min = query.range.min;
    if (max) *max = query.range.max;
    return true;
}

int Plugin::paramEntryCount(int index, void* inst) const {
    return static_cast<int>(callU(FF_GET_NUM_PARAMETER_ELEMENTS, static_cast<uint32_t>(index), inst));
}

std::string Plugin::paramEntryName(int index, int entry, void* inst) const {
    GetListElementStruct query{static_cast<uint32_t>(index), static_cast<uint32_t>(entry)};
    void* p = callP(FF_GET_PARAMETER_ELEMENT_NAME, &query, inst);
    return isFailPointer(p) ? std::string() : std::string(static_cast<const char*>(p));
}

float Plugin::paramEntryValue(int index, int entry, void* inst) const {
    GetListElementStruct query{static_cast<uint32_t>(index), static_cast<uint32_t>(entry)};
    return bitsFloat(call(FF_GET_PARAMETER_ELEMENT_VALUE, ffPointer(&query), inst).UIntValue);
}

std::string Plugin::paramDisplayName(int index, void* inst) const {
    // The plug-in copies the text without a terminating NUL, so the buffer
    // starts zeroed and keeps one byte in reserve.
    char buffer[256] = {};
    GetParamGroupStruct query{static_cast<uint32_t>(index), {buffer, sizeof(buffer) - 1}};
    if (call(FF_GET_PARAM_DISPLAY_NAME, ffPointer(&query), inst).UIntValue != FF_SUCCESS) return "";
    return std::string(buffer);
}

int Plugin::paramIndex(const std::string& name) const {
    const int count = paramCount();
    for (int k = 0; k < count; ++k)
        if (paramName(k) == name) return k;
    return -1;
}

void* Plugin::instantiate(int width, int height, int x, int y) const {
    FFGLViewportStruct viewport{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                                static_cast<uint32_t>(height)};
    void* p = callP(FF_INSTANTIATE_GL, &viewport);
    return isFailPointer(p) ? nullptr : p;
}

bool Plugin::deinstantiate(void* inst) const { return callU(FF_DEINSTANTIATE_GL, 0, inst) == FF_SUCCESS; }

bool Plugin::setParam(void* inst, int index, float value) const {
    SetParameterStruct request{static_cast<uint32_t>(index), ffUInt(floatBits(value))};
    return call(FF_SET_PARAMETER, ffPointer(&request), inst).UIntValue == FF_SUCCESS;
}

float Plugin::getParam(void* inst, int index) const {
    return bitsFloat(callU(FF_GET_PARAMETER, static_cast<uint32_t>(index), inst));
}

std::string Plugin::paramDisplay(void* inst, int index) const {
    FFMixed r = call(FF_GET_PARAMETER_DISPLAY, ffUInt(static_cast<uint32_t>(index)), inst);
    return isFailPointer(r.PointerValue) ? std::string() : std::string(static_cast<const char*>(r.PointerValue));
}

bool Plugin::setTime(void* inst, double seconds) const {
    return call(FF_SET_TIME, ffPointer(&seconds), inst).UIntValue == FF_SUCCESS;
}

bool Plugin::setBeat(void* inst, float bpm, float barPhase) const {
    SetBeatinfoStruct beat{bpm, barPhase};
    return call(FF_SET_BEAT_INFO, ffPointer(&beat), inst).UIntValue == FF_SUCCESS;
}

bool Plugin::resize(void* inst, int width, int height) const {
    FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    return call(FF_RESIZE, ffPointer(&viewport), inst).UIntValue == FF_SUCCESS;
}

bool Plugin::process(void* inst, const std::vector<FFGLTextureStruct*>& inputs, uint32_t hostFbo) const {
    std::vector<FFGLTextureStruct*> list(inputs);  // the record's array is non-const
    ProcessOpenGLStruct request{static_cast<uint32_t>(list.size()), list.empty() ? nullptr : list.data(), hostFbo};
    return call(FF_PROCESS_OPENGL, ffPointer(&request), inst).UIntValue == FF_SUCCESS;
}

// ---------------------------------------------------------------------------
// Pixel helpers

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void premultiply(std::vector<uint8_t>& rgba) {
    for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
        const unsigned a = rgba[p + 3];
        for (int c = 0; c < 3; ++c) rgba[p + c] = static_cast<uint8_t>((rgba[p + c] * a + 127) / 255);
    }
}

void unpremultiply(std::vector<uint8_t>& rgba) {
    for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
        const unsigned a = rgba[p + 3];
        for (int c = 0; c < 3; ++c) {
            if (a == 0) {
                rgba[p + c] = 0;
            } else {
                const unsigned v = (rgba[p + c] * 255u + a / 2) / a;
                rgba[p + c] = static_cast<uint8_t>(std::min(v, 255u));
            }
        }
    }
}

void flipRows(std::vector<uint8_t>& rgba, int width, int height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    if (rgba.size() < stride * height) return;
    std::vector<uint8_t> row(stride);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = &rgba[top * stride];
        uint8_t* b = &rgba[bottom * stride];
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

std::string defaultPluginPath() {
    const char* fromEnv = std::getenv("FX_PLUGIN_PATH");
    if (fromEnv && *fromEnv) return fromEnv;
    return FX_DEFAULT_PLUGIN_PATH;
}

}  // namespace harness

namespace harness {

GLObjectCounts GLObjectCounts::count(unsigned limit) {
    GLObjectCounts c;
    for (GLuint name = 1; name <= limit; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.samplers += glIsSampler(name) ? 1 : 0;
    }
    return c;
}

bool GLObjectCounts::operator==(const GLObjectCounts& o) const {
    return textures == o.textures && framebuffers == o.framebuffers && renderbuffers == o.renderbuffers &&
           programs == o.programs && shaders == o.shaders && buffers == o.buffers &&
           vertexArrays == o.vertexArrays && samplers == o.samplers;
}

std::string GLObjectCounts::describe() const {
    std::ostringstream os;
    os << textures << " textures, " << framebuffers << " framebuffers, " << renderbuffers << " renderbuffers, "
       << programs << " programs, " << shaders << " shaders, " << buffers << " buffers, " << vertexArrays
       << " vertex arrays, " << samplers << " samplers";
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const GLObjectCounts& counts) { return os << counts.describe(); }

Plugin* defaultPlugin(std::string* error) {
    static std::string loadError;
    static const std::unique_ptr<Plugin> plugin = Plugin::load(defaultPluginPath(), &loadError);
    if (!plugin && error) *error = loadError;
    return plugin.get();
}

}  // namespace harness
