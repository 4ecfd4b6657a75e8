// Where quorl-render's frames come from: one PNG (repeated), a folder of PNG
// frames (sorted by name), a printf-style pattern of PNG frames, a video file,
// or the built-in demo performer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Image.h"

namespace qrender {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Frame `index` (0, 1, 2, ... in order; sources shorter than the render
    // loop from their start), straight alpha unless the source is declared
    // premultiplied, top-down. False with *error when a frame cannot be read.
    virtual bool frame(int index, Image* out, std::string* error) = 0;
    // Passes over frame `index` (called in order like frame()), as a player
    // drops a frame it has no time to show: as cheap as the source allows.
    virtual bool skip(int index, std::string* error) {
        Image unused;
        return frame(index, &unused, error);
    }
    // Frames in the source; 0 when unknown (some videos).
    virtual long long length() const = 0;
    // The source's own frame rate (a video's); 0 when it has none.
    virtual double rate() const { return 0.0; }
    virtual std::string describe() const = 0;
};

// Opens and validates an input before anything is written: the file(s) exist
// and are readable, a sequence is not empty and every frame has a PNG header,
// a video opens and decodes its first frame. An empty path gives the demo at
// width x height. False with *error (naming the input and the reason).
std::unique_ptr<FrameSource> openInput(const std::string& path, int width, int height, double fps,
                                       std::string* error);

// Expands a printf-style pattern ("frame_%04d.png") to the existing files,
// starting at 0 or 1 (whichever exists first, as far as 4) and stopping at the
// first gap. Empty when nothing matches or the pattern is not a single %d.
std::vector<std::string> expandPattern(const std::string& pattern);

// The *.png files of a folder (any case), sorted by name.
std::vector<std::string> listPngFolder(const std::string& folder);

}  // namespace qrender
