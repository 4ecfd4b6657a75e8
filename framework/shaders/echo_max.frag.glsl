#version 410 core
// The largest alpha of each echo over each tile of the tile grid: one texel a
// tile, channel i for echo i (echo0 newest), the maximum over the
// echo texels a bilinear read anywhere on the tile can mix in, with a ring of
// one more texel each way against rounding.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D echo0, echo1, echo2, echo3;
uniform vec2 cell;  // one tile in uv

float tileAlpha(sampler2D echo)
{
    ivec2 s = textureSize(echo, 0);
    vec2 lo = floor(gl_FragCoord.xy) * cell;
    // A read at p mixes texels floor(p * s - 0.5) and the next one.
    ivec2 a = clamp(ivec2(floor(lo * vec2(s) - 0.5)) - 1, ivec2(0), s - 1);
    ivec2 b = clamp(ivec2(floor((lo + cell) * vec2(s) - 0.5)) + 2, ivec2(0), s - 1);
    float m = 0.0;
    for (int y = a.y; y <= b.y; ++y)
        for (int x = a.x; x <= b.x; ++x)
            m = max(m, texelFetch(echo, ivec2(x, y), 0).a);
    return m;
}

void main()
{
    fragColor = vec4(tileAlpha(echo0), tileAlpha(echo1), tileAlpha(echo2), tileAlpha(echo3));
}
