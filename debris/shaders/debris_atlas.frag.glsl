#version 410 core
// Debris atlas: 12 x 8 tiles of 32 x 32 texels, piece i in column i mod 12,
// row i / 12 (row 0 at the bottom). A piece born this frame captures a
// square of the effect picture around its birth point (half-side = its
// size, in frame heights); every other tile is copied over unchanged.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect picture, premultiplied
uniform sampler2D prevAtlas;  // last frame's atlas
uniform sampler2D s0Tex;      // the state just written this frame
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
    vec2 tiles = vec2(12.0, 8.0);
    ivec2 t = ivec2(floor(uv * tiles));
    int i = clamp(t.y * 12 + t.x, 0, 95);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (s2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * tiles) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = texture(fxTex, c + loc * s2.r * vec2(1.0 / aspect, 1.0));
}
