#version 410 core
// Mask field: one 480-wide texel per output texel, the input box-filtered by
// four bilinear taps at the centres of the texel's quarters.
// Output: r coverage, g and b left for the blur passes, a luma of the
// premultiplied input.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

// The input at p (0..1 over the visible picture), kept half a texel inside
// the visible area so bilinear reads never mix in a host's padding texels; a
// NaN or infinite component counts as 0, others are kept within the half-float
// range the field is stored in.
vec4 inputAt(vec2 p)
{
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return fxFinite(texture(inputTexture, clamp(p * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel))));
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = inputAt(p);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float mm = c.a;
        if (mode == 1)
            mm = fxLumaKey(c, lumaKey);
        else if (mode == 2)
            mm = 1.0;
        m += mm;
        l += y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
