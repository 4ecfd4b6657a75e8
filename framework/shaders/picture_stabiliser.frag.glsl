#version 410 core
// Steadies the coverage of the incoming picture: small alpha changes are
// followed at rate amin, large ones (real movement) are taken at once. The
// input is read over its whole allocated extent so the result can stand in
// for it with the same maxUV (filtered: the target is smaller under render
// scaling); the previous picture has the target's size, so its filtered reads
// land on texel centres and give each texel as it is. A NaN or infinite input
// component counts as 0.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = fxFinite(texture(inputTexture, uv));
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float a = c.a;
    if (warm > 0.5) {
        // The pictures are kept in 8 bits. Rounded to the nearest level, a
        // step of under half a level is never taken, so at rates of 0.5 and
        // below a leftover of a level or two would stay for good: the step
        // is rounded towards the new frame instead, at least one level a
        // frame, never past it.
        float v = mix(p.a, c.a, k) * 255.0;
        v = c.a < p.a ? floor(v + 1e-3) : ceil(v - 1e-3);
        a = clamp(v / 255.0, min(p.a, c.a), max(p.a, c.a));
    }
    // Colour from whichever frame has enough coverage to tell it.
    vec3 rgb = vec3(0.0);
    if (c.a > 0.02)
        rgb = c.rgb / c.a;
    else if (p.a > 1e-3)
        rgb = p.rgb / p.a;
    fragColor = vec4(rgb * a, a);
}
