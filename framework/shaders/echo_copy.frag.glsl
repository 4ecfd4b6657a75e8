#version 410 core
// Captures the visible area of the input into an echo slot.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
    fragColor = texture(inputTexture, uv * maxUV);
}
