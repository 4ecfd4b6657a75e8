#version 410 core
// Debris tiles: for each tile of an 80 x 45 grid over the output, which
// pieces can touch a pixel of it. 96 bits, 24 per channel as whole numbers
// (exact in a float), piece i in channel i / 24, bit i mod 24.
//
// A piece touches a pixel when the pixel is within its reach (the disc the
// draw pass tests before drawing it) or, near the floor, within its contact
// shadow. The projection below is the draw pass's own; the shadow is cut
// where it falls under 5e-8 of full strength. Tiles are tested a little
// larger than they are, so a pixel on a tile's edge is never missed.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex;  // pos.uv, vel.uv
uniform sampler2D s1Tex;  // life
uniform sampler2D s2Tex;  // size
uniform sampler2D s3Tex;  // z
uniform vec2 tiles;       // the grid, (80, 45)
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;

void main()
{
    vec2 t = floor(uv * tiles);
    float margin = 1e-4;
    vec2 lo = t / tiles - margin;
    vec2 hi = (t + 1.0) / tiles + margin;
    vec2 loP = vec2(lo.x * aspect, lo.y);
    vec2 hiP = vec2(hi.x * aspect, hi.y);
    vec2 C = vec2(aspect * 0.5, 0.5);

    vec4 bits = vec4(0.0);
    for (int i = 0; i < 96; ++i) {
        float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
        if (life <= 0.0)
            continue;
        vec4 t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float size = texelFetch(s2Tex, ivec2(i, 0), 0).r;
        float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;
        vec2 pos = t0.xy;
        vec2 vel = t0.zw;

        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(pos.x * aspect, pos.y) - C) * persp;
        vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
        float spd = length(vP);
        float sz0 = size * persp;
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;

        vec2 nearest = clamp(cp, loP, hiP);
        bool touches = distance(nearest, cp) <= ext * 1.0001 + 1e-5;
        if (!touches && life >= 0.001 && pos.y - 0.03 < 0.2 && lo.y < 0.08) {
            float reach = sqrt(max(sz0 * sz0 * 2.0, 1e-6) * 16.2);
            touches = abs(nearest.x - cp.x) <= reach;
        }
        if (touches) {
            int word = i / 24;
            float bit = exp2(float(i - word * 24));
            bits[word] += bit;
        }
    }
    fragColor = bits;
}
