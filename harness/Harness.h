// A minimal headless FFGL host: a real GL 4.1 core context without a display
// (on Windows, WGL on a hidden window), a plug-in loaded with dlopen
// (LoadLibrary) and driven only through plugMain, input
// textures made from pixel arrays, a host framebuffer and readback. Tests,
// benchmarks and tools use this; it is the only code that knows how to be a
// host.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "kit/FFGL.h"

namespace harness {

// An EGL surfaceless OpenGL 4.1 core context (Mesa llvmpipe on these machines);
// on Windows a WGL 4.1 core context made current on one hidden window.
// Several contexts may exist on one thread; makeCurrent switches between them.
class GLContext {
public:
    // Creates a context and makes it current. Returns null and fills *error on failure.
    // The first context also resolves the GL entry points (GLEW) for the process.
    static std::unique_ptr<GLContext> create(std::string* error = nullptr);
    ~GLContext();  // releases it first when it is current (then none is)
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool makeCurrent();
    static void releaseCurrent();  // leaves no context current on this thread
    // The EGLContext (HGLRC), as eglGetCurrentContext (wglGetCurrentContext) reports it.
    void* handle() const { return context_; }

private:
    GLContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

// Everything of the GL context state a host expects to get back unchanged.
struct GLState {
    int program = 0, activeTexture = 0, vertexArray = 0;
    int arrayBuffer = 0, elementBuffer = 0, uniformBuffer = 0, pixelPack = 0, pixelUnpack = 0;
    int drawFramebuffer = 0, readFramebuffer = 0, renderbuffer = 0;
    int viewport[4] = {0, 0, 0, 0};
    int scissorBox[4] = {0, 0, 0, 0};
    int textures2D[16] = {};  // binding of GL_TEXTURE_2D on units 0..15
    int blend = 0, depthTest = 0, scissorTest = 0, cullFace = 0, stencilTest = 0;
    int blendSrcRGB = 0, blendDstRGB = 0, blendSrcAlpha = 0, blendDstAlpha = 0, blendEquation = 0;
    int depthFunc = 0, depthMask = 0, polygonMode[2] = {0, 0};
    int colorMask[4] = {0, 0, 0, 0};
    float clearColor[4] = {0, 0, 0, 0};
    int blendEquationAlpha = 0;
    int packAlignment = 0, unpackAlignment = 0;  // a leak here corrupts the host's uploads

    // Queries the current context (one must be current). Leaves every piece of
    // state as it found it, the active texture unit included.
    static GLState capture();
    bool operator==(const GLState& other) const;
    bool operator!=(const GLState& other) const { return !(*this == other); }
    // "" when equal, else one line per differing field, "name: <this> -> <other>\n",
    // with GL enums by name (so before.diff(after) reads as what changed).
    std::string diff(const GLState& other) const;
};

// A host-side RGBA texture filled from pixels, possibly allocated larger than
// the picture (as hosts with power-of-two or pooled textures do).
class InputTexture {
public:
    InputTexture() = default;
    ~InputTexture();  // deletes the texture when its creating context is current (else leaves it to that context)
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Colour of the texels outside the picture (premultiplied, opaque magenta):
    // a plug-in that samples beyond maxUV shows it.
    static constexpr uint8_t kOutsideColour[4] = {255, 0, 255, 255};

    // rgba: width*height*4 bytes, rows bottom-up (GL order), premultiplied; null
    // gives a transparent picture. hwWidth/hwHeight 0 means "same as the picture";
    // otherwise they must be at least the picture size. The texture is GL_RGBA8,
    // linear, clamped to edge; the picture fills the lower-left corner and the
    // rest is kOutsideColour. Releases a previous texture first. Restores every
    // binding and pixel-store setting it touches. False on bad sizes or GL error.
    bool create(int width, int height, const uint8_t* rgba, int hwWidth = 0, int hwHeight = 0);
    bool update(const uint8_t* rgba);  // same size as created; false when not created
    void release();  // needs the creating context current to free the GL name
    FFGLTextureStruct* record() { return &record_; }
    uint32_t id() const { return record_.Handle; }
    bool valid() const { return record_.Handle != 0; }

private:
    FFGLTextureStruct record_{};
    void* context_ = nullptr;  // the EGL context the texture belongs to
};

// The host's output: an FBO with an RGBA8 (or RGBA32F) colour texture.
class HostFramebuffer {
public:
    HostFramebuffer() = default;
    ~HostFramebuffer();  // deletes its objects when their creating context is current
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    // Creates the FBO and its colour texture (GL_RGBA8, or GL_RGBA32F when
    // floatFormat), releasing a previous one first. Restores the bindings it
    // touches. False on bad size or an incomplete framebuffer.
    bool create(int width, int height, bool floatFormat = false);
    void release();  // needs the creating context current to free the GL names
    // The host's own state change before a plug-in call: binds the FBO for
    // drawing and reading and sets the viewport to (0,0,w,h). Not restored.
    void bind();
    // Clears the whole framebuffer (ignoring scissor and colour mask); keeps
    // bindings, clear colour, scissor and colour mask as they were.
    void clear(float r, float g, float b, float a);
    // Reads the whole framebuffer, rows bottom-up; leaves bindings as they were.
    std::vector<uint8_t> readRGBA8();
    std::vector<float> readRGBAFloat();
    uint32_t fbo() const { return fbo_; }
    uint32_t texture() const { return tex_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    uint32_t fbo_ = 0, tex_ = 0;
    int width_ = 0, height_ = 0;
    bool float_ = false;
    void* context_ = nullptr;  // the EGL context the objects belong to
};

// A loaded FFGL plug-in. All requests go through its exported plugMain.
class Plugin {
public:
    // Loads the shared object (RTLD_NOW | RTLD_LOCAL; LoadLibraryExW of a
    // UTF-8 path on Windows) and finds plugMain (and SetLogCallback when
    // exported). A bare file name means the file in the working directory,
    // not a library search. Returns null and fills *error
    // with the path and the reason on failure.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string* error = nullptr);
    ~Plugin();  // de-initialises when initialise() succeeded without a matching deinitialise(), then dlclose
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    FFMixed call(uint32_t code, FFMixed input, void* instance = nullptr) const;
    uint32_t callU(uint32_t code, uint32_t input, void* instance = nullptr) const;
    void* callP(uint32_t code, const void* input, void* instance = nullptr) const;
    bool hasSetLogCallback() const { return setLog_ != nullptr; }
    void setLogCallback(FFLogCallback cb) const;  // no-op when not exported

    // Plug-in level (no instance needed).
    bool initialise() const;    // code 34
    bool deinitialise() const;  // code 2
    const PluginInfoStruct* info() const;                   // null on failure
    const PluginExtendedInfoStruct* extendedInfo() const;   // null on failure
    uint32_t capability(uint32_t cap) const;
    std::string name() const;      // the info record's name, at most 16 characters; "" on failure
    std::string uniqueId() const;  // the info record's 4-character ID; "" on failure

    // Parameter queries, answered from the prototype when inst is null.
    int paramCount(void* inst = nullptr) const;  // -1 on failure
    std::string paramName(int index, void* inst = nullptr) const;  // "" on failure
    float paramDefault(int index, void* inst = nullptr) const;
    uint32_t paramType(int index, void* inst = nullptr) const;
    bool paramRange(int index, float* min, float* max, void* inst = nullptr) const;
    int paramEntryCount(int index, void* inst = nullptr) const;
    std::string paramEntryName(int index, int entry, void* inst = nullptr) const;
    float paramEntryValue(int index, int entry, void* inst = nullptr) const;
    std::string paramDisplayName(int index, void* inst = nullptr) const;
    int paramIndex(const std::string& name) const;  // -1 when absent

    // Instances.
    void* instantiate(int width, int height, int x = 0, int y = 0) const;  // null on FF_FAIL
    bool deinstantiate(void* inst) const;
    bool setParam(void* inst, int index, float value) const;
    float getParam(void* inst, int index) const;
    std::string paramDisplay(void* inst, int index) const;
    bool setTime(void* inst, double seconds) const;
    bool setBeat(void* inst, float bpm, float barPhase) const;
    bool resize(void* inst, int width, int height) const;
    // Processes one frame from the given inputs into whatever framebuffer is bound now.
    bool process(void* inst, const std::vector<FFGLTextureStruct*>& inputs, uint32_t hostFbo) const;

private:
    Plugin() = default;
    void* handle_ = nullptr;
    PlugMainFunc plugMain_ = nullptr;
    SetLogCallbackFunc setLog_ = nullptr;
    mutable bool initialised_ = false;
};

// Float bits helpers for FFMixed.
uint32_t floatBits(float f);
float bitsFloat(uint32_t u);

// Premultiplies straight-alpha RGBA8 pixels in place (rounded).
void premultiply(std::vector<uint8_t>& rgba);
// Converts premultiplied RGBA8 to straight alpha in place (rounded; colour 0 where alpha is 0).
void unpremultiply(std::vector<uint8_t>& rgba);
// Reverses the row order of a width x height RGBA8 picture in place (top-down <-> bottom-up).
void flipRows(std::vector<uint8_t>& rgba, int width, int height);

// GL objects alive in the current context among names 1..limit: proves that
// what a plug-in creates, it deletes.
struct GLObjectCounts {
    int textures = 0, framebuffers = 0, renderbuffers = 0, programs = 0, shaders = 0, buffers = 0,
        vertexArrays = 0, samplers = 0;
    static GLObjectCounts count(unsigned limit = 4096);
    bool operator==(const GLObjectCounts& o) const;
    bool operator!=(const GLObjectCounts& o) const { return !(*this == o); }
    std::string describe() const;
};
std::ostream& operator<<(std::ostream& os, const GLObjectCounts& counts);

// The built plug-in (defaultPluginPath), loaded once per process and kept
// loaded; null with *error filled when it cannot be loaded.
Plugin* defaultPlugin(std::string* error = nullptr);

// Path of the built plug-in: $FX_PLUGIN_PATH if set, else the build-time default.
std::string defaultPluginPath();

}  // namespace harness
