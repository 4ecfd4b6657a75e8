#version 410 core
// Debris draw, first step: the effect picture alone over the whole output,
// as valid premultiplied RGBA. The pieces are then drawn over the tiles
// that list any (debris_draw). uv comes from the pixel's position, as in
// debris_draw, so both agree to the bit.
out vec4 fragColor;

uniform sampler2D fxTex;
uniform vec4 viewport;  // the output's viewport: x, y, width, height

void main()
{
    vec4 f = texture(fxTex, (gl_FragCoord.xy - viewport.xy) / viewport.zw);
    float a = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, vec3(0.0), vec3(a)), a);
}
