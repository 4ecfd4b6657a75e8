// The full-screen quad every pass draws: two triangles, 5 floats a vertex
// (u, v, then x, y, z); attribute 1 is the texture coordinate, attribute 0
// the position. uv (0,0) is the bottom-left corner, as GL textures run.
#pragma once

#include <GL/glew.h>

namespace kit {

class Quad {
public:
    Quad() = default;
    ~Quad() = default;  // no GL calls: release() with the context current
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;

    bool create();  // leaves no buffer or vertex array bound
    void release();
    bool valid() const { return vao_ != 0; }
    // Draws with the bound program into the bound framebuffer.
    void draw() const;
    // Draws `instances` copies of the quad (gl_InstanceID 0 .. instances - 1).
    void drawInstanced(int instances) const;
    // Draws the six corners of the quad's two triangles `tiles` times in one
    // plain draw, with no vertex attributes: vertex i is corner i % 6 of
    // tile i / 6, which the vertex shader works out from gl_VertexID. A
    // renderer that runs the whole vertex pipeline once per instance (llvmpipe)
    // handles thousands of tiles far faster this way than instanced.
    void drawTiles(int tiles) const;

private:
    GLuint vao_ = 0, tileVao_ = 0, vbo_ = 0;
};

}  // namespace kit
