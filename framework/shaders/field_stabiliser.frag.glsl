#version 410 core
// Steadies every channel of the mask field the same way the picture
// stabiliser steadies alpha. The previous field is read through fxFinite, so
// a NaN or infinity that reached it leaves with the next frame.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = fxFinite(texture(prevTex, uv));
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
