#version 410 core
// The naive single-pass water look: the yardstick the plug-in is measured
// against. It is what a user would otherwise load: one fragment shader that
// draws the same water figure as effects/water/water.glsl from the keyed input
// alone, evaluating everything per pixel over the whole frame at full size:
//
// - waves: the wave height (three octaves of 3D simplex noise) at the pixel
//   and one step along x and y, for the slopes: 9 simplex noises;
// - two caustic sums (5 iterations each);
// - two plume noises (fbm3, 4 simplex octaves each): 8 simplex noises;
// - then the plug-in's main-pass composition: the picture refracted by the
//   slopes with its luma through the palette (5 input taps), caustics and a
//   glint, the splash plume behind the body (6 taps along the splash
//   direction) and two layers of spray droplets (1 tap each).
//
// There is no analysis and no memory: the input's alpha at full resolution
// stands in for the mask field and both of its blurs (so the surface, the
// plume and the droplets cannot be skipped away from the body, and nothing is
// drawn at reduced size), there is no body physics (no slosh, no inertia),
// and the optional 3D relighting is off as at the plug-in's defaults. The
// parameters are uniforms set to the plug-in's defaults, as the plug-in's are.
// Same formulas and constants as the plug-in's shader library; plain GLSL
// built-ins instead of the guarded ones.

in vec2 v_uv;
out vec4 fragColor;

uniform sampler2D inputTexture;  // premultiplied, the keyed performer
uniform vec2 maxUV;              // visible fraction of the input texture
uniform vec2 resolution;         // output size in pixels
uniform float time;              // seconds

uniform float Palette;
uniform float Ripple_Scale;
uniform float Speed;
uniform float Refraction;
uniform float Caustics;
uniform float Highlights;
uniform float Contrast;
uniform float Splash;
uniform float Splash_Angle;

#define TAU 6.28318530718

float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

vec3 hash32(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q = q + dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}

vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289(((x * 34.0) + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }
float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;
    i = _m289(i);
    vec4 p = _perm(_perm(_perm(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);
    vec4 norm = _tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

float fbm3(vec3 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 4; k++) {
        s += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}
// The performer: the keyed input's alpha, in place of the mask field.
float bodyAt(vec2 p) { return srcPM(p).a; }

vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}
vec3 hex(int h) { return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0; }
vec4 outPM(vec3 c, float a)
{
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
vec4 safePM(vec4 c)
{
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

const int WP[25] = int[25](
    0x05153d, 0x163983, 0x557fca, 0xcbe8fa, 0x0d2965,
    0x001a24, 0x007c91, 0x19d3e6, 0xeaffff, 0x00b3c7,
    0x050505, 0x1c1c3a, 0x6a6aa0, 0xf0f0ff, 0x3a3a70,
    0x03170a, 0x0f7a2a, 0x5dff6e, 0xeaffe0, 0x22c940,
    0x0a1220, 0x4a6a90, 0xa8d4ff, 0xffffff, 0x7fb2ff
);
vec3 wpal(int p, int i) { return hex(WP[clamp(p, 0, 4) * 5 + clamp(i, 0, 4)]); }

float causticRaw(vec2 uv, float t)
{
    vec2 p = uv * TAU - 250.0;
    vec2 i = p;
    float c = 1.0;
    float inten = 0.005;
    for (int n = 0; n < 5; n++) {
        float tt = t * (1.0 - 3.5 / float(n + 1));
        i = p + vec2(cos(tt - i.x) + sin(tt + i.y), sin(tt - i.y) + cos(tt + i.x));
        c += 1.0 / length(vec2(p.x / (sin(i.x + tt) / inten), p.y / (cos(i.y + tt) / inten)));
    }
    return c / 5.0;
}

float causticShape(float c)
{
    float cc = 1.17 - pow(abs(c), 1.4);
    return clamp(pow(abs(cc), 8.0), 0.0, 1.0);
}

float waveH(vec2 p, float t)
{
    return snoise(vec3(p, t * 0.35)) * 0.6
         + snoise(vec3(p * 2.3 + 4.0, t * 0.5)) * 0.3
         + snoise(vec3(p * 5.1 + 9.0, t * 0.8)) * 0.1;
}

void main()
{
    vec2 uv = v_uv;
    vec2 P = toP(uv);
    float px = 1.0 / max(resolution.y, 1.0);
    float t = time * Speed;
    float ang = radians(Splash_Angle);
    vec2 dir = vec2(cos(ang), sin(ang));

    // Waves: slopes of the wave height by finite differences.
    vec2 wp = P * Ripple_Scale;
    float e = 0.03;
    float h0 = waveH(wp, t);
    vec2 g = vec2(waveH(wp + vec2(e, 0.0), t) - h0, waveH(wp + vec2(0.0, e), t) - h0) / e;
    // The two caustic sums.
    float c1 = causticRaw(wp * 0.5, t * 0.6);
    float c2 = causticRaw(wp * 0.85 + 3.1, t * 0.6 + 1.3);
    // The two plume noises, along and across the splash direction.
    vec2 ax = vec2(dot(P, dir), dot(P, vec2(-dir.y, dir.x)));
    float n1 = fbm3(vec3(ax.x * 3.0 - t * 1.1, ax.y * 7.0, t * 0.25));
    float n2 = fbm3(vec3(ax.x * 9.0 - t * 2.0, ax.y * 20.0, t * 0.4 + 5.0));

    int pal = int(Palette + 0.5);
    vec3 deep = wpal(pal, 0);
    vec3 mid = wpal(pal, 1);
    vec3 bright = wpal(pal, 2);
    vec3 highlight = wpal(pal, 3);
    vec3 splash = wpal(pal, 4);

    // Water surface: the picture refracted by the slopes, its luma through
    // the palette, caustics and a glint on top.
    vec2 ruv = uv + vec2(g.x / ASPECT(), g.y) * Refraction * 0.01;
    float body = bodyAt(ruv);
    vec3 s = srcRGB(ruv);
    float L = pow(clamp(luma(s), 0.0, 1.0), mix(1.7, 0.6, Contrast));
    float caus = max(causticShape(c1), 0.7 * causticShape(c2));
    vec2 o = vec2(2.0, 2.0) / resolution;
    vec2 lg = vec2(luma(srcRGB(ruv + vec2(o.x, 0.0))) - luma(srcRGB(ruv - vec2(o.x, 0.0))),
                   luma(srcRGB(ruv + vec2(0.0, o.y))) - luma(srcRGB(ruv - vec2(0.0, o.y))));
    vec3 N = normalize(vec3(-(g * 0.3 + lg * 5.0), 1.0));
    vec3 Ld = normalize(vec3(-0.5, 0.6, 0.65));
    float glint = pow(max(reflect(-Ld, N).z, 0.0), 20.0);
    float v = L * 0.9 + caus * Caustics * 0.45 * (0.25 + L);
    vec3 col = grad4(v, deep, mid, bright, highlight);
    col = col + highlight * glint * Highlights * (0.35 + L);
    vec4 res = outPM(col, body);

    // Splash plume streaming off the body along dir, behind the water body.
    float infl = 0.0;
    for (int k = 1; k <= 6; k++) {
        float d = float(k) / 6.0;
        infl = max(infl, bodyAt(toUV(P - dir * d * 0.38 * Splash)) * (1.0 - d * 0.75));
    }
    float sm = infl * 1.25 + (n1 - 0.5) * 0.85 + (n2 - 0.5) * 0.35;
    float a = smoothstep(0.5, 0.58, sm) * step(0.001, Splash);
    float streak = clamp(pow(n2, 1.6) * 1.2 + caus * 0.5 * Caustics, 0.0, 1.0);
    vec3 sc = grad4(clamp(streak * 0.55 + (n1 - 0.35) * 0.35, 0.0, 1.0), deep, splash, bright, highlight);
    res = over(res, outPM(sc, a * 0.95));

    // Spray droplets: one candidate per cell of a grid drifting along dir,
    // born on the body's edge. Layer 1 lies in front of layer 0.
    for (int layer = 0; layer < 2; layer++) {
        float fl = float(layer);
        float cs = layer == 0 ? 0.022 : 0.034;
        vec2 vel = dir * (0.18 + 0.1 * fl) * max(Speed, 0.05);
        vec2 Q = P - vel * time;
        vec2 cid = floor(Q / cs);
        vec3 dh = hash32(cid + 7.7 + fl * 31.0);
        float life = 1.4 + dh.x;
        float age = fract(time / life + dh.z) * life;
        vec2 cur = (cid + 0.3 + 0.4 * dh.xy) * cs + vel * time;
        float bf = bodyAt(toUV(cur - vel * age));
        float ok = smoothstep(0.3, 0.45, bf) * (1.0 - smoothstep(0.8, 0.95, bf)) * step(dh.y, Splash * 0.9);
        float rr = cs * (0.08 + 0.1 * dh.z) * (1.0 - 0.6 * age / life);
        float dd = length(P - cur);
        float drop = ok * (1.0 - smoothstep(rr - px, rr + px, dd)) * (1.0 - age / life);
        vec3 dc = mix(bright, highlight, smoothstep(rr, 0.0, dd));
        res = over(outPM(dc, drop), res);
    }

    fragColor = safePM(res);
}
