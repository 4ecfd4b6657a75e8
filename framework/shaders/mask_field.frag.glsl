#version 410 core
// Mask field: one 480-wide texel per output texel, the input box-filtered by
// four bilinear taps at the centres of the texel's quarters.
// Output: r coverage, g and b left for the blur passes, a luma of the
// premultiplied input.
// With FX_WITH_MOTION the same draw also writes the motion field (see
// motionAt) to its second target from the same four reads of the input: the
// two are independent, and drawn together they cost the frame one pass.
in vec2 uv;
layout(location = 0) out vec4 fragColor;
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

#ifdef FX_WITH_MOTION
// Motion at field size: this frame's luma (lc, the mean of the four taps'
// luma) against the previous frame's (kept in b), and a fading, slowly
// spreading trail of it.
// Output: r trail, g raw motion, b luma (next frame's reference), a 1.
layout(location = 1) out vec4 motionColor;
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

// The previous frame's field at q, sound whatever reached it.
vec4 prevAt(vec2 q)
{
    return fxFinite(texture(prevTex, q));
}

vec4 motionAt(float lc)
{
    vec4 p = prevAt(uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (prevAt(uv + vec2(fieldTexel.x, 0.0)).r + prevAt(uv - vec2(fieldTexel.x, 0.0)).r +
                       prevAt(uv + vec2(0.0, fieldTexel.y)).r + prevAt(uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    return vec4(hist, raw, lc, 1.0);
}
#endif

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    float lc = 0.0;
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
        lc += dot(c.rgb, vec3(0.299, 0.587, 0.114));
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
#ifdef FX_WITH_MOTION
    motionColor = motionAt(lc * 0.25);
#endif
}
