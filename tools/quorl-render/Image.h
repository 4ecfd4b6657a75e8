// Pictures as quorl-render moves them around: RGBA8, rows top-down (file and
// video order). Whether colour is straight or premultiplied is stated by each
// function; the plug-in side is premultiplied, files are straight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrender {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Resamples a premultiplied picture to w x h: box filter when shrinking,
// bilinear when enlarging (each axis on its own). Same size returns a copy.
Image resize(const Image& premultiplied, int w, int h);

// The picture turned clockwise by `quarterTurns` quarter turns (1, 2 or 3;
// 0 returns a copy). Works on straight and premultiplied pictures alike.
Image turnClockwise(const Image& picture, int quarterTurns);

// Scales a premultiplied picture to fit inside w x h keeping its aspect,
// centred on a transparent canvas of exactly w x h.
Image fitInto(const Image& premultiplied, int w, int h);

// Scales a premultiplied picture to cover w x h keeping its aspect, cropping
// the excess evenly on both sides (for backgrounds).
Image coverInto(const Image& picture, int w, int h);

// An opaque background for previews: a solid colour or a checkerboard.
struct Background {
    enum class Kind { None, Solid, Checker, Picture } kind = Kind::None;
    uint8_t colour[3] = {0, 0, 0};
    Image picture;  // Kind::Picture: premultiplied RGBA, any size
};

// Parses "#rrggbb", "#rgb", a colour name (black, white, grey/gray, red,
// green, blue, magenta) or "checker". False with *error for anything else
// (picture files are handled by the caller).
bool parseBackgroundColour(const std::string& text, Background* out, std::string* error);

// Composites a premultiplied picture over the background, in place. The result
// is opaque (and so also straight). A picture background is fitted by
// coverInto first; Kind::None leaves the picture unchanged.
void compositeOver(Image& premultiplied, const Background& background);

// Lays the pictures out side by side, each scaled to thumbHeight rows (aspect
// kept), separated by `gap` transparent columns. Premultiplied in and out.
Image contactSheet(const std::vector<Image>& premultiplied, int thumbHeight, int gap);

}  // namespace qrender
