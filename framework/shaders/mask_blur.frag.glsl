#version 410 core
// One direction of the mask field's separable blurs. The horizontal pass
// blurs r into g (sigma 2 texels) and b (sigma 12, reach 21 texels by a
// stride of 3); the vertical pass blurs g and b along y. r and a pass through.
// Every tap lies on a texel of the source (the same size as the target), so
// each is one fetch, clamped at the edges.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis
uniform float passIndex;  // 0 horizontal, 1 vertical

void main()
{
    bool horizontal = passIndex < 0.5;
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 step = horizontal ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 last = textureSize(src, 0) - 1;
    vec4 c = texelFetch(src, at, 0);
    float smallSum = 0.0, smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texelFetch(src, clamp(at + step * i, ivec2(0), last), 0);
        smallSum += w * (horizontal ? s.r : s.g);
        smallWeight += w;
    }
    float largeSum = 0.0, largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texelFetch(src, clamp(at + step * (i * 3), ivec2(0), last), 0);
        largeSum += w * (horizontal ? s.r : s.b);
        largeWeight += w;
    }
    fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
