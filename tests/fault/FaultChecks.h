// The GL state checks behind FaultGL.h's draw, clear and blit wrappers.
#pragma once

#include <string>

namespace faultgl::detail {

// "" when the call about to be made keeps the rules, else what it breaks.
// Every call must target a complete framebuffer other than 0; a draw
// (`samples`) must also have a program whose every active sampler reads a
// texture with storage that is not attached to the framebuffer drawn into.
// Leaves the GL state as it found it.
std::string inspect(const char* call, bool samples);

}  // namespace faultgl::detail
