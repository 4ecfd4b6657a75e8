// A GL driver that misbehaves on request, seen from inside a dlopen'ed
// plug-in. The fault test executable is linked with its symbols exported, so
// the plug-in's GL calls come here first:
// - glTexImage2D, glGetError, glDrawArrays, glDrawElements, glClear and
//   glDeleteTextures are OpenGL 1.1 entry points the plug-in links directly;
// - glXGetProcAddressARB, glXGetProcAddress and eglGetProcAddress hand GLEW
//   (shared by the plug-in and this executable) wrappers for the later entry
//   points that draw, clear, blit or allocate storage.
//
// Only calls made inside a Scope (a plug-in request of the test) are
// counted, refused, filled or checked; everything else passes through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faultgl {

// Marks a plug-in request on the calling thread. Scopes do not nest.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// True once GLEW resolved an entry point through our lookup, that is, once
// the wrappers are in place (the first context of the process does it).
bool lookupInterposed();

// Forgets counts, the refusal plan and the faults seen; garbage filling off.
void reset();

// The k-th texture storage allocation made in scopes from now on (1-based)
// is refused the way a driver out of memory refuses it: no storage, and
// GL_OUT_OF_MEMORY from the next glGetError. 0 refuses none.
void refuseAllocation(int k);
// Storage allocations seen in scopes since reset(), the refused one included.
int allocations();
// Whether the planned refusal has happened.
bool refusalDone();
// A description of the refused allocation ("" before it happened).
std::string refusedAllocation();

// While on, texture storage made in scopes without data is filled with
// pseudo-random bytes (every bit pattern, NaN and infinity included), as
// fresh memory on a GPU may hold, instead of the zeros llvmpipe gives.
void setGarbageFill(bool on);

// Rule breaks seen at draws, clears and blits in scopes since reset(): a draw
// into framebuffer 0 or an incomplete framebuffer, a sampler of the bound
// program reading texture 0, a texture without storage, or the texture
// drawn into.
std::vector<std::string> faults();
void clearFaults();

// Textures whose storage was made in a scope and that are still alive.
struct Texture {
    unsigned name = 0;
    int width = 0, height = 0;
    unsigned internalFormat = 0;
    uint64_t bytes = 0;
};
std::vector<Texture> liveTextures();
uint64_t heldBytes();

}  // namespace faultgl
