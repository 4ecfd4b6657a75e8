// Colour helpers of the debris draw (compiled in after a #version line).

// Straight colour of a premultiplied one; d where it is (nearly) transparent.
vec3 unpm(vec4 c, vec3 d)
{
    return c.a > 1e-3 ? c.rgb / c.a : d;
}

// Clamped to valid premultiplied RGBA: alpha in 0..1, colour at most alpha.
vec4 validPM(vec4 o)
{
    float a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}

// The glow of the pieces as premultiplied colour: its alpha is its
// brightest channel.
vec4 glowPM(vec3 glow)
{
    return vec4(glow, clamp(max(glow.r, max(glow.g, glow.b)), 0.0, 1.0));
}
