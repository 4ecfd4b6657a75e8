// The full-screen quad every pass draws: two triangles, 5 floats a vertex
// (u, v, then x, y, z); attribute 1 is the texture coordinate, attribute 0
// the position. uv (0,0) is the bottom-left corner, as GL textures run.
#pragma once

#include <GL/glew.h>

namespace kit {

// Decides, draw by draw, whether a quad's draw happens: a host-thread
// rehearsal of the first frame's draws (fx::Rehearsal) lets through those it
// can afford this frame, under a state of its own, and holds the rest back.
class DrawGate {
public:
    enum class Kind { Quad, Instanced, Tiles };
    // Before the draw, with everything bound; false skips it.
    virtual bool admit(Kind kind) = 0;
    // Right after an admitted draw.
    virtual void drawn() = 0;

protected:
    ~DrawGate() = default;
};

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

    // While it lives, every draw of `quad` goes through `gate`.
    class ScopedGate {
    public:
        ScopedGate(const Quad& quad, DrawGate& gate) : quad_(quad) { quad_.gate_ = &gate; }
        ~ScopedGate() { quad_.gate_ = nullptr; }
        ScopedGate(const ScopedGate&) = delete;
        ScopedGate& operator=(const ScopedGate&) = delete;

    private:
        const Quad& quad_;
    };

private:
    // The draw itself, through the gate when there is one.
    template <typename Draw>
    void gated(DrawGate::Kind kind, Draw draw) const;

    GLuint vao_ = 0, tileVao_ = 0, vbo_ = 0;
    mutable DrawGate* gate_ = nullptr;  // the quad is handed out const; the gate is a frame's, not its geometry
};

}  // namespace kit
