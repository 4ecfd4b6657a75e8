// The size rules of a frame: pure functions, no GL.
#pragma once

#include <cstdint>

namespace fx {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Nearest integer, halves away from zero (saturating at the int range).
int roundHalfAway(double v);

// Every analysis field is this many texels wide.
constexpr int kFieldWidth = 480;

// Height of the analysis fields for an instance viewport: keeps its aspect
// at 480 texels wide, never below 16.
int fieldHeight(uint32_t viewportWidth, uint32_t viewportHeight);

// "Render_Scale" entries.
enum RenderScaleOption { kScaleAuto = 0, kScaleFull = 1, kScale75 = 2, kScale50 = 3 };

// Render scale for an option value (nearest entry; anything else is Auto) and
// a host viewport. Auto keeps the processing area at or below 3840 x 2160
// pixels, rendering at full size up to about 9.8 million pixels.
float renderScale(float optionValue, int viewportWidth, int viewportHeight);
float autoRenderScale(int viewportWidth, int viewportHeight);

// Host viewport times the render scale, each side at least 16.
Size processingSize(int viewportWidth, int viewportHeight, float scale);

// Whether the inertia low-pass runs once per frame into a texture instead of
// inside the main pass: only for the framework's own inertia on large outputs.
bool inertiaPreFilter(bool genericInertia, Size processing);

// Frame interval from host time: 1/60 when time does not advance (or on the
// first frame, last < 0), else the gap clamped to [1/240, 1/15]. Updates last.
float frameInterval(double now, double& last);

}  // namespace fx
