// A picture as the passes hand it on: its texture, the size the texture was
// allocated at and the part of it the picture fills, so that a texture never
// travels without what a reader needs to sample it.
#pragma once

#include <GL/glew.h>

#include "kit/RenderTarget.h"
#include "kit/Size.h"

namespace fx {

struct Picture {
    GLuint texture = 0;
    kit::Size allocated;          // the texture's size
    kit::Size size;               // the picture's, at the texture's origin
    float maxUV[2] = {1.f, 1.f};  // size / allocated: the visible part in uv
    GLuint sampler = 0;           // read through this sampler object when not 0

    bool valid() const { return texture != 0; }
};

// A target's whole picture; none (texture 0) while the target does not exist.
inline Picture pictureOf(const kit::RenderTarget& target)
{
    Picture p;
    p.texture = target.texture();
    p.allocated = {target.width(), target.height()};
    p.size = p.allocated;
    return p;
}

}  // namespace fx
