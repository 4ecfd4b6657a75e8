// RGBA8 pixel helpers a host needs between files (straight alpha, top-down)
// and GL (premultiplied, bottom-up).
#pragma once

#include <cstdint>
#include <vector>

namespace harness {

// Premultiplies straight-alpha RGBA8 pixels in place (rounded).
void premultiply(std::vector<uint8_t>& rgba);
// Converts premultiplied RGBA8 to straight alpha in place (rounded; colour 0 where alpha is 0).
void unpremultiply(std::vector<uint8_t>& rgba);
// Reverses the row order of a width x height RGBA8 picture in place (top-down <-> bottom-up).
void flipRows(std::vector<uint8_t>& rgba, int width, int height);

}  // namespace harness
