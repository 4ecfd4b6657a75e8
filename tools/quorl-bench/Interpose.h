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
//   resolve (OpenGL 1.1 entry points are linked directly).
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
