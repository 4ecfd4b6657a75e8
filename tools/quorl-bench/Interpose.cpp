#include "Interpose.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_map>

// GL types and enums used here, spelled out so that GLEW's macros (which
// rename glCompileShader and friends) stay out of this file.
using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLchar = char;
using GLbitfield = unsigned int;
using GLubyte = unsigned char;
using GLvoid = void;

#define QB_EXPORT extern "C" __attribute__((visibility("default")))
#define QB_DEFAULT __attribute__((visibility("default")))

extern "C" void glGetIntegerv(GLenum pname, GLint* data);  // passed through, not wrapped
extern "C" void glFinish();                                // passed through, not wrapped

namespace {

constexpr GLenum kTexture2D = 0x0DE1, kTextureBinding2D = 0x8069, kRenderbufferBinding = 0x8CA7;

thread_local bool tCounting = false;
thread_local bool tBusy = false;  // inside our own bookkeeping: never counted

qbench::CallCounts gCounts;
const void* gOwner = nullptr;
bool gLookupSeen = false;
bool gTrace = false;

bool counting()
{
    return tCounting && !tBusy;
}

class Busy {
public:
    Busy() : was_(tBusy) { tBusy = true; }
    ~Busy() { tBusy = was_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool was_;
};

void noteAllocation()
{
    if (!counting())
        return;
    ++gCounts.allocations;
    if (gTrace) {
        Busy busy;
        void* frames[40];
        const int n = backtrace(frames, 40);
        static const char kHeader[] = "quorl-bench: allocation in a counted frame:\n";
        ssize_t ignored = write(2, kHeader, sizeof kHeader - 1);
        (void)ignored;
        backtrace_symbols_fd(frames, n, 2);
    }
}

// ---------------------------------------------------------------------------
// Storage of textures and renderbuffers, by (kind, name).

struct Storage {
    const void* owner = nullptr;
    uint64_t levelBytes[16] = {};
    uint64_t bytes() const
    {
        uint64_t sum = 0;
        for (uint64_t b : levelBytes)
            sum += b;
        return sum;
    }
};

enum Kind : uint64_t { kTexture = 1, kRenderbuffer = 2 };

// Never destroyed: GL calls may come during static destruction.
std::unordered_map<uint64_t, Storage>& storage()
{
    static auto* map = new std::unordered_map<uint64_t, Storage>();
    return *map;
}

uint64_t key(Kind kind, GLuint name)
{
    return (static_cast<uint64_t>(kind) << 32) | name;
}

void track(Kind kind, GLsizei n, const GLuint* names)
{
    if (n <= 0 || !names)
        return;
    Busy busy;
    for (GLsizei i = 0; i < n; ++i)
        if (names[i])
            storage()[key(kind, names[i])] = Storage{gOwner, {}};
}

void forget(Kind kind, GLsizei n, const GLuint* names)
{
    if (n <= 0 || !names)
        return;
    Busy busy;
    for (GLsizei i = 0; i < n; ++i)
        storage().erase(key(kind, names[i]));
}

uint64_t bytesPerTexel(GLenum format)
{
    switch (format) {
    case 0x8229: /* R8 */
        return 1;
    case 0x822B: /* RG8 */
    case 0x822D: /* R16F */
        return 2;
    case 0x8051: /* RGB8 */
        return 3;
    case 0x822F: /* RG16F */
    case 0x822E: /* R32F */
    case 0x8C3A: /* R11F_G11F_B10F */
    case 0x8059: /* RGB10_A2 */
    case 0x8058: /* RGBA8 */
    case 0x1908: /* RGBA */
    case 0x8C43: /* SRGB8_ALPHA8 */
    case 0x88F0: /* DEPTH24_STENCIL8 */
    case 0x8CAC: /* DEPTH_COMPONENT32F */
    case 0x81A6: /* DEPTH_COMPONENT24 */
        return 4;
    case 0x881B: /* RGB16F */
        return 6;
    case 0x881A: /* RGBA16F */
    case 0x8230: /* RG32F */
    case 0x805B: /* RGBA16 */
        return 8;
    case 0x8815: /* RGB32F */
        return 12;
    case 0x8814: /* RGBA32F */
        return 16;
    default:
        return 4;
    }
}

void noteStorage(Kind kind, GLenum bindingQuery, GLint level, GLenum format, GLsizei w, GLsizei h, GLsizei layers)
{
    if (!counting() || level < 0 || level >= 16 || w <= 0 || h <= 0)
        return;
    Busy busy;
    GLint bound = 0;
    glGetIntegerv(bindingQuery, &bound);
    auto it = storage().find(key(kind, static_cast<GLuint>(bound)));
    if (it == storage().end())
        return;  // not created in a counted scope
    it->second.levelBytes[level] = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) *
                                   static_cast<uint64_t>(layers > 0 ? layers : 1) * bytesPerTexel(format);
}

// ---------------------------------------------------------------------------
// Wrappers handed to GLEW. Each keeps the driver's entry point it stands for.

using ProcFn = void (*)();

template <typename Sig>
Sig as(ProcFn f)
{
    return reinterpret_cast<Sig>(f);
}

#define QB_GEN_WRAPPER(NAME)                                                                                           \
    ProcFn real_##NAME = nullptr;                                                                                      \
    void counting_##NAME(GLsizei n, GLuint* names)                                                                     \
    {                                                                                                                  \
        as<void (*)(GLsizei, GLuint*)>(real_##NAME)(n, names);                                                         \
        if (counting() && n > 0)                                                                                       \
            gCounts.glObjects += static_cast<uint64_t>(n);                                                             \
    }

QB_GEN_WRAPPER(glGenFramebuffers)
QB_GEN_WRAPPER(glGenBuffers)
QB_GEN_WRAPPER(glGenVertexArrays)
QB_GEN_WRAPPER(glGenSamplers)
QB_GEN_WRAPPER(glGenTransformFeedbacks)
QB_GEN_WRAPPER(glGenProgramPipelines)

// ---------------------------------------------------------------------------
// Drawing commands by stage. The plug-in's pass report makes one query name
// per stage in one glGenQueries call, in stage order, and opens the stage's
// elapsed-time query when the stage starts: that call's names say which
// stage is open.

constexpr GLenum kTimeElapsed = 0x88BF, kDrawFramebufferBinding = 0x8CA6;
constexpr int kNoStage = qbench::kTallyStages;

qbench::DrawTally gTally;
GLuint gStageQueries[qbench::kTallyStages] = {};
int gOpenStage = kNoStage;
GLint gLastTarget = -1;  // framebuffer of the previous drawing command in this scope; -1: none yet

bool gTallyOn = false;

// The pass clock: each pass ended by glFinish and timed from the end of the one before.
bool gClockOn = false;
qbench::PassClock gClock;
int gClockPass = -1;  // pass of the present frame being timed; -1 before the first
double gClockStart = 0.0;

double clockMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Ends the pass being timed (its commands done) and starts the clock again.
void lapPassClock()
{
    glFinish();
    const double now = clockMs();
    if (gClockPass >= 0 && gClockPass < qbench::PassClock::kMaxPasses)
        gClock.ms[gClockPass] += now - gClockStart;
    gClockStart = now;
}

void noteDrawingCommand()
{
    if (!(gTallyOn || gClockOn) || !counting())
        return;
    Busy busy;
    GLint target = 0;
    glGetIntegerv(kDrawFramebufferBinding, &target);
    ++gTally.commands[gOpenStage];
    if (target != gLastTarget) {
        ++gTally.passes[gOpenStage];
        if (gClockOn) {
            lapPassClock();
            ++gClockPass;
            if (gClockPass < qbench::PassClock::kMaxPasses) {
                gClock.stage[gClockPass] = gOpenStage;
                gClock.passes = std::max(gClock.passes, gClockPass + 1);
            }
        }
    }
    gLastTarget = target;
}

ProcFn real_glGenQueries = nullptr;
void counting_glGenQueries(GLsizei n, GLuint* names)
{
    as<void (*)(GLsizei, GLuint*)>(real_glGenQueries)(n, names);
    if (counting() && n > 0)
        gCounts.glObjects += static_cast<uint64_t>(n);
    if (counting() && n == qbench::kTallyStages)
        std::memcpy(gStageQueries, names, sizeof gStageQueries);
}

ProcFn real_glBeginQuery = nullptr;
void counting_glBeginQuery(GLenum target, GLuint id)
{
    as<void (*)(GLenum, GLuint)>(real_glBeginQuery)(target, id);
    if (!counting() || target != kTimeElapsed)
        return;
    gOpenStage = kNoStage;
    for (int i = 0; i < qbench::kTallyStages; ++i)
        if (id != 0 && gStageQueries[i] == id)
            gOpenStage = i;
}

ProcFn real_glEndQuery = nullptr;
void counting_glEndQuery(GLenum target)
{
    as<void (*)(GLenum)>(real_glEndQuery)(target);
    if (counting() && target == kTimeElapsed)
        gOpenStage = kNoStage;
}

ProcFn real_glDrawArraysInstanced = nullptr;
void counting_glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    noteDrawingCommand();
    as<void (*)(GLenum, GLint, GLsizei, GLsizei)>(real_glDrawArraysInstanced)(mode, first, count, instances);
}

ProcFn real_glDrawElementsInstanced = nullptr;
void counting_glDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances)
{
    noteDrawingCommand();
    as<void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei)>(real_glDrawElementsInstanced)(mode, count, type,
                                                                                              indices, instances);
}

ProcFn real_glClearBufferfv = nullptr;
void counting_glClearBufferfv(GLenum buffer, GLint drawBuffer, const float* value)
{
    noteDrawingCommand();
    as<void (*)(GLenum, GLint, const float*)>(real_glClearBufferfv)(buffer, drawBuffer, value);
}

ProcFn real_glBlitFramebuffer = nullptr;
void counting_glBlitFramebuffer(GLint x0, GLint y0, GLint x1, GLint y1, GLint u0, GLint v0, GLint u1, GLint v1,
                                GLbitfield mask, GLenum filter)
{
    noteDrawingCommand();
    as<void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(real_glBlitFramebuffer)(
        x0, y0, x1, y1, u0, v0, u1, v1, mask, filter);
}

ProcFn real_glGenRenderbuffers = nullptr;
void counting_glGenRenderbuffers(GLsizei n, GLuint* names)
{
    as<void (*)(GLsizei, GLuint*)>(real_glGenRenderbuffers)(n, names);
    if (counting() && n > 0) {
        gCounts.glObjects += static_cast<uint64_t>(n);
        track(kRenderbuffer, n, names);
    }
}

ProcFn real_glDeleteRenderbuffers = nullptr;
void counting_glDeleteRenderbuffers(GLsizei n, const GLuint* names)
{
    forget(kRenderbuffer, n, names);
    as<void (*)(GLsizei, const GLuint*)>(real_glDeleteRenderbuffers)(n, names);
}

ProcFn real_glRenderbufferStorage = nullptr;
void counting_glRenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h)
{
    as<void (*)(GLenum, GLenum, GLsizei, GLsizei)>(real_glRenderbufferStorage)(target, format, w, h);
    noteStorage(kRenderbuffer, kRenderbufferBinding, 0, format, w, h, 1);
}

ProcFn real_glRenderbufferStorageMultisample = nullptr;
void counting_glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei w, GLsizei h)
{
    as<void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(real_glRenderbufferStorageMultisample)(target, samples,
                                                                                                   format, w, h);
    noteStorage(kRenderbuffer, kRenderbufferBinding, 0, format, w, h, samples);
}

ProcFn real_glTexStorage2D = nullptr;
void counting_glTexStorage2D(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h)
{
    as<void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(real_glTexStorage2D)(target, levels, format, w, h);
    if (target != kTexture2D)
        return;
    for (GLsizei l = 0; l < levels && l < 16; ++l)
        noteStorage(kTexture, kTextureBinding2D, l, format, w >> l > 0 ? w >> l : 1, h >> l > 0 ? h >> l : 1, 1);
}

ProcFn real_glCompileShader = nullptr;
void counting_glCompileShader(GLuint shader)
{
    as<void (*)(GLuint)>(real_glCompileShader)(shader);
    if (counting())
        ++gCounts.shaderCompiles;
}

ProcFn real_glLinkProgram = nullptr;
void counting_glLinkProgram(GLuint program)
{
    as<void (*)(GLuint)>(real_glLinkProgram)(program);
    if (counting())
        ++gCounts.programLinks;
}

ProcFn real_glProgramBinary = nullptr;
void counting_glProgramBinary(GLuint program, GLenum format, const void* binary, GLsizei length)
{
    as<void (*)(GLuint, GLenum, const void*, GLsizei)>(real_glProgramBinary)(program, format, binary, length);
    if (counting())
        ++gCounts.programBinaries;
}

ProcFn real_glGetUniformLocation = nullptr;
GLint counting_glGetUniformLocation(GLuint program, const GLchar* name)
{
    if (counting())
        ++gCounts.uniformLookups;
    return as<GLint (*)(GLuint, const GLchar*)>(real_glGetUniformLocation)(program, name);
}

ProcFn real_glGetUniformBlockIndex = nullptr;
GLuint counting_glGetUniformBlockIndex(GLuint program, const GLchar* name)
{
    if (counting())
        ++gCounts.uniformLookups;
    return as<GLuint (*)(GLuint, const GLchar*)>(real_glGetUniformBlockIndex)(program, name);
}

ProcFn real_glGetUniformIndices = nullptr;
void counting_glGetUniformIndices(GLuint program, GLsizei count, const GLchar* const* names, GLuint* indices)
{
    if (counting() && count > 0)
        gCounts.uniformLookups += static_cast<uint64_t>(count);
    as<void (*)(GLuint, GLsizei, const GLchar* const*, GLuint*)>(real_glGetUniformIndices)(program, count, names,
                                                                                           indices);
}

ProcFn real_glCreateShader = nullptr;
GLuint counting_glCreateShader(GLenum type)
{
    if (counting())
        ++gCounts.glObjects;
    return as<GLuint (*)(GLenum)>(real_glCreateShader)(type);
}

ProcFn real_glCreateProgram = nullptr;
GLuint counting_glCreateProgram()
{
    if (counting())
        ++gCounts.glObjects;
    return as<GLuint (*)()>(real_glCreateProgram)();
}

ProcFn real_glCreateShaderProgramv = nullptr;
GLuint counting_glCreateShaderProgramv(GLenum type, GLsizei count, const GLchar* const* strings)
{
    if (counting()) {
        ++gCounts.glObjects;
        ++gCounts.shaderCompiles;
    }
    return as<GLuint (*)(GLenum, GLsizei, const GLchar* const*)>(real_glCreateShaderProgramv)(type, count, strings);
}

ProcFn real_glFenceSync = nullptr;
void* counting_glFenceSync(GLenum condition, GLbitfield flags)
{
    if (counting())
        ++gCounts.glObjects;
    return as<void* (*)(GLenum, GLbitfield)>(real_glFenceSync)(condition, flags);
}

struct Wrapped {
    const char* name;
    ProcFn* real;
    ProcFn wrapper;
};

#define QB_WRAP(NAME)                                                                                                  \
    {                                                                                                                  \
#NAME, &real_##NAME, reinterpret_cast < ProcFn>(&counting_##NAME)                                              \
    }
const Wrapped kWrapped[] = {
    QB_WRAP(glGenFramebuffers),
    QB_WRAP(glGenBuffers),
    QB_WRAP(glGenVertexArrays),
    QB_WRAP(glGenQueries),
    QB_WRAP(glGenSamplers),
    QB_WRAP(glGenTransformFeedbacks),
    QB_WRAP(glGenProgramPipelines),
    QB_WRAP(glGenRenderbuffers),
    QB_WRAP(glDeleteRenderbuffers),
    QB_WRAP(glRenderbufferStorage),
    QB_WRAP(glRenderbufferStorageMultisample),
    QB_WRAP(glTexStorage2D),
    QB_WRAP(glCompileShader),
    QB_WRAP(glGetUniformLocation),
    QB_WRAP(glGetUniformBlockIndex),
    QB_WRAP(glGetUniformIndices),
    QB_WRAP(glCreateShader),
    QB_WRAP(glCreateProgram),
    QB_WRAP(glCreateShaderProgramv),
    QB_WRAP(glFenceSync),
    QB_WRAP(glLinkProgram),
    QB_WRAP(glProgramBinary),
    QB_WRAP(glBeginQuery),
    QB_WRAP(glEndQuery),
    QB_WRAP(glDrawArraysInstanced),
    QB_WRAP(glDrawElementsInstanced),
    QB_WRAP(glClearBufferfv),
    QB_WRAP(glBlitFramebuffer),
};
#undef QB_WRAP

ProcFn wrapLookup(const char* name, ProcFn real)
{
    if (!real || !name)
        return real;
    for (const Wrapped& w : kWrapped) {
        if (std::strcmp(w.name, name) == 0) {
            *w.real = real;
            gLookupSeen = true;
            return w.wrapper;
        }
    }
    return real;
}

// The next definition of a symbol after this executable (the GL libraries).
template <typename Sig>
Sig next(const char* name)
{
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "quorl-bench: %s not found in the GL libraries\n", name);
        std::abort();
    }
    return reinterpret_cast<Sig>(p);
}

}  // namespace

// ---------------------------------------------------------------------------
// Exported interposers.

QB_EXPORT ProcFn glXGetProcAddressARB(const GLubyte* name)
{
    static const auto real = next<ProcFn (*)(const GLubyte*)>("glXGetProcAddressARB");
    return wrapLookup(reinterpret_cast<const char*>(name), real(name));
}

QB_EXPORT ProcFn glXGetProcAddress(const GLubyte* name)
{
    static const auto real = next<ProcFn (*)(const GLubyte*)>("glXGetProcAddress");
    return wrapLookup(reinterpret_cast<const char*>(name), real(name));
}

QB_EXPORT ProcFn eglGetProcAddress(const char* name)
{
    static const auto real = next<ProcFn (*)(const char*)>("eglGetProcAddress");
    return wrapLookup(name, real(name));
}

QB_EXPORT void glGenTextures(GLsizei n, GLuint* textures)
{
    static const auto real = next<void (*)(GLsizei, GLuint*)>("glGenTextures");
    real(n, textures);
    if (counting() && n > 0) {
        gCounts.glObjects += static_cast<uint64_t>(n);
        track(kTexture, n, textures);
    }
}

QB_EXPORT void glDeleteTextures(GLsizei n, const GLuint* textures)
{
    static const auto real = next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    forget(kTexture, n, textures);
    real(n, textures);
}

QB_EXPORT void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const GLvoid* pixels)
{
    static const auto real =
        next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>("glTexImage2D");
    real(target, level, internalFormat, width, height, border, format, type, pixels);
    if (target == kTexture2D)
        noteStorage(kTexture, kTextureBinding2D, level, static_cast<GLenum>(internalFormat), width, height, 1);
}

// OpenGL 1.1 drawing commands, linked directly rather than resolved by GLEW.
QB_EXPORT void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static const auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    noteDrawingCommand();
    real(mode, first, count);
}

QB_EXPORT void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static const auto real = next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    noteDrawingCommand();
    real(mode, count, type, indices);
}

QB_EXPORT void glClear(GLbitfield mask)
{
    static const auto real = next<void (*)(GLbitfield)>("glClear");
    noteDrawingCommand();
    real(mask);
}

// ---------------------------------------------------------------------------
// Every form of operator new and delete, backed by malloc and free so memory
// allocated by one form and freed by another (as drivers do) still pairs up.

namespace {

void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    noteAllocation();
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    for (;;) {
        if (void* p = allocate(size, alignment))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
QB_DEFAULT void* operator new(std::size_t n)
{
    return allocateOrThrow(n, 0);
}
QB_DEFAULT void* operator new[](std::size_t n)
{
    return allocateOrThrow(n, 0);
}
QB_DEFAULT void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n, 0);
}
QB_DEFAULT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n, 0);
}
QB_DEFAULT void* operator new(std::size_t n, std::align_val_t a)
{
    return allocateOrThrow(n, static_cast<size_t>(a));
}
QB_DEFAULT void* operator new[](std::size_t n, std::align_val_t a)
{
    return allocateOrThrow(n, static_cast<size_t>(a));
}
QB_DEFAULT void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(n, static_cast<size_t>(a));
}
QB_DEFAULT void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(n, static_cast<size_t>(a));
}
QB_DEFAULT void operator delete(void* p) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
QB_DEFAULT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

// ---------------------------------------------------------------------------

namespace qbench {

CallCounts callCounts()
{
    return gCounts;
}

CountScope::CountScope(const void* owner)
{
    gOwner = owner;
    tCounting = true;
    gOpenStage = kNoStage;
    gLastTarget = -1;
    if (gClockOn) {
        Busy busy;
        lapPassClock();
        gClockPass = -1;
    }
}

CountScope::~CountScope()
{
    if (gClockOn) {
        Busy busy;
        lapPassClock();
        ++gClock.frames;
        gClockPass = -1;
    }
    tCounting = false;
    gOwner = nullptr;
}

void setDrawTally(bool on)
{
    gTallyOn = on;
}

void setPassClock(bool on)
{
    gClockOn = on;
    gClock = PassClock{};
}

PassClock passClock()
{
    return gClock;
}

DrawTally drawTally()
{
    return gTally;
}

bool lookupInterposed()
{
    return gLookupSeen;
}

uint64_t heldBytes(const void* owner)
{
    Busy busy;
    uint64_t sum = 0;
    for (const auto& [k, s] : storage())
        if (s.owner == owner)
            sum += s.bytes();
    return sum;
}

void reassignOwner(const void* from, const void* to)
{
    Busy busy;
    for (auto& [k, s] : storage())
        if (s.owner == from)
            s.owner = to;
}

void setAllocationTracing(bool on)
{
    gTrace = on;
}

}  // namespace qbench
