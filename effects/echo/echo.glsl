// Quorl Echo: the keyed performer trailed by up to four echoes of itself from
// the framework's history (echoTex0 newest): each older one further back in
// time, so further back along the body's path, and pushed a step further
// along a steady drift, so the echoes fan out while the body stands still;
// tinted from the palette and fading with age, with a soft glow where echoes
// overlap each other or the body. fxPre, at a small fixed size, makes the
// overlap the glow comes from.

// Four echo tints per palette, newest first, then the glow colour.
const int EP[20] = int[20](
    0xff3df2, 0x9a5cff, 0x2fd6ff, 0x2f6bff, 0xff9cf8,  // Neon
    0xffb03a, 0xff6a2a, 0xe0264a, 0x8a1f8a, 0xffc070,  // Ember
    0x7dff9a, 0x2fe0c0, 0x3a8cff, 0x8a5cff, 0xa8ffd8,  // Aurora
    0xf4f4f4, 0xb4b4bc, 0x80808e, 0x52525e, 0xffffff   // Mono
);
vec3 epal(int p, int i) { return hex(EP[clamp(p, 0, 3) * 5 + clamp(i, 0, 4)]); }

// The parts of the look, as tile classes: the body, and the echoes with
// their glow. A program compiled for the tiles of one class (FX_CLASS)
// draws only that class's parts; otherwise both.
const int kBody = 1;
const int kEchoes = 2;
#ifdef FX_CLASS
#define ECHO_PART(p) ((FX_CLASS & (p)) != 0)
#else
#define ECHO_PART(p) true
#endif

// How far each echo is pushed by the drift (uv, per echo, times Drift), and
// how far around a point the glow reads the echoes.
const float kDriftStep = 0.05;
const float kGlowRadius = 0.02;

// Shift (uv) at which echo k is read: the echo then shows up that far
// against the drift direction, further for older echoes. Each axis stays
// within echoReach(k).
vec2 echoShift(int k)
{
    float a = radians(Drift_Angle);
    vec2 d = -vec2(cos(a), sin(a)) * Drift * kDriftStep * float(k + 1);
    d.x /= max(ASPECT(), 1.0);  // round on landscape pictures; never longer than kDriftStep in uv
    return d;
}
float echoReach(int k)
{
    return Drift * kDriftStep * float(k + 1);
}

// Coverage of a premultiplied picture e (the present or a past frame) under
// the mask options, never more than its alpha allows: a faint or fading
// edge, whose colour cannot be told, keys softly instead of flickering.
float keyOf(vec4 e)
{
    return min(fxKey(e), smoothstep(0.0, 0.5, e.a));
}

// Weight of echo k: shown up to Echoes (the last one partly), fading with
// its age.
float echoWeight(int k)
{
    if (k >= echoCount) return 0.0;
    float shown = clamp(Echoes - float(k), 0.0, 1.0);
    return shown * exp(-echoAge[k] * Fade * 4.0) * 0.9;
}

// Pre-pass: (overlap of the echoes and the body, 0, 0, 0): soft, so it is
// made small and read back filtered.
vec4 fxPre(vec2 uv)
{
    // The overlap: the sum of the soft echo and body coverages less the
    // largest of them, exactly 0 where at most one of them is present.
    float body = keyOf(srcPM(uv));
    float sum = body;
    float most = body;
    for (int k = 0; k < 4; k++) {
        float w = echoWeight(k);
        vec2 p = uv + echoShift(k);
        float a = keyOf(echoAt(k, p));
        for (int t = 0; t < 4; t++) {
            vec2 o = vec2(t == 0 ? 1.0 : (t == 1 ? -1.0 : 0.0), t == 2 ? 1.0 : (t == 3 ? -1.0 : 0.0));
            a += keyOf(echoAt(k, p + o * kGlowRadius));
        }
        a = a / 5.0 * w;
        sum += a;
        most = max(most, a);
    }
    return vec4(sum - most, 0.0, 0.0, 0.0);
}

// Coverage (the coverage pass): whether, on the uv rectangle lo..hi, the main
// pass draws anything (x) and reads the pre-pass (y); it never reads a state
// (z). Parts: the body where the wide blur reaches, the echoes and their
// glow where some echo lies within its reach.
// The body is drawn where the large blur is above this, here and in main.
const float kBodyEdge = 0.002;

FxCoverage fxCover(vec2 lo, vec2 hi)
{
    bool body = fxFieldMax(lo, hi).b > kBodyEdge;
    bool echoes = false;
    for (int k = 0; k < 4; k++) {
        vec2 r = vec2(echoReach(k) + kGlowRadius + 1e-4);
        echoes = echoes || (echoWeight(k) > 0.0 && fxEchoMax(lo - r, hi + r)[k] > 0.0);
    }
    int parts = (body ? kBody : 0) | (echoes ? kEchoes : 0);
    return FxCoverage(body || echoes, echoes, false, parts);
}

void main()
{
    vec2 uv = i_uv / maxUV;
    int pal = int(Palette + 0.5);
    vec4 res = vec4(0.0);

    // The echoes, oldest at the back, each its own picture keyed and tinted
    // by its palette colour; then the glow over them.
    if (ECHO_PART(kEchoes)) {
        for (int k = 3; k >= 0; k--) {
            float w = echoWeight(k);
            vec4 e = echoAt(k, uv + echoShift(k));
            float a = keyOf(e) * w;
            vec3 ec = e.a > 1e-4 ? e.rgb / e.a : vec3(0.0);
            vec3 col = mix(ec, epal(pal, k) * (0.35 + 1.1 * luma(ec)), 0.8);
            res = over(outPM(col, a), res);
        }
        float g = Glow * smoothstep(0.0, 0.6, preAt(uv).x);
        res = over(outPM(epal(pal, 4), g * 0.8), res);
    }

    // The body itself, in front, where the wide blur says it can be.
    if (ECHO_PART(kBody) && field(uv).b > kBodyEdge) {
        vec4 s = srcPM(uv);
        res = over(outPM(s.a > 1e-4 ? s.rgb / s.a : vec3(0.0), keyOf(s)), res);
    }

    fragColor = safePM(res);
}
