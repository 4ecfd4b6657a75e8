// Texts compiled into the binary from their source files at build time (see
// cmake/EmbedText.cmake). Each is a NUL-terminated UTF-8 string named after
// its file with every character other than a letter or digit turned into '_':
// framework/shaders/common.glsl is embedded::framework_shaders_common_glsl,
// effects/water/water.glsl embedded::effects_water_water_glsl. The
// declarations are generated from the build's list of texts.
#pragma once

#include "EmbeddedTextNames.h"
