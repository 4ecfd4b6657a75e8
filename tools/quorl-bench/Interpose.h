// Counters that see inside a dlopen'ed plug-in without touching it.
//
// The quorl-bench executable is linked with its symbols exported (-rdynamic),
// so the dynamic linker resolves the plug-in's undefined symbols to the
// executable's definitions first:
// - every form of operator new and delete (counted allocations);
// - glXGetProcAddressARB, glXGetProcAddress and eglGetProcAddress: GLEW
//   (shared by the plug-in and this executable) resolves the GL entry points
//   at run time through glXGetProcAddressARB, and gets back counting wrappers
//   for glCompileShader, glLinkProgram, glProgramBinary, the uniform-name lookups, the glGen*/glCreate* object
//   creators and renderbuffer storage;
// - glGenTextures, glDeleteTextures and glTexImage2D, which GLEW does not
//   resolve (OpenGL 1.1 entry points are linked directly);
// - the drawing commands (glDrawArrays, glDrawElements, glClear directly;
//   their later forms, glClearBufferfv and glBlitFramebuffer through GLEW)
//   and the elapsed-time queries, for the passes of each stage.
// Everything else is passed through unchanged.
//
// Counting happens only on the thread inside a CountScope, so the driver's
// worker threads and the bench's own GL work outside scopes are not counted.
// Texture and renderbuffer storage is tracked per owner for the memory figure.
#pragma once

#include <cstdint>

namespace qbench {

struct CallCounts {
    uint64_t allocations = 0, shaderCompiles = 0, uniformLookups = 0, glObjects = 0;
    uint64_t programLinks = 0;     // glLinkProgram: programs linked from source
    uint64_t programBinaries = 0;  // glProgramBinary: programs loaded from a kept binary
};

// Totals on the counted thread since the start of the process.
CallCounts callCounts();

// Drawing commands (draws, clears, blits) on the counted thread since the
// start of the process, by the stage of the plug-in's pass report that was
// open (stage order of perf/Stages.h; known only while FX_PASS_TIMES makes
// the report time its stages); the last slot holds commands outside any
// stage. A pass is a run of commands into one framebuffer: a command into
// another framebuffer than the previous one of the scope starts a pass,
// and the passes of a frame are the dependent steps it cannot overlap.
constexpr int kTallyStages = 8;
struct DrawTally {
    uint64_t commands[kTallyStages + 1] = {};
    uint64_t passes[kTallyStages + 1] = {};
};
DrawTally drawTally();
// Off by default: the measuring runs keep the request free of the query each command costs.
void setDrawTally(bool on);

// The pass clock, for a child process of its own (it drains the pipeline
// between passes, so no other figure of that process means anything): while
// on, each pass of a counted scope ends with glFinish and is timed on the
// wall clock from the end of the one before (the first from the start of the
// scope, after a glFinish). Switching it on or off starts the totals afresh.
struct PassClock {
    static constexpr int kMaxPasses = 64;
    int passes = 0;              // the most passes a frame made
    int stage[kMaxPasses] = {};  // the stage each pass began in (kTallyStages: none)
    double ms[kMaxPasses] = {};  // summed over the frames
    uint64_t frames = 0;
};
void setPassClock(bool on);
PassClock passClock();

// Counts what the calling thread does while it lives; GL storage created in
// the scope belongs to `owner` (a plug-in instance). Scopes do not nest.
class CountScope {
public:
    explicit CountScope(const void* owner);
    ~CountScope();
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;
};

// True once a GL entry point was resolved through our lookup, that is, once
// GLEW's wrappers are in place.
bool lookupInterposed();

// Storage of the live textures and renderbuffers created in scopes of owner.
uint64_t heldBytes(const void* owner);
// Gives everything of `from` to `to` (an instance is known only after the
// request that creates it returns).
void reassignOwner(const void* from, const void* to);

// While on, every counted allocation prints a stack trace to standard error.
void setAllocationTracing(bool on);

}  // namespace qbench
