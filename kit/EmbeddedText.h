// Texts compiled into the binary from their source files at build time (see
// cmake/EmbedText.cmake). Each is a NUL-terminated UTF-8 string.
#pragma once

namespace embedded {
extern const char* const framework_shaders_common_glsl;
extern const char* const framework_shaders_safe_math_glsl;
extern const char* const framework_shaders_main_wrapper_glsl;
extern const char* const framework_shaders_pre_main_glsl;
extern const char* const framework_shaders_state_main_glsl;
extern const char* const framework_shaders_cover_main_glsl;
extern const char* const framework_shaders_passthrough_vert_glsl;
extern const char* const framework_shaders_blit_frag_glsl;
extern const char* const framework_shaders_mask_field_frag_glsl;
extern const char* const framework_shaders_mask_blur_frag_glsl;
extern const char* const framework_shaders_picture_stabiliser_frag_glsl;
extern const char* const framework_shaders_field_stabiliser_frag_glsl;
extern const char* const framework_shaders_motion_field_frag_glsl;
extern const char* const framework_shaders_reveal_frag_glsl;
extern const char* const framework_shaders_physics_frag_glsl;
extern const char* const framework_shaders_physics_track_frag_glsl;
extern const char* const framework_shaders_inertia_frag_glsl;
extern const char* const framework_shaders_echo_copy_frag_glsl;
extern const char* const framework_shaders_tile_max_frag_glsl;
extern const char* const framework_shaders_echo_max_frag_glsl;
extern const char* const framework_shaders_tile_spread_frag_glsl;
extern const char* const framework_shaders_clear_tiles_frag_glsl;
extern const char* const kit_shaders_effect_vert_glsl;
extern const char* const kit_shaders_effect_header_glsl;
extern const char* const effects_water_water_glsl;
extern const char* const effects_echo_echo_glsl;
extern const char* const debris_shaders_debris_hash_glsl;
extern const char* const debris_shaders_debris_update_frag_glsl;
extern const char* const debris_shaders_debris_reach_glsl;
extern const char* const debris_shaders_debris_colour_glsl;
extern const char* const debris_shaders_debris_shade_glsl;
extern const char* const debris_shaders_debris_draw_vert_glsl;
extern const char* const debris_shaders_debris_draw_frag_glsl;
extern const char* const debris_shaders_debris_atlas_frag_glsl;
extern const char* const debris_shaders_debris_picture_frag_glsl;
}  // namespace embedded
