// Debris shading: how one piece looks at one pixel. Every piece is a small
// lit object cut from its atlas tile, with perspective from its depth,
// motion blur, flutter, an end-of-life blur, depth haze and a floor contact
// shadow; pieces nearer than the body lie over the effect, the others
// behind it. Compiled in after the draw program's #version line, after the
// debris hash, the pieces' reach and the colour helpers.
//
// A pixel's picture is, from the top: the front pieces in index order (a
// later piece over an earlier one), their glow, the effect picture, the
// back pieces in index order, their glow and the strongest contact shadow.
uniform sampler2D fxTex;     // the effect picture, premultiplied
uniform sampler2D atlasTex;  // 12 x 8 tiles, piece i at (i mod 12, i / 12)
uniform vec4 viewport;       // the output's viewport: x, y, width, height

uniform float ptime;
uniform float mTwinkle;
uniform float mGlow;  // how much of a piece's colour turns to glow (debrisGlow)
// Where a piece adds nothing: the draw programs, which shade one piece per
// pixel, drop the pixel, so a rasteriser may skip the rest for a whole
// block of such pixels; a shader visiting several pieces goes on.
#ifdef DEBRIS_SHAPE
#define NOTHING_HERE discard
#else
#define NOTHING_HERE return
#endif


// An angle for every input, 0 at the origin.
float satan(float y, float x)
{
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

// The pixel (placePixel) and what the pieces have laid on it so far.
vec2 uv;
vec2 P;
vec4 front = vec4(0.0);
vec4 back = vec4(0.0);
float floorShadow = 0.0;
vec3 glowF = vec3(0.0);
vec3 glowB = vec3(0.0);
bool shiny;
bool inShadowBand;
// Light around the pixel and light bounced up from the floor below it, the
// same for every piece: looked up (lightPixel) once a piece shows here.
bool lit = false;
vec3 env;
vec3 floorLight;

// Places the pixel: uv from its position in the output's viewport.
void placePixel()
{
    uv = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    P = vec2(uv.x * aspect, uv.y);
    shiny = mShape == 1 || mShape == 3 || mShape == 8;
    inShadowBand = uv.y < 0.08;
}

// The light around the placed pixel and below it on the floor.
void lightPixel()
{
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
}

// The contact shadow piece i casts on this pixel, kept as the strongest of
// all pieces' (it darkens by coverage only).
void shadePieceShadow(int i)
{
    Piece p = pieceAt(i);
    if (!castsShadow(p) || !inShadowBand)
        NOTHING_HERE;
    float hgt = p.pos.y - 0.03;
    vec2 sp = vec2(P.x - p.cp.x, (P.y - 0.03) * 5.0);
    floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(p.sz0 * p.sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) * 0.5);
}

// Piece i, whose look is L, over this pixel: laid over what the earlier
// pieces left in front of the body or behind it, and its glow added.
void shadePiece(int i, PieceLook L)
{
    if (L.life <= 0.0)
        NOTHING_HERE;
    vec2 dp0 = P - L.cp;
    if (dot(dp0, dp0) > L.ext * L.ext)
        NOTHING_HERE;

    float life = L.life;
    float ph = L.ph;
    float z = L.z;
    vec2 vP = L.vP;
    float spd = L.spd;
    float age = L.age;
    float endB = L.endB;
    float sz = L.sz;
    float blurLen = L.blurLen;
    float fore = L.fore;

    vec2 dp = dp0 - L.flutter;
    dp -= L.e * dot(dp, L.e) * L.shutter;
    if (mQuant > 0.5)
        dp = P - L.quantCentre;
    vec2 l = vec2(L.ca * dp.x + L.sa * dp.y, -L.sa * dp.x + L.ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // How much of the piece covers this pixel, from its shape alone, ...
    float m = 0.0;
    float thick = 0.0;  // share of the shaded side face
    vec2 q = vec2(0.0);  // droplet: the pixel on the unit sphere
    if (mShape == 0) {
        // Irregular chunk.
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
    } else if (mShape == 1) {
        // Faceted polygon of 3, 4 or 5 sides; the cut edge catches light.
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        float th = satan(lf.y, lf.x) + ph;
        float seg = 6.28318 / nn;
        float rp = cos(3.14159 / nn) / cos(mod(th, seg) - 3.14159 / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
    } else if (mShape == 2) {
        // Leaf with a midrib.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    } else if (mShape == 3) {
        // Droplet: a small sphere, stretched by its own speed only.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
    } else if (mShape == 4) {
        // Cloud: three soft lobes rolling around each other.
        float rot = age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
        vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
        float r = length(l);
        vec2 d1 = l - o1;
        vec2 d2 = l - o2;
        m = (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2))) * 0.32;
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;  // the same mass over a bigger area
    } else if (mShape == 5) {
        // Glowing star, with a halo.
        float r = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * r * r) +
             (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) * 0.5) *
            mix(1.0, tw, mTwinkle);
        m += 0.18 / (1.0 + 10.0 * dot(l, l));
    } else if (mShape == 6) {
        // Spark streak.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
        m *= mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
    } else if (mShape == 7) {
        // Grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
    } else {
        // Square pixel, blinking out at random 15 times a second.
        if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18)
            NOTHING_HERE;
        vec2 lq = dp / sz;
        float M = max(abs(lq.x), abs(lq.y));
        m = M <= 0.7 ? 1.0 : 0.0;
        thick = M >= 0.55 ? 0.4 : 0.0;
    }

    // ... at the end of its life blurred into a soft blob and fading ...
    float blob = exp(-1.6 * dot(lf, lf)) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // ... and in the depth haze, where far pieces are dimmer.
    m *= L.fade;

    // Only where it shows is its colour worked out.
    if (m <= 0.001)
        NOTHING_HERE;
    if (!lit) {
        lightPixel();
        lit = true;
    }

    vec3 n = L.n;
    float dif = L.dif;
    float backside = L.backside;

    // The piece's atlas tile, read once where its shape looks.
    vec2 tile = vec2(float(i % 12), float(i / 12));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec2 at = vec2(0.5);  // droplet, star, spark, grain: the tile's centre
    if (mShape <= 2)
        at = tuv;
    else if (mShape == 4)
        at = clamp(l * 0.15 + 0.5, 0.02, 0.98);
    else if (mShape > 7)
        at = clamp(dp / sz * 0.5 + 0.5, 0.02, 0.98);
    vec4 A = texture(atlasTex, (tile + at) / vec2(12.0, 8.0));
    float emissive = mGlow;
    vec4 c = A;

    if (mShape == 1) {
        c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    } else if (mShape == 3) {
        vec3 body = unpm(A, vec3(0.6));
        vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
        col += vec3(1.0) * pow(max(dot(reflect(-Lk, nd), VIEW), 0.0), 50.0) * 1.6;
        c = vec4(col, 0.85 + 0.15 * fr);
        n = nd;
        dif = 1.0;
        backside = 1.0;
    } else if (mShape == 4) {
        c = vec4(unpm(A, vec3(0.5)), 1.0);
    } else if (mShape == 5) {
        c = vec4(mix(unpm(A, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    } else if (mShape == 6) {
        // White, then orange, then red as it cools.
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
        vec3 hot = mix(unpm(A, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0);
    } else if (mShape == 7) {
        c = vec4(unpm(A, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
    }

    if (emissive < 0.5 && mShape != 3) {
        vec3 alb = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(L.posY - 0.03, 0.0) * 10.0);
        vec3 floorBounce = floorLight * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, thick);
        if (shiny)
            col += vec3(L.highlight);
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    c.rgb *= L.tint;

    bool inFront = z < -0.05;  // flying at the camera, it passes in front of the body
    if (emissive > 0.0) {
        if (inFront)
            glowF += c.rgb * m * emissive;
        else
            glowB += c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    // Valid premultiplied colour, so that laying it over others keeps theirs valid.
    c.rgb = min(c.rgb, vec3(c.a));
    c *= m;
    if (inFront)
        front = c + front * (1.0 - c.a);
    else
        back = c + back * (1.0 - c.a);
}
