#version 410 core
// The body physics' tracking terms at every field texel, so the flow window
// reads one texel per sample instead of six: the spatial gradient of the
// tracking signal (soft mask plus some luma, in uv units) and its change
// since the previous frame. Bilinear reads of this field between texel
// centres equal the same terms formed from bilinear reads of the field
// (both are linear in the texels), except within a few texels of the border
// where edge clamping differs.
// Output: rg gradient, b signal change (not yet divided by dt), a 0.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;

float sig(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return f.g * 0.75 + f.a * 0.25;
}

void main()
{
    vec2 e = fieldTexel;
    vec2 g = vec2((sig(uv + vec2(e.x, 0.0)) - sig(uv - vec2(e.x, 0.0))) / (2.0 * e.x),
                  (sig(uv + vec2(0.0, e.y)) - sig(uv - vec2(0.0, e.y))) / (2.0 * e.y));
    vec4 v = fxFinite(texture(physVTex, uv));
    fragColor = vec4(g, sig(uv) - (v.b * 0.75 + v.a * 0.25), 0.0);
}
