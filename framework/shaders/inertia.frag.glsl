#version 410 core
// The main wrapper's nine-tap golden-angle low-pass of the spring
// displacement, done once per frame at field size for large outputs.
// Output: rg low-passed displacement (uv), b 0, a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;  // host viewport height / width

void main()
{
    vec2 sum = vec2(0.0);
    for (int k = 0; k < 9; ++k) {
        float angle = 2.39996 * float(k);
        float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 offset = vec2(cos(angle) * radius * aspYX, sin(angle) * radius);
        float weight = k == 0 ? 2.0 : 1.0;
        sum += weight * texture(physTex, clamp(uv + offset, 0.0, 1.0)).ba;
    }
    fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
