// The bench's GLSL texts from bench/shaders/, embedded at build time (see
// cmake/EmbedText.cmake; tools/CMakeLists.txt lists the files).
#pragma once

namespace embedded {
extern const char* const bench_shaders_fullframe_vert_glsl;
extern const char* const bench_shaders_floor_copy_frag_glsl;
extern const char* const bench_shaders_naive_water_frag_glsl;
}  // namespace embedded
