#version 410 core
// Debris draw, the layers that are not pieces: the effect picture as valid
// premultiplied RGBA (pictureWeight 1) under a layer read at the same
// pixel, or that layer alone (pictureWeight 0). The layer is the pieces'
// glow (layerMode 1: its alpha is its brightest channel), one taken as it
// is (layerMode 2: the contact shadows), or none (layerMode 0). uv comes
// from the pixel's position, as in the pieces' passes, so all agree to the
// bit.
// (The colour helpers are compiled in after the #version line.)
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D layerTex;
uniform vec4 viewport;  // the output's viewport: x, y, width, height
uniform float pictureWeight;
uniform int layerMode;

void main()
{
    vec4 picture = vec4(0.0);
    if (pictureWeight > 0.5)
        picture = validPM(texture(fxTex, (gl_FragCoord.xy - viewport.xy) / viewport.zw));
    vec4 layer = vec4(0.0);
    if (layerMode != 0) {
        layer = texelFetch(layerTex, ivec2(gl_FragCoord.xy - viewport.xy), 0);
        if (layerMode == 1)
            layer = glowPM(layer.rgb);
    }
    fragColor = layer + picture * (1.0 - layer.a);
}
