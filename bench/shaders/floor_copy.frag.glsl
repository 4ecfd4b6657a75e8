#version 410 core
// The floor of every full-frame effect: one textured copy of the input over
// the whole output, one fetch per pixel.
in vec2 v_uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;  // visible fraction of the input texture
void main()
{
    fragColor = texture(inputTexture, v_uv * maxUV);
}
