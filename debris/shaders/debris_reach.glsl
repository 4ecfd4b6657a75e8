// Where a piece is, how far it can reach and what of its look is the same
// at every pixel, shared by the draw's vertex stage (each piece's quad and
// its look) and its fragment stage (compiled in after their #version line,
// after the debris hash), so the quad and the pixels it covers agree on
// every value.
//
// P space: uv with x times `aspect` (the frame is 1 high). The camera sits
// DCAM frame heights in front of the performer's plane; z < 0 is nearer.
uniform sampler2D s0Tex;  // pos.uv, vel.uv
uniform sampler2D s1Tex;  // life, grav, ang, spin
uniform sampler2D s2Tex;  // size, phase seed, spawned, lifetime factor
uniform sampler2D s3Tex;  // z, vz, tilt, tilt speed
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform float mFlutW;
uniform float mLife;
uniform float mQuant;

// The shape: a constant in the draw programs (one program per shape, so a
// pixel runs only its own shape's code), a uniform elsewhere.
#ifdef DEBRIS_SHAPE
const int mShape = DEBRIS_SHAPE;
#else
uniform int mShape;
#endif

const float DCAM = 2.0;
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light
const vec3 VIEW = vec3(0.0, 0.0, 1.0);

struct Piece {
    vec4 t0, t1, t2, t3;  // the four state texels
    float life;
    vec2 pos;
    vec2 vel;
    float z;
    float persp;  // nearer is bigger
    vec2 cp;      // centre on screen, P space
    vec2 vP;      // velocity on screen, P space
    float spd;
    float sz0;    // size on screen
    float ext;    // no pixel farther from cp than this shows the piece
};

Piece pieceAt(int i)
{
    Piece p;
    p.t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    p.t1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    p.t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    p.t3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    p.life = p.t1.r;
    p.pos = p.t0.xy;
    p.vel = p.t0.zw;
    p.z = p.t3.r;
    p.persp = DCAM / max(DCAM + p.z, 0.35);
    vec2 C = vec2(aspect * 0.5, 0.5);
    p.cp = C + (vec2(p.pos.x * aspect, p.pos.y) - C) * p.persp;
    p.vP = vec2(p.vel.x * aspect, p.vel.y) * p.persp;
    p.spd = length(p.vP);
    p.sz0 = p.t2.r * p.persp;
    p.ext = p.sz0 * (1.0 + mStretch * p.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + p.spd * lastDt * 1.5;
    return p;
}

// A living piece this close to the floor line casts a contact shadow on
// the band below uv.y 0.08 ...
bool castsShadow(Piece p)
{
    return p.life >= 0.001 && p.pos.y - 0.03 < 0.2;
}

// ... reaching this far to either side of cp.x, where it falls under e^-7
// (below 1e-3) of its full strength: past it the shadow, at most 0.5, stays
// under an eighth of a level of the 8-bit layer it is drawn into.
float shadowReach(Piece p)
{
    return sqrt(max(p.sz0 * p.sz0 * 2.0, 1e-6) * 7.0);
}

// What of a living piece's look is the same at every pixel it covers.
struct PieceLook {
    float life;
    vec2 cp;
    float ext;
    float sz;         // size now, grown with age and the end-of-life blur
    vec2 flutter;     // offset of the fluttering piece, P space
    vec2 e;           // direction of travel on screen
    float shutter;    // how much of the travel's component one frame of shutter takes away
    float blurLen;
    float ca, sa;     // the spin
    float fore;       // foreshortening of the tilt
    float endB;       // end-of-life blur, 0..1
    float fade;       // haze, birth and blur, on the coverage
    float ph;         // phase seed
    float age;
    float z;
    float posY;
    vec3 n;           // the face's normal
    float dif;
    float backside;
    float highlight;  // the key light's highlight on a shiny face
    float tint;       // variety and haze, on the colour
    float spd;
    vec2 vP;
    vec2 quantCentre; // the grid cell a digital piece snaps to
};

PieceLook pieceLook(Piece p)
{
    PieceLook L;
    L.life = p.life;
    L.cp = p.cp;
    L.ext = p.ext;
    L.ph = p.t2.g;
    L.z = p.z;
    L.posY = p.pos.y;
    L.spd = p.spd;
    L.vP = p.vP;
    L.age = (1.0 - p.life) * mLife;
    L.endB = 1.0 - smoothstep(0.0, 0.5, p.life);
    L.sz = p.sz0 * (1.0 + mExpand * (1.0 - p.life)) * (1.0 + 0.35 * L.endB);
    L.flutter = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * L.age + L.ph), 0.0) * p.persp;

    // One frame of shutter: stretched along the travel (drops and sparks
    // shape their own streaks).
    L.blurLen = p.spd * lastDt * 0.5 / max(L.sz, 1e-4);
    L.e = vec2(0.0);
    L.shutter = 0.0;
    if (p.spd > 1e-4 && mShape != 3 && mShape != 6) {
        L.e = p.vP / p.spd;
        L.shutter = 1.0 - 1.0 / (1.0 + L.blurLen);
    }
    float q = max(L.sz, 0.004);
    L.quantCentre = (floor(p.cp / q) + 0.5) * q;

    float angP = p.t1.b;
    float tiltP = p.t3.b;
    if (mFlutW > 0.0) {
        angP += 0.7 * sin(mFlutW * L.age + L.ph * 1.3);
        tiltP += 0.9 * sin(mFlutW * 0.7 * L.age + L.ph);
    }
    float ct = cos(tiltP);
    L.fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // leaves glide mostly face-on
    L.ca = cos(angP);
    L.sa = sin(angP);
    L.n = normalize(vec3(L.ca * sin(tiltP), L.sa * sin(tiltP), ct));
    L.dif = abs(dot(L.n, Lk));
    L.backside = ct < 0.0 ? 0.62 : 1.0;
    L.highlight = pow(max(dot(reflect(-Lk, L.n), VIEW), 0.0), 40.0) * 0.8;

    // Depth haze: far pieces are dimmer; and the variety.
    float dof = clamp(abs(p.z) * 0.35, 0.0, 0.6);
    L.fade = (1.0 - dof * 0.35) * smoothstep(0.0, 0.3, p.life) / (1.0 + L.blurLen * 0.3);
    L.tint = 0.72 + 0.56 * fract(L.ph * 3.17);
    if (p.z > 0.0)
        L.tint *= 1.0 - clamp(p.z * 0.18, 0.0, 0.45);
    return L;
}

// The look as flat vectors, from the vertex stage to the fragment stage.
vec4[8] packLook(PieceLook L)
{
    return vec4[8](vec4(L.life, L.cp, L.ext), vec4(L.sz, L.flutter, L.shutter), vec4(L.e, L.blurLen, L.ca),
                   vec4(L.sa, L.fore, L.endB, L.fade), vec4(L.ph, L.age, L.z, L.posY), vec4(L.n, L.dif),
                   vec4(L.backside, L.highlight, L.tint, L.spd), vec4(L.vP, L.quantCentre));
}

PieceLook unpackLook(vec4 v[8])
{
    PieceLook L;
    L.life = v[0].x;
    L.cp = v[0].yz;
    L.ext = v[0].w;
    L.sz = v[1].x;
    L.flutter = v[1].yz;
    L.shutter = v[1].w;
    L.e = v[2].xy;
    L.blurLen = v[2].z;
    L.ca = v[2].w;
    L.sa = v[3].x;
    L.fore = v[3].y;
    L.endB = v[3].z;
    L.fade = v[3].w;
    L.ph = v[4].x;
    L.age = v[4].y;
    L.z = v[4].z;
    L.posY = v[4].w;
    L.n = v[5].xyz;
    L.dif = v[5].w;
    L.backside = v[6].x;
    L.highlight = v[6].y;
    L.tint = v[6].z;
    L.spd = v[6].w;
    L.vP = v[7].xy;
    L.quantCentre = v[7].zw;
    return L;
}
