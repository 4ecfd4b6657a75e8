// A width and height in pixels or texels, and the rounding every size rule
// uses. Plain values, no GL.
#pragma once

namespace kit {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Nearest integer, halves away from zero (saturating at the int range; NaN is 0).
int roundHalfAway(double v);

}  // namespace kit
