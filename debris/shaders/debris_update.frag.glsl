#version 410 core
// Debris update: one fragment per piece (the target is 96 x 1). Every stage
// runs the same deterministic update from the previous state and writes one
// quarter of the new state, chosen by `stage`:
//   s0 (pos.uv, vel.uv)  s1 (life, grav, ang, spin)
//   s2 (size, phase seed, spawned, lifetime factor)  s3 (z, vz, tilt, tilt speed)
// Positions are frame coordinates (v up); u quantities are in frame widths,
// so true-space values multiply u by `aspect`.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect picture, premultiplied
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg: body velocity (uv/s)
uniform sampler2D fieldTex;   // r mask, g soft mask, b wide mask (0.5 at the outline)
uniform sampler2D motionTex;  // r: motion history; the mask field when useMotion is 0

uniform float useMotion;
uniform float stage;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float mCollide;
uniform float mFloor;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;

// Central difference of the wide mask: points into the body.
vec2 wideGradient(vec2 p)
{
    return vec2(texture(fieldTex, p + vec2(0.004, 0.0)).b - texture(fieldTex, p - vec2(0.004, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, 0.004)).b - texture(fieldTex, p - vec2(0.0, 0.004)).b);
}

void main()
{
    int idx = int(gl_FragCoord.x);
    float i = float(idx);
    vec4 t0 = texelFetch(s0Tex, ivec2(idx, 0), 0);
    vec4 t1 = texelFetch(s1Tex, ivec2(idx, 0), 0);
    vec4 t2 = texelFetch(s2Tex, ivec2(idx, 0), 0);
    vec4 t3 = texelFetch(s3Tex, ivec2(idx, 0), 0);
    vec2 pos = t0.xy;
    vec2 vel = t0.zw;
    float life = t1.x;
    float grav = t1.y;
    float ang = t1.z;
    float spin = t1.w;
    float size = t2.x;
    float sd = t2.y;
    float spawned = 0.0;
    float lifeS = t2.w > 0.1 ? t2.w : 1.0;
    float z = t3.x;
    float vz = t3.y;
    float tilt = t3.z;
    float tspd = t3.w;

    if (life > 0.0) {
        // Linear drag toward the terminal velocity, solved exactly over dt,
        // so the flight does not depend on the frame rate. Bigger pieces keep
        // their speed longer.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vOld = vel;
        vel = gv + (vOld - gv) * k;
        vel += vec2(h21(vec2(i, seed)) - 0.5, h21(vec2(seed, i + 5.0)) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) *
               sqrt(dt) * 4.0;
        pos += gv * dt + (vOld - gv) * tau * (1.0 - k);

        // The moving body, for pieces old enough to have left it and at its depth.
        if (mCollide > 0.0 && (1.0 - life) * mLife > 0.08 && abs(z) < 0.28) {
            vec4 fc = texture(fieldTex, pos);
            if (fc.r > 0.5) {
                vec2 gn = wideGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = 1.6 * texture(physTex, pos).rg;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits tumble
                        tspd += abs(vn) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2(vP.x / aspect, vP.y);
                    }
                    float pen = max((fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // The floor; floating pieces (gravity 0.05 or less) have none.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06)
                        vel.y = 0.0;  // settled
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);  // lies down flat
            }
        }

        // The frame sides.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    } else if (h21(vec2(i, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Rebirth: the first of 24 candidate points on the rim of the body
        // where visible effect moved.
        for (int kk = 0; kk < 24; ++kk) {
            float k = float(kk);
            vec2 c = vec2(h21(vec2(i * 1.37 + k, seed * 1.1)), h21(vec2(k * 2.11 + i, seed * 1.7 + 3.0)));
            vec2 bv = 1.6 * texture(physTex, c).rg;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6)
                continue;
            vec2 gn = wideGradient(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip)
                continue;
            if (drip && h21(vec2(i + 3.0, seed * 2.3)) > 0.25)
                continue;  // drips are rarer

            vec4 hh = vec4(h21(vec2(i, seed + 7.0)), h21(vec2(i + 9.0, seed)), h21(vec2(seed, i * 3.0)),
                           h21(vec2(seed * 0.7, i + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);
            pos = c;
            if (drip) {
                vel = vec2(0.0, -0.05);
            } else {
                vel = bv * mInherit * inertia +
                      nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            }
            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            ang = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float sMid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);  // wide log-normal spread
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);
            if (!drip) {
                // Light pieces are flung harder, heavy ones lag.
                float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                vec2 B = bv * mInherit * inertia;
                vel = (vel - B) / sqrt(massK) + B * (0.7 + 0.6 * fract(hh.y * 5.3));
            }
            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeS);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}
