// What the plug-in draws, seen from the host's side of the GL library: this
// executable exports glDrawArrays (which the plug-in links directly) and the
// entry-point lookups through which GLEW resolves glDrawArraysInstanced, so
// every draw of a dlopen'ed plug-in passes through here. While recording, a
// draw is noted with what a driver generates its code for: the program, the
// vertex array, whether it draws into the host's framebuffer, the colour
// format drawn into and whether blending is on.
#pragma once

#include <GL/glew.h>

#include <map>
#include <tuple>

namespace drawrec {

struct DrawKey {
    GLint program = 0, vertexArray = 0;
    bool host = false;  // into the framebuffer the test named as the host's
    GLint redBits = 0, alphaBits = 0, componentType = 0;
    bool blending = false, instanced = false;
    bool operator<(const DrawKey& o) const
    {
        return std::tie(program, vertexArray, host, redBits, alphaBits, componentType, blending, instanced) <
               std::tie(o.program, o.vertexArray, o.host, o.redBits, o.alphaBits, o.componentType, o.blending,
                        o.instanced);
    }
};

using Draws = std::map<DrawKey, int>;  // how many of each

// Records every draw until stop(); `hostFramebuffer` is the host's.
void start(GLuint hostFramebuffer);
Draws stop();

}  // namespace drawrec
