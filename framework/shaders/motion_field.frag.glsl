#version 410 core
// Motion at field size: this frame's luma against the previous frame's (kept
// in b), and a fading, slowly spreading trail of it.
// Output: r trail, g raw motion, b luma (next frame's reference), a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

// The input at p (0..1 over the visible picture), kept half a texel inside
// the visible area so bilinear reads never mix in a host's padding texels; a
// NaN or infinite component counts as 0, others are kept within the half-float
// range the field is stored in.
vec4 inputAt(vec2 p)
{
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return fxFinite(texture(inputTexture, clamp(p * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel))));
}
// The previous frame's field at q, sound whatever reached it.
vec4 prevAt(vec2 q)
{
    return fxFinite(texture(prevTex, q));
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        lc += dot(inputAt(p).rgb, vec3(0.299, 0.587, 0.114));
    }
    lc *= 0.25;
    vec4 p = prevAt(uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (prevAt(uv + vec2(fieldTexel.x, 0.0)).r + prevAt(uv - vec2(fieldTexel.x, 0.0)).r +
                       prevAt(uv + vec2(0.0, fieldTexel.y)).r + prevAt(uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
