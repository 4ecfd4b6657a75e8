#version 410 core
// Captures the visible area of the input into an echo slot; a NaN or
// infinite component is stored as 0.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
    fragColor = fxFinite(texture(inputTexture, uv * maxUV));
}
