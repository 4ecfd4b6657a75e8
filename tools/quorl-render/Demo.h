// The built-in input: a keyed performer (a simple human figure on a fully
// transparent background) that walks across the frame and back, waving one
// arm, so quorl-render works with nothing else present.
#pragma once

#include "Image.h"

namespace qrender {

// Frame `index` of the clip at `fps` frames per second, width x height,
// straight alpha, top-down rows. Deterministic: the same arguments give the
// same pixels on every run and machine.
Image demoFrame(int width, int height, int index, double fps);

}  // namespace qrender
