#version 410 core
// Widens the main pass's coverage (r) by `reach` tiles each way, for the main
// wrapper's inertia, which may show the effect's picture that far from where
// the effect drew it, and puts together the classes (a) of the tiles it
// widens over; g and b (where the main pass reads the pre-pass and the
// state) are kept as they are.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D coverTex;
uniform ivec2 reach;

void main()
{
    ivec2 last = textureSize(coverTex, 0) - 1;
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 own = texelFetch(coverTex, at, 0);
    float r = 0.0;
    int bits = 0;
    for (int y = -reach.y; y <= reach.y; ++y) {
        for (int x = -reach.x; x <= reach.x; ++x) {
            vec4 t = texelFetch(coverTex, clamp(at + ivec2(x, y), ivec2(0), last), 0);
            r = max(r, t.r);
            bits |= int(t.a * 255.0 + 0.5);
        }
    }
    fragColor = vec4(r, own.gb, float(bits) / 255.0);
}
