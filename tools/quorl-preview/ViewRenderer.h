// Draws premultiplied pictures (the effect's output, its input) into
// rectangles of the window over a chosen background, opaque.
#pragma once

#include <cstdint>
#include <string>

namespace qpreview {

struct Backdrop {
    enum class Kind { Dark, Checker, Colour } kind = Kind::Dark;
    float colour[3] = {0.0f, 0.55f, 0.25f};  // Kind::Colour
};

class ViewRenderer {
public:
    ViewRenderer() = default;
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // Compiles the program (the window's context must be current). False with *error.
    bool create(std::string* error);
    void release();  // needs the context current
    // Draws `texture` into the window's framebuffer at (x, y, width, height),
    // GL's bottom-left origin, over the backdrop. Leaves the bindings it
    // touches as it found them.
    void draw(uint32_t texture, int x, int y, int width, int height, const Backdrop& backdrop);

private:
    uint32_t program_ = 0, vertexArray_ = 0;
    int pictureAt_ = -1, kindAt_ = -1, colourAt_ = -1;
};

}  // namespace qpreview
