#version 410 core
// Debris draw, the layers that are not pieces, one program each
// (PICTURE_MODE): the effect picture as valid premultiplied RGBA (0), the
// pieces' glow (1: its alpha is its brightest channel) or a layer taken as it
// is (2: the contact shadows). uv comes from the pixel's position, as in the
// pieces' passes, so all agree to the bit.
// (The mode's #define and the colour helpers are compiled in after the
// #version line.)
out vec4 fragColor;

uniform sampler2D fxTex;     // mode 0
uniform sampler2D layerTex;  // modes 1 and 2
uniform vec4 viewport;       // the output's viewport: x, y, width, height

void main()
{
#if PICTURE_MODE == 0
    fragColor = validPM(texture(fxTex, (gl_FragCoord.xy - viewport.xy) / viewport.zw));
#else
    vec4 layer = texelFetch(layerTex, ivec2(gl_FragCoord.xy - viewport.xy), 0);
#if PICTURE_MODE == 1
    layer = glowPM(layer.rgb);
#endif
    fragColor = layer;
#endif
}
