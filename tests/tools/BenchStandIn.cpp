// A stand-in FFGL effect for quorl-bench's end-to-end test: every figure the
// bench reports about it is known in advance.
//
// Parameters: 0 "Material" (option "None", "Auto"), 1 "Render_Scale" (option
// "Auto", "Full", "75%", "50%"); both default to their first entry.
// - Instantiate allocates the instance, compiles one fragment shader (entry
//   points from eglGetProcAddress) and creates one GL_RGBA8 texture of the
//   viewport's size: that texture is all the GPU memory an instance holds.
// - Process draws nothing. With "Material" at "Auto" it allocates once per
//   frame (a steady-frame fault the bench must count); with "None" it
//   allocates nothing.
// - When FX_PASS_TIMES is set at load, every 30th frame of the process
//   prints kReport on standard error, as the real plug-in's pass timer does.
// - When FX_PASS_TIMES is set at load, each frame also clears its own
//   texture twice inside the "fields" stage's elapsed-time query and the
//   host's framebuffer once inside the "main" stage's (query names made as
//   the real pass report makes them, one call for the eight stages): one
//   pass of two commands and one pass of one.
// - When FX_STAND_IN_CUT_IN is N, the first N - 1 frames of an instance copy
//   the input to the host's framebuffer unchanged (the input shown while
//   going live); later frames leave it as it was.
// - When FX_STAND_IN_CACHES is set, Instantiate prints on standard error the
//   caches the real plug-in would use: "stand-in made: sync S programs P
//   driver D" (FX_SYNC_COMPILE set or not, FX_CACHE_DIR and
//   MESA_SHADER_CACHE_DIR, "-" when unset), as the process was started: the
//   test environment linked into every test binary, this one too, sets
//   FX_SYNC_COMPILE and FX_CACHE_DIR when it is loaded.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "kit/FFGL.h"

namespace {

const char kReport[] =
    "passes ms: stab 0.250 fields 0.750 hist 0.000 pre 0.125 state 0.125 main 2.000 blit 0.000 debris 0.000\n";

const bool gPassTimes = std::getenv("FX_PASS_TIMES") != nullptr;  // read once, at load
long gFrames = 0;
void* volatile gSink = nullptr;

const char* const kMaterial[] = {"None", "Auto"};
const char* const kScale[] = {"Auto", "Full", "75%", "50%"};
const char* const kNames[] = {"Material", "Render_Scale"};
constexpr uint32_t kParamCount = 2;

struct Instance {
    float values[kParamCount] = {0.0f, 0.0f};
    GLuint texture = 0;
    GLuint framebuffer = 0;  // made by the first frame that needs it
    long frames = 0;
};

const long gCutIn = std::getenv("FX_STAND_IN_CUT_IN") ? std::atol(std::getenv("FX_STAND_IN_CUT_IN")) : 0;
GLuint gStageQueries[8] = {};

PluginInfoStruct gInfo = {2, 1, {'B', 'S', 'T', 'I'}, "Bench Stand-In", FF_EFFECT};

FFMixed floatResult(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return ffUInt(u);
}

uint32_t entryCount(uint32_t param)
{
    return param == 0 ? 2 : param == 1 ? 4 : 0;
}
const char* entryName(uint32_t param, uint32_t entry)
{
    if (entry >= entryCount(param))
        return nullptr;
    return param == 0 ? kMaterial[entry] : kScale[entry];
}

template <typename T>
T glProc(const char* name)
{
    return reinterpret_cast<T>(eglGetProcAddress(name));
}

// A variable as the process was started with it; "-" when it had none.
std::string startedWith(const std::string& name)
{
    std::ifstream file("/proc/self/environ", std::ios::binary);
    std::string entry;
    while (std::getline(file, entry, '\0')) {
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    }
    return "-";
}

Instance* instantiate(const FFGLViewportStruct* vp)
{
    if (!vp || vp->width == 0 || vp->height == 0)
        return nullptr;
    auto* inst = new Instance();
    if (std::getenv("FX_STAND_IN_CACHES")) {
        const std::string programs = startedWith("FX_CACHE_DIR"), driver = startedWith("MESA_SHADER_CACHE_DIR");
        std::fprintf(stderr, "stand-in made: sync %d programs %s driver %s\n", startedWith("FX_SYNC_COMPILE") != "-",
                     programs.empty() ? "\"\"" : programs.c_str(), driver.c_str());
    }
    static const char* const source = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto createShader = glProc<PFNGLCREATESHADERPROC>("glCreateShader");
    auto shaderSource = glProc<PFNGLSHADERSOURCEPROC>("glShaderSource");
    auto compileShader = glProc<PFNGLCOMPILESHADERPROC>("glCompileShader");
    auto deleteShader = glProc<PFNGLDELETESHADERPROC>("glDeleteShader");
    const GLuint shader = createShader(GL_FRAGMENT_SHADER);
    shaderSource(shader, 1, &source, nullptr);
    compileShader(shader);
    deleteShader(shader);

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &inst->texture);
    glBindTexture(GL_TEXTURE_2D, inst->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(vp->width), static_cast<GLsizei>(vp->height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return inst;
}

// Binds `texture` to the instance's framebuffer at `target`, making it first.
void attach(Instance* inst, GLenum target, GLuint texture)
{
    if (!inst->framebuffer)
        glProc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers")(1, &inst->framebuffer);
    glProc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(target, inst->framebuffer);
    glProc<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D")(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                                                    texture, 0);
}

void process(Instance* inst, const ProcessOpenGLStruct* frame)
{
    ++inst->frames;
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    auto bindFramebuffer = glProc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    if (inst->frames < gCutIn) {
        attach(inst, GL_READ_FRAMEBUFFER, input.Handle);
        bindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->HostFBO);
        const GLint w = static_cast<GLint>(input.Width), h = static_cast<GLint>(input.Height);
        glProc<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer")(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        attach(inst, GL_READ_FRAMEBUFFER, 0);
        bindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    }
    if (!gPassTimes)
        return;
    auto beginQuery = glProc<PFNGLBEGINQUERYPROC>("glBeginQuery");
    auto endQuery = glProc<PFNGLENDQUERYPROC>("glEndQuery");
    if (!gStageQueries[0])
        glProc<PFNGLGENQUERIESPROC>("glGenQueries")(8, gStageQueries);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    beginQuery(GL_TIME_ELAPSED, gStageQueries[1]);
    attach(inst, GL_FRAMEBUFFER, inst->texture);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    attach(inst, GL_FRAMEBUFFER, 0);
    endQuery(GL_TIME_ELAPSED);
    beginQuery(GL_TIME_ELAPSED, gStageQueries[5]);
    bindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    glClear(GL_COLOR_BUFFER_BIT);
    endQuery(GL_TIME_ELAPSED);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

}  // namespace

FF_EXPORT void SetLogCallback(FFLogCallback) {}

FF_EXPORT FFMixed plugMain(uint32_t code, FFMixed input, void* instance)
{
    auto* inst = static_cast<Instance*>(instance);
    const uint32_t index = input.UIntValue;
    switch (code) {
    case FF_GET_INFO:
        return ffPointer(&gInfo);
    case FF_INITIALISE_V2:
    case FF_DEINITIALISE:
        return ffUInt(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
        return ffUInt(kParamCount);
    case FF_GET_PARAMETER_NAME:
        return ffPointer(index < kParamCount ? kNames[index] : nullptr);
    case FF_GET_PARAMETER_DEFAULT:
        return index < kParamCount ? floatResult(0.0f) : ffUInt(FF_FAIL);
    case FF_GET_PARAMETER_TYPE:
        return ffUInt(index < kParamCount ? FF_TYPE_OPTION : FF_FAIL);
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        return ffUInt(entryCount(index));
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        auto* q = static_cast<GetListElementStruct*>(input.PointerValue);
        return ffPointer(entryName(q->ParameterNumber, q->ElementNumber));
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        auto* q = static_cast<GetListElementStruct*>(input.PointerValue);
        if (!entryName(q->ParameterNumber, q->ElementNumber))
            return ffUInt(FF_FAIL);
        return floatResult(static_cast<float>(q->ElementNumber));
    }
    case FF_INSTANTIATE_GL: {
        Instance* created = instantiate(static_cast<FFGLViewportStruct*>(input.PointerValue));
        return created ? ffPointer(created) : ffUInt(FF_FAIL);
    }
    default:
        break;
    }
    if (!inst)
        return ffUInt(FF_FAIL);
    switch (code) {
    case FF_DEINSTANTIATE_GL:
        glDeleteTextures(1, &inst->texture);
        if (inst->framebuffer)
            glProc<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers")(1, &inst->framebuffer);
        delete inst;
        return ffUInt(FF_SUCCESS);
    case FF_SET_PARAMETER: {
        auto* q = static_cast<SetParameterStruct*>(input.PointerValue);
        if (q->ParameterNumber >= kParamCount)
            return ffUInt(FF_FAIL);
        std::memcpy(&inst->values[q->ParameterNumber], &q->NewParameterValue.UIntValue, sizeof(float));
        return ffUInt(FF_SUCCESS);
    }
    case FF_SET_TIME:
    case FF_SET_BEAT_INFO:
    case FF_RESIZE:
        return ffUInt(FF_SUCCESS);
    case FF_PROCESS_OPENGL:
        process(inst, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
        if (inst->values[0] > 0.5f) {
            gSink = ::operator new(64);
            ::operator delete(gSink);
        }
        if (gPassTimes && ++gFrames % 30 == 0)
            std::fputs(kReport, stderr);
        return ffUInt(FF_SUCCESS);
    default:
        return ffUInt(FF_FAIL);
    }
}
