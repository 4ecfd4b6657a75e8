// PNG files through libpng's simplified API. Pictures are straight-alpha RGBA8,
// rows top-down, whatever the file's own colour type and depth.
#pragma once

#include <string>

#include "Image.h"

namespace qrender {

// Reads the whole file. False with *error naming the file and the reason.
bool readPng(const std::string& path, Image* out, std::string* error);

// Reads only the header (cheap validation of a long sequence).
bool readPngSize(const std::string& path, int* width, int* height, std::string* error);

// Writes through a temporary name in the same folder and renames it into
// place, so the target is either the complete new file or untouched.
bool writePng(const std::string& path, const Image& straight, std::string* error);

}  // namespace qrender
