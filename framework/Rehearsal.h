// The going-live frames' rehearsal of the first effect frame's draws.
//
// A driver generates a program's machine code at its first draw, not at its
// link: the code depends on the state it is drawn under (the target's
// formats, blending, the bound textures' formats and sampler state, on
// llvmpipe also whether a texture's sizes are powers of two). On llvmpipe
// that is 25 to 250 ms a program at any size, and the first effect frame
// draws some twenty of them. So while the frames still show the input, the
// instance runs its frame as a live frame would, into its own targets and
// the host's framebuffer, under the host's output state, with every draw
// clipped to an empty scissor box: the driver generates exactly the code the
// live frame will use, and no pixel anywhere is written. Each frame lets
// through the draws whose code is made and new draws while what the new
// ones took stays within the frame's budget, at least one, so a frame costs
// at most one program's code generation beyond the budget; the others wait
// for the next frames. Each new draw is timed alone, from a glFinish before
// it to one after it: a driver may defer the work past the draw call (zink
// compiles its pipelines when the frame is flushed), so the time the call
// took says nothing of what it cost. Where the code comes from the driver's
// cache, a frame then takes several new draws and going live is over sooner.
//
// The scissor box is the one piece of state changed, and no driver compiles
// it into a program's code (it is applied where primitives are rasterised).
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

#include "framework/ProgramSet.h"
#include "kit/Quad.h"

namespace fx {

class Rehearsal : public kit::DrawGate {
public:
    // A frame's rehearsal: new draws while they took less than `budget`
    // (ns) together, the first however long it takes; none when `programs`
    // built a program this frame (a frame pays for one program's compile or
    // for one program's code, not both). `hostFramebuffer` is the host's for
    // this frame.
    void beginFrame(const ProgramSet& programs, GLuint hostFramebuffer, int64_t budget);
    // Whether the frame's run held a new draw back (the next frame goes on).
    bool heldBack() const { return heldBack_; }
    // Different draws rehearsed so far.
    int rehearsed() const { return count_; }
    // Forgets every draw (programs made again, GL de-initialise).
    void forget();

    bool admit(Kind kind) override;
    void drawn() override;

private:
    // What the driver's code depends on that differs between our draws: the
    // program, the format drawn into (the host's framebuffer, or a target of
    // ours by its format: the targets are made again for every rehearsal)
    // and how the quad is drawn (its vertex layout). The rest of the state
    // is each pass's own, the same every frame.
    struct Draw {
        GLint program = 0;
        GLint framebuffer = 0;  // the host's; 0 for ours
        GLint format[6] = {};   // red, green, blue and alpha bits, component type, encoding
        GLint samples = 0;
        Kind kind = Kind::Quad;
        bool operator==(const Draw& o) const;
    };
    // The draw about to happen, from the bound program and framebuffer.
    static Draw current(Kind kind, GLuint hostFramebuffer);
    bool known(const Draw& d) const;

    static constexpr int kMostDraws = 128;
    std::array<Draw, kMostDraws> seen_{};
    int count_ = 0;
    const ProgramSet* programs_ = nullptr;
    GLuint host_ = 0;
    int64_t budget_ = 0;
    int64_t newDrawsTook_ = 0;  // this frame's new draws together
    int64_t newDrawStart_ = 0;
    bool startedThisFrame_ = false;
    bool admittedNew_ = false;  // the draw under way is a new one
    bool heldBack_ = false;
    // The scissor state an admitted draw found, put back after it.
    GLboolean scissorWasOn_ = GL_FALSE;
    GLint scissorBox_[4] = {0, 0, 0, 0};
};

}  // namespace fx
