#version 410 core
// Widens the main pass's coverage (r) by `reach` tiles each way, for the main
// wrapper's inertia, which may show the effect's picture that far from where
// the effect drew it, and puts together the classes (a) of the tiles it
// widens over; g and b (where the main pass reads the pre-pass and the
// state) are kept as they are. Every channel is the union of the coverage
// in coverTex and the one in secondTex (the same coverage worked out at the
// resolution of the pre-pass and the state, or coverTex again).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D coverTex;
uniform sampler2D secondTex;
uniform ivec2 reach;

void main()
{
    ivec2 last = textureSize(coverTex, 0) - 1;
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec2 reads = max(texelFetch(coverTex, at, 0).gb, texelFetch(secondTex, at, 0).gb);
    float r = 0.0;
    int bits = 0;
    for (int y = -reach.y; y <= reach.y; ++y) {
        for (int x = -reach.x; x <= reach.x; ++x) {
            ivec2 t = clamp(at + ivec2(x, y), ivec2(0), last);
            vec4 a = texelFetch(coverTex, t, 0);
            vec4 b = texelFetch(secondTex, t, 0);
            r = max(r, max(a.r, b.r));
            bits |= int(a.a * 255.0 + 0.5) | int(b.a * 255.0 + 0.5);
        }
    }
    fragColor = vec4(r, reads, float(bits) / 255.0);
}
