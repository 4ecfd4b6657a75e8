#include "framework/Rehearsal.h"

#include <algorithm>

#include "platform/Platform.h"

namespace fx {

void Rehearsal::beginFrame(const ProgramSet& programs, GLuint hostFramebuffer, int64_t budget)
{
    programs_ = &programs;
    host_ = hostFramebuffer;
    budget_ = budget;
    newDrawsTook_ = 0;
    startedThisFrame_ = false;
    heldBack_ = false;
}

void Rehearsal::forget()
{
    count_ = 0;
    startedThisFrame_ = false;
    heldBack_ = false;
}

bool Rehearsal::Draw::operator==(const Draw& o) const
{
    return program == o.program && framebuffer == o.framebuffer && std::equal(format, format + 6, o.format) &&
           samples == o.samples && kind == o.kind;
}

Rehearsal::Draw Rehearsal::current(Kind kind, GLuint hostFramebuffer)
{
    Draw d;
    d.kind = kind;
    glGetIntegerv(GL_CURRENT_PROGRAM, &d.program);
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    if (bound == 0 || static_cast<GLuint>(bound) == hostFramebuffer) {
        d.framebuffer = bound == 0 ? -1 : bound;  // the host's, whatever its format
        return d;
    }
    const GLenum names[6] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,      GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,     GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING};
    for (int k = 0; k < 6; ++k)
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, names[k], &d.format[k]);
    glGetIntegerv(GL_SAMPLES, &d.samples);
    return d;
}

bool Rehearsal::known(const Draw& d) const
{
    return std::find(seen_.begin(), seen_.begin() + count_, d) != seen_.begin() + count_;
}

bool Rehearsal::admit(Kind kind)
{
    const Draw d = current(kind, host_);
    if (!known(d)) {
        if (count_ == kMostDraws)
            return false;  // never seen so many: the rest is left to the live frames
        // A new draw costs the driver its code generation: none in a frame
        // that built a program, else the first however long it takes and
        // more while the new draws so far took less than the budget.
        const bool built = programs_ && programs_->builtThisFrame();
        if (built || (startedThisFrame_ && newDrawsTook_ >= budget_)) {
            heldBack_ = true;
            return false;
        }
        seen_[static_cast<size_t>(count_++)] = d;
        startedThisFrame_ = true;
        admittedNew_ = true;
        // Timed alone: the work queued before it is done first.
        glFinish();
        newDrawStart_ = platform::monotonicNanoseconds();
    }
    // Known draws run too, so that a host that changed its output state
    // since has the code for the state it has now.
    scissorWasOn_ = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    return true;
}

void Rehearsal::drawn()
{
    glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
    if (!scissorWasOn_)
        glDisable(GL_SCISSOR_TEST);
    // What the new draw cost is known once the driver has done it.
    if (admittedNew_) {
        glFinish();
        newDrawsTook_ += platform::monotonicNanoseconds() - newDrawStart_;
    }
    admittedNew_ = false;
}

}  // namespace fx
