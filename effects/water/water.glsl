// Quorl Water: the keyed performer as a refracting, caustic-lit water body with
// a splash plume and spray droplets. The smooth, expensive fields are drawn at
// reduced size: fxPre (wave slopes and two caustic sums) and fxState (the two
// plume noises); main reads them back filtered and stays cheap per pixel.

// Five colours per palette: deep, mid, bright, highlight, splash.
#define HEXC(h) (vec3(float(((h) >> 16) & 255), float(((h) >> 8) & 255), float((h) & 255)) / 255.0)
const vec3 WP[25] = vec3[25](
    HEXC(0x05153d), HEXC(0x163983), HEXC(0x557fca), HEXC(0xcbe8fa), HEXC(0x0d2965),
    HEXC(0x001a24), HEXC(0x007c91), HEXC(0x19d3e6), HEXC(0xeaffff), HEXC(0x00b3c7),
    HEXC(0x050505), HEXC(0x1c1c3a), HEXC(0x6a6aa0), HEXC(0xf0f0ff), HEXC(0x3a3a70),
    HEXC(0x03170a), HEXC(0x0f7a2a), HEXC(0x5dff6e), HEXC(0xeaffe0), HEXC(0x22c940),
    HEXC(0x0a1220), HEXC(0x4a6a90), HEXC(0xa8d4ff), HEXC(0xffffff), HEXC(0x7fb2ff)
);
vec3 wpal(int p, int i) { return WP[clamp(p, 0, 4) * 5 + clamp(i, 0, 4)]; }

// The parts of the look, as tile classes: the surface over the body, the
// plume and the spray droplets. A program compiled for the tiles of one class
// (FX_CLASS) draws only that class's parts; otherwise every part.
const int kSurface = 1;
const int kPlume = 2;
const int kDroplets = 4;
#ifdef FX_CLASS
#define WATER_PART(p) ((FX_CLASS & (p)) != 0)
#else
#define WATER_PART(p) true
#endif

// Raw caustic sum at uv and time t (sharpened later by causticShape).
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

// Turns a raw caustic sum into thin bright lines, 0..1.
float causticShape(float c)
{
    float cc = 1.17 - pow(c, 1.4);
    float c2 = cc * cc;
    float c4 = c2 * c2;
    return clamp(c4 * c4, 0.0, 1.0);
}

// Wave height: three octaves of simplex noise moving at different speeds.
float waveH(vec2 p, float t)
{
    return snoise(vec3(p, t * 0.35)) * 0.6
         + snoise(vec3(p * 2.3 + 4.0, t * 0.5)) * 0.3
         + snoise(vec3(p * 5.1 + 9.0, t * 0.8)) * 0.1;
}

// Pre-pass: (wave slope along P x, along P y, caustic sum 1, caustic sum 2);
// zero away from the body and from where the plume can reach. On tiles
// whose class lacks the surface only the plume's first sum is made.
vec4 fxPre(vec2 uv)
{
    vec2 dirS = vec2(cos(radians(Splash_Angle)), sin(radians(Splash_Angle)));
    // Near when the wide blur covers the pixel or the body lies up to
    // 0.38 * Splash behind it, against the plume direction.
    float near = field(uv).b * 10.0;
    for (int k = 1; k <= 6; k++)
        near = max(near, field(toUV(toP(uv) - dirS * float(k) / 6.0 * 0.38 * Splash)).g);
    if (near < 0.002) return vec4(0.0);

    // precise: the compiler may not fold these into their uses differently in
    // the class programs, whose sums must match the full program's to the bit.
    precise vec2 wp = toP(uv) * Ripple_Scale;
    precise float t = time * Speed;
    // Only the surface reads the wave slopes and the second sum; the plume
    // reads the first.
    vec2 g = vec2(0.0);
    float c2 = 0.0;
    if (WATER_PART(kSurface)) {
        float e = 0.03;
        float h0 = waveH(wp, t);
        g = vec2(waveH(wp + vec2(e, 0.0), t) - h0, waveH(wp + vec2(0.0, e), t) - h0) / e;
        c2 = causticRaw(wp * 0.85 + 3.1, t * 0.6 + 1.3);
    }
    return vec4(g.x, g.y, causticRaw(wp * 0.5, t * 0.6), c2);
}

// State pass: the two plume noises and the plume's reach there (n1, n2,
// infl, 0); zero away from the plume (a reach up to 0.03: the plume shows
// from 0.05).
vec4 fxState(vec2 uv)
{
    vec2 P = toP(uv);
    float t = time * Speed;
    float ang = radians(Splash_Angle);
    vec2 dir = vec2(cos(ang), sin(ang));
    // Position along and across the plume direction.
    vec2 ax = vec2(dot(P, dir), dot(P, vec2(-dir.y, dir.x)));
    // Small blur of the body behind the pixel, weaker the further back.
    float infl = 0.0;
    for (int k = 1; k <= 6; k++)
        infl = max(infl, field(toUV(P - dir * float(k) / 6.0 * 0.38 * Splash)).g * (1.0 - float(k) / 6.0 * 0.75));
    if (infl <= 0.03 || Splash <= 0.001) return vec4(0.0);

    // The water sloshes against the body's acceleration.
    vec2 slW = inertiaP(uv) * 30.0;
    float n1 = fbm3(vec3(ax.x * 3.0 - t * 1.1 + slW.x, ax.y * 7.0 + slW.y, t * 0.25));
    float n2 = fbm3(vec3(ax.x * 9.0 - t * 2.0 + slW.x * 2.0, ax.y * 20.0 + slW.y * 2.0, t * 0.4 + 5.0));
    return vec4(n1, n2, infl, 0.0);
}

// Spray droplets: stateless particles, one candidate per cell of a grid
// that drifts along the plume direction dir; born on the soft edge of the
// body, shrinking and fading over their life.
float dropCellSize(int layer) { return layer == 0 ? 0.022 : 0.034; }
vec2 dropVelocity(int layer, vec2 dir) { return dir * (0.18 + 0.1 * float(layer)) * max(Speed, 0.05); }
struct Droplet {
    vec2 centre;     // P space
    float radius;
    float lifeLeft;  // 1 at birth, 0 at the end of its life
    float ok;        // 0 where the cell has no droplet now
};
// The candidate of cell cid (whole numbers) of `layer` at the present time.
Droplet droplet(int layer, vec2 cid, vec2 dir)
{
    float cs = dropCellSize(layer);
    vec2 vel = dropVelocity(layer, dir);
    // The hash gives another droplet for a seed one unit in the last place
    // off, and fxCover (the layer a loop variable) must find the droplets of
    // main (its loop over the layers unrolled): the seed is precise, its
    // constant terms summed first, as main's optimiser always summed them.
    precise vec2 seed = cid + (7.7 + float(layer) * 31.0);
    vec3 dh = hash32(seed);
    float life = 1.4 + dh.x;
    float age = fract(time / life + dh.z) * life;
    Droplet d;
    d.centre = (cid + 0.3 + 0.4 * dh.xy) * cs + vel * time;
    float bf = field(toUV(d.centre - vel * age)).g;
    d.ok = smoothstep(0.3, 0.45, bf) * (1.0 - smoothstep(0.8, 0.95, bf)) * step(dh.y, Splash * 0.9);
    d.radius = cs * (0.08 + 0.1 * dh.z) * (1.0 - 0.6 * age / life);
    d.lifeLeft = 1.0 - age / life;
    return d;
}

// Whether a droplet of either layer can touch a pixel in the uv rectangle
// lo..hi: every cell under the rectangle is asked for its candidate.
bool dropletsIn(vec2 lo, vec2 hi, vec2 dir)
{
    vec2 Plo = toP(lo);
    vec2 Phi = toP(hi);
    // A droplet reaches one pixel past its radius; two more absorb a main
    // pass drawn at a slightly different resolution.
    float edge = 3.0 * PX();
    for (int layer = 0; layer < 2; layer++) {
        vec2 shift = dropVelocity(layer, dir) * time;
        float cs = dropCellSize(layer);
        ivec2 a = ivec2(floor((Plo - shift) / cs));
        ivec2 b = ivec2(floor((Phi - shift) / cs));
        for (int y = a.y; y <= b.y; y++) {
            for (int x = a.x; x <= b.x; x++) {
                Droplet d = droplet(layer, vec2(x, y), dir);
                if (d.ok > 0.0 && d.lifeLeft > 0.0 && length(d.centre - clamp(d.centre, Plo, Phi)) < d.radius + edge)
                    return true;
            }
        }
    }
    return false;
}
// The surface is drawn where the large blur is above this, here and in main.
const float kSurfaceEdge = 0.002;

// Coverage (the coverage pass): whether, on the uv rectangle lo..hi, the main
// pass draws anything, reads the pre-pass and reads the state, and which of
// its parts it may need there (kSurface, kPlume, kDroplets). Each is the main
// pass's own test with the field at a point replaced by its largest value
// over the rectangle the point can lie in.
FxCoverage fxCover(vec2 lo, vec2 hi)
{
    float ang = radians(Splash_Angle);
    vec2 dir = vec2(cos(ang), sin(ang));
    bool surface = fxFieldMax(lo, hi).b > kSurfaceEdge;
    float infl = 0.0;
    for (int k = 1; k <= 6; k++) {
        float d = float(k) / 6.0;
        vec2 o = toUV(dir * d * 0.38 * Splash);
        infl = max(infl, fxFieldMax(lo - o, hi - o).g * (1.0 - d * 0.75));
    }
    bool plume = infl > 0.05 && Splash > 0.001;
    bool droplets = dropletsIn(lo, hi, dir);
    int parts = (surface ? kSurface : 0) | (plume ? kPlume : 0) | (droplets ? kDroplets : 0);
    return FxCoverage(surface || plume || droplets, surface || plume, plume, parts);
}

void main()
{
    vec2 uv = i_uv / maxUV;
    vec2 P = toP(uv);
    float px = PX();
    vec4 F = field(uv);
    int pal = int(Palette + 0.5);
    vec3 deep = wpal(pal, 0);
    vec3 mid = wpal(pal, 1);
    vec3 bright = wpal(pal, 2);
    vec3 highlight = wpal(pal, 3);
    vec3 splash = wpal(pal, 4);
    vec4 res = vec4(0.0);
    float caus = 0.0;

    // The pre-pass ran only near the body or within the plume's reach, and
    // its caustic sums are at least 0.2 wherever it ran; a pixel whose
    // surrounding pre-pass texels are all zero lies well outside both the
    // surface's and the plume's own tests, so both are skipped there. Without
    // a pre-pass picture (preTexel 0) every pixel is tested.
    vec4 pre = preAt(uv);
    bool reached = pre.z > 0.0 || preTexel.x == 0.0;

    // Water surface over the body: the picture refracted by the wave slopes,
    // its luma mapped through the palette, caustics and a glint on top.
    if (WATER_PART(kSurface) && reached && F.b > kSurfaceEdge) {
        vec2 g = pre.xy;
        vec2 ruv = uv + vec2(g.x / ASPECT(), g.y) * Refraction * 0.01;
        float body = maskAt(ruv);
        vec3 s = srcRGB(ruv);
        float L = pow(clamp(luma(s), 0.0, 1.0), mix(1.7, 0.6, Contrast));
        caus = max(causticShape(pre.z), 0.7 * causticShape(pre.w));
        vec2 o = vec2(2.0, 2.0) / resolution;
        vec2 lg = vec2(luma(srcRGB(ruv + vec2(o.x, 0.0))) - luma(srcRGB(ruv - vec2(o.x, 0.0))),
                       luma(srcRGB(ruv + vec2(0.0, o.y))) - luma(srcRGB(ruv - vec2(0.0, o.y))));
        vec3 N = normalize(vec3(-(g * 0.3 + lg * 5.0), 1.0));
        vec3 Ld = normalize(vec3(-0.5, 0.6, 0.65));
        float r1 = max(reflect(-Ld, N).z, 0.0);
        float r4 = r1 * r1 * r1 * r1;
        float r16 = r4 * r4 * r4 * r4;
        float glint = r16 * r4;
        float v = L * 0.9 + caus * Caustics * 0.45 * (0.25 + L);
        vec3 col = grad4(v, deep, mid, bright, highlight);
        col = col + highlight * glint * Highlights * (0.35 + L);
        res = outPM(col, body);
    }

    // Splash plume streaming off the body along dir, behind the water body.
    float ang = radians(Splash_Angle);
    vec2 dir = vec2(cos(ang), sin(ang));
    // Where the state is at least as fine as the field (outputs over 540
    // rows), its reach read back filtered stands in for the six reads of the
    // field; on a coarser state that would move the plume's edge, so the
    // reads are made here. Every pixel makes as many reads, so a renderer
    // that runs both sides of a branch still skips the loop whole.
    vec4 nn = WATER_PART(kPlume) && reached ? stateAt(uv) : vec4(0.0);
    bool fromState = stateTexel.y <= fieldTexel.y;
    float infl = fromState ? nn.z : 0.0;
    int taps = fromState ? 0 : 6;
    for (int k = 1; k <= taps && WATER_PART(kPlume) && reached; k++) {
        float d = float(k) / 6.0;
        float f = field(toUV(P - dir * d * 0.38 * Splash)).g;
        infl = max(infl, f * (1.0 - d * 0.75));
    }
    if (infl > 0.05 && Splash > 0.001) {
        if (caus == 0.0) caus = causticShape(pre.z);
        float n1 = nn.x;
        float n2 = nn.y;
        float sm = infl * 1.25 + (n1 - 0.5) * 0.85 + (n2 - 0.5) * 0.35;
        float a = smoothstep(0.5, 0.58, sm) * step(0.001, Splash);
        float streak = clamp(pow(n2, 1.6) * 1.2 + caus * 0.5 * Caustics, 0.0, 1.0);
        vec3 sc = grad4(clamp(streak * 0.55 + (n1 - 0.35) * 0.35, 0.0, 1.0), deep, splash, bright, highlight);
        res = over(res, outPM(sc, a * 0.95));
    }

    // Spray droplets, layer 1 in front of layer 0; each pixel shows the
    // candidate of its own cell.
    for (int layer = 0; layer < 2 && WATER_PART(kDroplets); layer++) {
        vec2 cid = floor((P - dropVelocity(layer, dir) * time) / dropCellSize(layer));
        Droplet d = droplet(layer, cid, dir);
        float dd = length(P - d.centre);
        float drop = d.ok * (1.0 - smoothstep(d.radius - px, d.radius + px, dd)) * d.lifeLeft;
        vec3 dc = mix(bright, highlight, smoothstep(d.radius, 0.0, dd));
        res = over(outPM(dc, drop), res);
    }

    fragColor = safePM(vol3DPM(res, uv, Volume_3D));
}
