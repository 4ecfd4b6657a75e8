#version 410 core
// The low-passed spring displacement the main wrapper moves the effect by,
// once per frame into a target kInertiaCell times coarser than the physics
// field, read back filtered. The per-texel spring is noisy (each texel's
// flow is measured on its own): each texel here is the tent-weighted mean of
// the 2 kInertiaCell x 2 kInertiaCell physics texels around its centre, every
// tap on a texel corner (an exact mean of four), so no texel's noise passes
// alone and the filtered read-back has no step a fast move could tear the
// picture along. Output: rg low-passed displacement (uv), b 0, a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;

const int kInertiaCell = 16;  // physics texels per output texel, as the target's size (AnalysisTargets)

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(physTex, 0));
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int j = 0; j < kInertiaCell; ++j) {
        for (int i = 0; i < kInertiaCell; ++i) {
            // -(kInertiaCell - 1) .. kInertiaCell - 1 texels in steps of 2.
            vec2 o = vec2(float(2 * i - kInertiaCell + 1), float(2 * j - kInertiaCell + 1));
            float w = (float(kInertiaCell) - abs(o.x) * 0.5) * (float(kInertiaCell) - abs(o.y) * 0.5);
            sum += w * texture(physTex, clamp(uv + o * texel, 0.0, 1.0)).ba;
            weights += w;
        }
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}
