#version 410 core
// Copies a picture over the host viewport: the intermediate picture, or
// the input while the programs are made; the texture's filter does the
// scaling. srcScale is the uv of the picture's far corner in src (1, 1 when
// it fills the texture), srcLimit the farthest uv read, half a texel inside
// a picture that does not fill src, so that bilinear reads never mix in the
// texels beyond it.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 srcScale;
uniform vec2 srcLimit;
void main()
{
    fragColor = texture(src, min(uv * srcScale, srcLimit));
}
