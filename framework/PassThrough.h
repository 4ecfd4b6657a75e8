// The frames before going live: the host's input shown in its viewport as
// the host's own draw of it shows it, sampled (through the texture's swizzle
// and sRGB decoding, under the host's blending, masks and tests). A blit
// copies the stored texels past all of that; where it writes the same pixels
// (most hosts, most inputs) it is used, as it needs no program made on the
// first frame. Owns the framebuffer the blit reads through.
#pragma once

#include <GL/glew.h>

#include "framework/MainPass.h"
#include "framework/Picture.h"
#include "framework/ProgramSet.h"
#include "kit/Quad.h"

namespace fx {

class PassThrough {
public:
    // Into the bound framebuffer, under the host's state, over hostViewport
    // (x, y, width, height); transparent where it cannot be done. `pictures`
    // draws the input where a blit would not write the same pixels, with the
    // blit program `programs` makes then.
    void show(const Picture& input, const int hostViewport[4], MainPass& pictures, ProgramSet& programs,
              const kit::Quad& quad);
    // GL de-initialise.
    void release();

private:
    // Blits the input over the host viewport; with onlyUnencoded, not where
    // its texels are sRGB-encoded. False when it did not.
    bool blit(const Picture& input, const int hostViewport[4], bool onlyUnencoded);

    GLuint framebuffer_ = 0;
};

}  // namespace fx
