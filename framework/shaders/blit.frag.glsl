#version 410 core
// Copies a picture over the host viewport: the intermediate (srcScale 1), or
// the host's input while the effect's programs are being made (srcScale its
// maxUV). The source's bilinear filter does any scaling.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 srcScale;
void main()
{
    fragColor = texture(src, uv * srcScale);
}
