#version 410 core
// The largest mask-field values over each tile of the tile grid: one texel a
// tile, each channel the maximum of that channel over the tile's field texels
// and the ring of texels around them, which is every texel a bilinear read
// anywhere on the tile can mix in.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform int tileTexels;

void main()
{
    ivec2 last = textureSize(fieldTex, 0) - 1;
    ivec2 first = ivec2(gl_FragCoord.xy) * tileTexels - 1;
    vec4 m = vec4(0.0);
    for (int y = 0; y < tileTexels + 2; ++y)
        for (int x = 0; x < tileTexels + 2; ++x)
            m = max(m, texelFetch(fieldTex, clamp(first + ivec2(x, y), ivec2(0), last), 0));
    fragColor = m;
}
