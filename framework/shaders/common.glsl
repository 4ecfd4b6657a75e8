// ---------------------------------------------------------------- QuorlFX common
// Shared library of every effect shader. It is compiled after the kit header
// (resolution, time, inputTexture, fragColor, i_uv), the parameter uniforms
// (Scope, Mask_Source, Luma_Key are always there, Inertia unless the effect
// moves with the body itself: FX_OWN_BODY_MOTION) and the safe-math
// library; calls of smoothstep, normalize, sqrt, pow, atan, log2 and log below
// are routed to the guarded fx versions when the shader is assembled.
//
// Positions p / uv are 0..1 across the visible input, (0,0) at the texture
// origin. P space is uv with x scaled by the aspect ratio (frame 1 unit high).
// Every texture holds premultiplied RGBA. Each sampling position is clamped to
// 0..1 first.

uniform vec2 maxUV;          // visible fraction of the input texture
uniform sampler2D maskField; // r mask, g small blur, b large blur, a luma
uniform vec2 fieldTexel;     // one mask-field texel in uv
uniform float beatClock;     // host bars elapsed, fractional

uniform sampler2D motionField; // r motion history, g raw motion, b luma
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }

uniform sampler2D physField; // rg body velocity (uv/s), ba spring displacement (uv)
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

uniform sampler2D stateTex; // effect memory of the previous frame
uniform vec2 stateTexel;
uniform float stateDt;      // seconds since the previous frame, clamped to 1/240..1/15 (1/60 after a reset)
uniform int stateIter;      // memory pass number within this frame, 0 .. stateIterations - 1
uniform int stateIterations; // memory passes a frame
uniform float stateStep;    // the seconds one pass advances: stateDt / stateIterations
uniform sampler2D echoTex0; // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;       // age of each past frame in seconds
uniform int echoCount;

// Past frame i (0 newest); any i other than 0, 1, 2 reads the oldest.
vec4 echoAt(int i, vec2 p)
{
    p = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, p);
    if (i == 1) return texture(echoTex1, p);
    if (i == 2) return texture(echoTex2, p);
    return texture(echoTex3, p);
}
// The effect's memory is read through fxFinite, so a NaN or infinity that
// reached it is gone after one more state pass.
vec4 stateAt(vec2 p) { return fxFinite(texture(stateTex, clamp(p, 0.0, 1.0))); }
// The state texel under p, unfiltered.
vec4 stateCell(vec2 p)
{
    ivec2 s = textureSize(stateTex, 0);
    ivec2 c = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(s)), ivec2(0), s - 1);
    return fxFinite(texelFetch(stateTex, c, 0));
}

uniform sampler2D preTex; // the reduced-size pre-pass picture
uniform vec2 preTexel;
vec4 preAt(vec2 p) { return texture(preTex, clamp(p, 0.0, 1.0)); }
// The pre-pass texel under p, unfiltered (for per-cell data).
vec4 preCell(vec2 p)
{
    ivec2 s = textureSize(preTex, 0);
    ivec2 c = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(s)), ivec2(0), s - 1);
    return texelFetch(preTex, c, 0);
}

uniform vec4 fxViewport; // the viewport drawn into: x, y, width, height in pixels
// This pixel's centre across the viewport, 0..1: what i_uv / maxUV
// interpolates to, but the same to the bit however the quad is drawn (whole,
// or in tiles whose interpolation rounds differently).
vec2 fxPixelPos() { return (gl_FragCoord.xy - fxViewport.xy) / fxViewport.zw; }

#define PI 3.14159265359
#define TAU 6.28318530718

// ---- coordinates
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
// One pixel in P space.
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
// rot2(a) * v turns v counter-clockwise by a.
mat2 rot2(float a) { return mat2(cos(a), sin(a), -sin(a), cos(a)); }

// ---- hashes, all 0..1
float hash11(float p)
{
    p = fract(p * 0.1031);
    p = p * (p + 33.33);
    p = p * (p + p);
    return fract(p);
}
float hash21(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q = q + dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q = q + dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}
vec3 hash32(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q = q + dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}
// Value noise, 0..1.
float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x),
               mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}

// ---- 3D simplex noise (mod-289 permutation polynomial), about -1..1
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289(((x * 34.0) + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }
float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // First corner and the simplex the point lies in.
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

    // Gradients from a 7x7 lattice mapped onto an octahedron.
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

// ---- fractal sums, about 0..1
float fbm2(vec2 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 5; k++) {
        s += a * vnoise(p);
        p = (rot2(0.5) * p) * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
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

// ---- input picture and performer mask
// Premultiplied input at p, read half a texel inside the visible area so a
// host's padding texels never bleed into the picture's edge.
vec4 srcPM(vec2 p)
{
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return texture(inputTexture, clamp(p * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel)));
}
// Straight input colour at p; black where the input is transparent.
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}
// The performer mask of a premultiplied colour c (the input's, or a past
// frame's) under the Scope / Mask_Source / Luma_Key options: 1 everywhere for
// Full Frame, else a luma key, everything, or alpha.
float fxKey(vec4 c)
{
    if (Scope < 0.5) return 1.0;
    int m = int(Mask_Source + 0.5);
    if (m == 1) return fxLumaKey(c, Luma_Key);
    if (m == 2) return 1.0;
    return c.a;
}
// Performer mask at full resolution.
float maskAt(vec2 p) { return fxKey(srcPM(p)); }
vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// ---- coverage (the coverage pass's fxCover)
uniform sampler2D fieldMax; // per tile of the tile grid: the largest field values a read on it can give
uniform sampler2D echoMax;  // per tile: the largest alpha a read of echo 0..3 (r..a) on it can give
uniform vec2 fxCoverCell;   // one coverage tile in uv
// The largest value of a per-tile maximum over the tiles under the uv
// rectangle lo..hi (positions outside 0..1 count as clamped, as reads are).
vec4 fxTileMax(sampler2D tileMax, vec2 lo, vec2 hi)
{
    ivec2 last = textureSize(tileMax, 0) - 1;
    // A rectangle edge on a tile edge belongs to either tile; the ring of
    // texels each tile's maximum includes makes the nearer one enough.
    ivec2 a = clamp(ivec2(floor(clamp(lo, 0.0, 1.0) / fxCoverCell + 1e-3)), ivec2(0), last);
    ivec2 b = clamp(ivec2(floor(clamp(hi, 0.0, 1.0) / fxCoverCell - 1e-3)), a, last);
    vec4 m = vec4(0.0);
    for (int y = a.y; y <= b.y; ++y)
        for (int x = a.x; x <= b.x; ++x)
            m = max(m, texelFetch(tileMax, ivec2(x, y), 0));
    return m;
}
// What fxCover answers for a rectangle of tiles: whether the main pass may
// draw anything but transparent black there (draw), read the pre-pass there
// (pre) or the state (state), and with tile classes the parts of the look it
// may need there (bits; 0 means every part).
struct FxCoverage {
    bool draw;
    bool pre;
    bool state;
    int parts;
};

// At least as large as field(p), channel by channel, for every p in lo..hi.
vec4 fxFieldMax(vec2 lo, vec2 hi) { return fxTileMax(fieldMax, lo, hi); }
// At least as large as echoAt(i, p).a in component i, for every p in lo..hi;
// 0 without an echo history.
vec4 fxEchoMax(vec2 lo, vec2 hi) { return fxTileMax(echoMax, lo, hi); }

// ---- volume relighting of a flat picture
// The field at uv and two texels either side along x and y: five fetches that
// serve every gradient of one relighting call.
struct FxNeighbourhood {
    vec4 F, Fx1, Fx0, Fy1, Fy0;
};
FxNeighbourhood fxNeighbourhood(vec2 uv)
{
    vec2 e = fieldTexel * 2.0;
    FxNeighbourhood n;
    n.F = field(uv);
    n.Fx1 = field(uv + vec2(e.x, 0.0));
    n.Fx0 = field(uv - vec2(e.x, 0.0));
    n.Fy1 = field(uv + vec2(0.0, e.y));
    n.Fy0 = field(uv - vec2(0.0, e.y));
    return n;
}
// Gradient of the body height (large blur with some of the small one).
vec2 fxBodyGradient(FxNeighbourhood n)
{
    return vec2((n.Fx1.b * 0.65 + n.Fx1.g * 0.35) - (n.Fx0.b * 0.65 + n.Fx0.g * 0.35),
                (n.Fy1.b * 0.65 + n.Fy1.g * 0.35) - (n.Fy0.b * 0.65 + n.Fy0.g * 0.35));
}
// Relief from the picture's luma, only inside the mask.
vec2 fxLumaRelief(FxNeighbourhood n)
{
    return vec2(n.Fx1.a - n.Fx0.a, n.Fy1.a - n.Fy0.a) * step(0.2, n.F.r);
}

// Relights straight colour col at uv by amt (0..1), reading the blurred mask
// as a height field. A flat field (r = g = b = 1, flat luma) gives col back;
// amt <= 0.001 returns col without any fetch.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
#ifdef FX_PLAIN
    return col;  // the plain main program runs only while the effect's relighting is off
#endif
    if (amt <= 0.001) return col;
    FxNeighbourhood n = fxNeighbourhood(uv);
    vec4 F = n.F;
    vec2 gB = fxBodyGradient(n);
    vec2 gL = fxLumaRelief(n);
    vec2 gM = vec2(n.Fx1.r - n.Fx0.r, n.Fy1.r - n.Fy0.r);  // the crisp mask gives a rim

    vec3 N = normalize(vec3(-(gB * 7.0 + gM * 1.2 + gL * 1.8), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    // Flat-surface references, so that a flat field changes nothing.
    float flatD = 0.3 + 1.0 * Ld.z;
    float flatS = pow(H.z, 40.0);
    float dif = (0.3 + 1.0 * clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    // Occlusion only where the large blur drops below 0.98.
    float ao = mix(1.0, smoothstep(0.0, 0.6, F.b) * 0.45 + 0.55, step(0.02, 1.0 - F.b));
    vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + vec3(spc, spc, spc) * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
}
// vol3D for a premultiplied colour.
vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// Gradient of maskField channel ch (0..3) in uv units, pointing inwards.
vec2 fieldGrad(vec2 p, int ch)
{
    vec2 e = fieldTexel * 1.5;
    return vec2(field(p + vec2(e.x, 0.0))[ch] - field(p - vec2(e.x, 0.0))[ch],
                field(p + vec2(0.0, e.y))[ch] - field(p - vec2(0.0, e.y))[ch]) / (2.0 * e);
}
// Four-stop gradient over t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}
// 0xRRGGBB to a 0..1 colour.
vec3 hex(int h)
{
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// ---- premultiplied output
// Straight colour and coverage to premultiplied.
vec4 outPM(vec3 c, float a)
{
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// Final guard: transparent black for any NaN or infinite component, else a
// valid premultiplied colour (0..1, colour never above alpha).
vec4 safePM(vec4 c)
{
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
// Premultiplied top over under.
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// ---- body motion in P space
// Body velocity in P units per second (with the same 1.6 gain everywhere).
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}
#ifndef FX_OWN_BODY_MOTION
// Spring lag and overshoot in P units, scaled by Inertia (which an effect that
// moves with the body itself does not have).
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}
#endif

// A glossy tube along the iso-line b = 0.5 + inset * 0.2 of the large blur,
// premultiplied; width <= 0.001 gives nothing.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy)
{
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    vec2 pp = uv * vec2(resolution.x / resolution.y, 1.0);
    float nz = (fbm2(pp * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);
    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz, nz) * 0.6, 1.0));
    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    // The highlight and the fresnel term add up past 1: kept within 0..1 so
    // that the tube stays valid premultiplied.
    return vec4(clamp(col, 0.0, 1.0) * al, al);
}

// Full 3D treatment of a premultiplied effect colour: relit dome (relief), an
// outline tube in the effect's own colour (edge) and a drop shadow (shadow).
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    FxNeighbourhood n = fxNeighbourhood(uv);
    vec4 F = n.F;
    vec2 gB = fxBodyGradient(n);
    vec2 gL = fxLumaRelief(n);
    vec3 N = normalize(vec3(-(gB * 7.5 + gL * 2.2) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings with the body's motion.
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float coat = pow(max(dot(N, Hk), 0.0), 110.0);
    float broad = pow(max(dot(N, Hk), 0.0), 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));
    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk * 1.0 + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-lit * 1.7);
    // Push away from grey to keep the colours vivid after the tone map.
    float Y = dot(lit, vec3(0.299, 0.587, 0.114));
    lit = mix(vec3(Y), lit, 1.18);
    // That push reaches past 0..1 on saturated colours, and straight colour
    // outside 0..1 premultiplies to colour above alpha (or below zero).
    vec4 r = vec4(clamp(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)), 0.0, 1.0) * fx.a, fx.a);

    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    // The shadow at uv is cast by the body up-left of it.
    float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55
             + smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// Whether make3DPM can draw anything where the effect drew nothing, on the
// uv rectangle lo..hi at strength s (Studio_3D): the outline tube lies where
// the large blur is above 0.3 (its band reaches no lower at any edge
// width), the drop shadows where the body's large blur up-left of the
// point, 0 to (0.02, 0.032) away, is above 0.05. For the coverage pass.
bool fxRelightReaches(vec2 lo, vec2 hi, float s)
{
    if (s <= 0.001) return false;
    return fxFieldMax(lo, hi).b > 0.3 || fxFieldMax(lo - vec2(0.02, 0.0), hi + vec2(0.0, 0.032)).b > 0.05;
}

// Lays the premultiplied overlay hud over straight colour col with coverage
// alpha, keeping soft edges right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}
