// Output state a host may have set when it calls process (no scissor, a
// scissor box, premultiplied blending): what the plug-in must give back as
// it found it and draw the host's picture under.
#pragma once

#include <GL/glew.h>

struct HostOutputSetting {
    const char* name;
    void (*apply)();
};

inline const HostOutputSetting kHostOutputSettings[] = {
    {"no scissor", [] { glDisable(GL_SCISSOR_TEST); }},
    {"scissor box",
     [] {
         glEnable(GL_SCISSOR_TEST);
         glScissor(10, 5, 70, 200);
     }},
    {"blending",
     [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
     }},
};
