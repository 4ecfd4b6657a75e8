#version 410 core
// Debris draw: the frame's final picture. All 96 pieces are drawn as small
// lit objects cut from their atlas tiles, with perspective from their depth,
// motion blur, flutter, an end-of-life blur, depth haze and a floor contact
// shadow; pieces nearer than the body lie over the effect, the others
// behind it. Output is valid premultiplied RGBA.
//
// The tile pass has listed, for each tile of the output, the pieces that can
// touch it; a pixel visits only those, in index order, which gives the same
// picture as visiting all 96 (a piece that cannot reach a pixel adds
// nothing to it). This program draws only over the tiles that list pieces
// (see the vertex stage); debris_picture has written the effect picture
// everywhere before, which is this pass's result where no piece is near.
// So such pixels cost about a copy, also on drivers (llvmpipe) that run a
// loop's body for pixels that skip it. uv comes from the pixel's position,
// as in debris_picture, so both agree to the bit.
//
// P space: uv with x times `aspect` (the frame is 1 high). The camera sits
// DCAM frame heights in front of the performer's plane; z < 0 is nearer.
flat in vec4 tileBits;
out vec4 fragColor;

uniform sampler2D fxTex;     // the effect picture, premultiplied
uniform sampler2D atlasTex;  // 12 x 8 tiles, piece i at (i mod 12, i / 12)
uniform sampler2D s0Tex;     // pos.uv, vel.uv
uniform sampler2D s1Tex;     // life, grav, ang, spin
uniform sampler2D s2Tex;     // size, phase seed, spawned, lifetime factor
uniform sampler2D s3Tex;     // z, vz, tilt, tilt speed
uniform vec4 viewport;       // the output's viewport: x, y, width, height

uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;

const float DCAM = 2.0;
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light
const vec3 VIEW = vec3(0.0, 0.0, 1.0);

vec3 unpm(vec4 c, vec3 d)
{
    return c.a > 1e-3 ? c.rgb / c.a : d;
}

// An angle for every input, 0 at the origin.
float satan(float y, float x)
{
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

// The pixel and what the pieces have laid on it so far.
vec2 uv;
vec4 f;
vec2 P;
vec2 C;
vec4 front = vec4(0.0);
vec4 back = vec4(0.0);
float floorShadow = 0.0;
vec3 glowF = vec3(0.0);
vec3 glowB = vec3(0.0);
bool shiny;
bool inShadowBand;
// Light around the pixel and light bounced up from the floor below it, the
// same for every piece; only pixels of tiles with pieces take them.
vec3 env;
vec3 floorLight;

void drawPiece(int i)
{
    // A dead piece is neither drawn nor casts a shadow: one fetch decides.
    vec4 t1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    float life = t1.r;
    if (life <= 0.0)
        return;
    vec4 t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 t3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    vec2 pos = t0.xy;
    vec2 vel = t0.zw;
    float size = t2.r;
    float ph = t2.g;
    float z = t3.r;

    float persp = DCAM / max(DCAM + z, 0.35);  // nearer is bigger
    vec2 cp = C + (vec2(pos.x * aspect, pos.y) - C) * persp;
    vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
    float spd = length(vP);
    float sz0 = size * persp;
    float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
    vec2 dp0 = P - cp;

    // Contact shadow on the floor line, also from pieces not drawn here.
    float hgt = pos.y - 0.03;
    if (hgt < 0.2 && inShadowBand) {
        vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
        float alive = life >= 0.001 ? 1.0 : 0.0;
        floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) *
                                           exp(-max(hgt, 0.0) * 12.0) * alive * 0.5);
    }

    if (dot(dp0, dp0) > ext * ext)
        return;

    float ang = t1.b;
    float tilt = t3.b;
    float age = (1.0 - life) * mLife;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);

    vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;

    // One frame of shutter: stretched along the travel (drops and sparks
    // shape their own streaks).
    float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
    if (spd > 1e-4 && mShape != 3 && mShape != 6) {
        vec2 e = vP / spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }

    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }

    float angP = ang;
    float tiltP = tilt;
    if (mFlutW > 0.0) {
        angP += 0.7 * sin(mFlutW * age + ph * 1.3);
        tiltP += 0.9 * sin(mFlutW * 0.7 * age + ph);
    }
    float ct = cos(tiltP);
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // leaves glide mostly face-on
    float ca = cos(angP);
    float sa = sin(angP);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    vec3 n = normalize(vec3(ca * sin(tiltP), sa * sin(tiltP), ct));
    float dif = abs(dot(n, Lk));
    float backside = ct < 0.0 ? 0.62 : 1.0;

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
    float m = 0.0;
    float thick = 0.0;  // share of the shaded side face
    float emissive = 0.0;
    vec4 c = vec4(0.0);

    if (mShape == 0) {
        // Irregular chunk.
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
        c = A;
    } else if (mShape == 1) {
        // Faceted polygon of 3, 4 or 5 sides; the cut edge catches light.
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        float th = satan(lf.y, lf.x) + ph;
        float seg = 6.28318 / nn;
        float rp = cos(3.14159 / nn) / cos(mod(th, seg) - 3.14159 / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
        c = A;
        c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
        // Leaf with a midrib.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
        c = A;
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    } else if (mShape == 3) {
        // Droplet: a small sphere, stretched by its own speed only.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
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
        // Cloud: three soft lobes rolling around each other.
        float rot = age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
        vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
        float r = length(l);
        vec2 d1 = l - o1;
        vec2 d2 = l - o2;
        m = (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2))) * 0.32;
        c = vec4(unpm(A, vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        // Glowing star.
        float r = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * r * r) +
             (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) * 0.5) *
            mix(1.0, tw, mTwinkle);
        c = vec4(mix(unpm(A, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // Spark streak: white, then orange, then red as it cools.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
        m *= mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
        vec3 hot = mix(unpm(A, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        // Grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        c = vec4(unpm(A, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
    } else {
        // Square pixel, blinking out at random 15 times a second.
        if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18)
            return;
        vec2 lq = dp / sz;
        float M = max(abs(lq.x), abs(lq.y));
        m = M <= 0.7 ? 1.0 : 0.0;
        thick = M >= 0.55 ? 0.4 : 0.0;
        c = A;
    }

    if (emissive < 0.5 && mShape != 3) {
        vec3 alb = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);
        vec3 floorBounce = floorLight * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, thick);
        if (shiny)
            col += vec3(1.0) * pow(max(dot(reflect(-Lk, n), VIEW), 0.0), 40.0) * 0.8;
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);  // variety

    if (mShape == 4) {
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;  // the same mass over a bigger area
    } else if (mShape == 5) {
        m += 0.18 / (1.0 + 10.0 * dot(l, l));  // halo
    }

    // End of life: the piece blurs into a soft blob and fades.
    float blob = exp(-1.6 * dot(lf, lf)) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // Depth haze; far pieces are dimmer.
    float dof = clamp(abs(z) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    if (z > 0.0)
        c.rgb *= 1.0 - clamp(z * 0.18, 0.0, 0.45);
    m *= smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3);

    if (m <= 0.001)
        return;

    bool inFront = z < -0.05;  // flying at the camera, it passes in front of the body
    if (emissive > 0.0) {
        if (inFront)
            glowF += c.rgb * m * emissive;
        else
            glowB += c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    if (inFront)
        front = c + front * (1.0 - c.a);
    else
        back = c + back * (1.0 - c.a);
}

vec4 validPM(vec4 o)
{
    float a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}

void main()
{
    uv = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    f = texture(fxTex, uv);
    P = vec2(uv.x * aspect, uv.y);
    C = vec2(aspect * 0.5, 0.5);
    shiny = mShape == 1 || mShape == 3 || mShape == 8;
    inShadowBand = uv.y < 0.08;
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);

    // The listed pieces in index order. Every tile drawn lists at least one
    // (empty tiles are not drawn), so the loop is tested at its end: a pixel
    // runs exactly one piece body per listed piece.
    uvec4 words = uvec4(tileBits);
    int listed = bitCount(words.x) + bitCount(words.y) + bitCount(words.z) + bitCount(words.w);
    int word = 0;
    uint m = words.x;
    int visited = 0;
    do {
        while (m == 0u && word < 3) {
            ++word;
            m = words[word];
        }
        int b = findLSB(m);
        m &= m - 1u;
        drawPiece(word * 24 + b);
        ++visited;
    } while (visited < listed);

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);  // darkens by coverage only
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    fragColor = validPM(infront + res * (1.0 - infront.a));
}
