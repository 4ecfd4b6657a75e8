#version 410 core
// Copies the intermediate picture over the host viewport; the target's
// bilinear filter does the upscaling.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main()
{
    fragColor = texture(src, uv);
}
