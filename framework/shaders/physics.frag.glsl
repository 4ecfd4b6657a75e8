#version 410 core
// Body physics at field size. Lucas-Kanade flow over a 5x5 window of the
// tracking signal (soft mask plus some luma; its gradient and change since
// the previous frame come from trackTex) with Tikhonov regularisation,
// spread from the neighbours so limbs move as a whole, then a damped spring
// per texel driven by the body's acceleration.
// One draw writes both targets of the step: the spring target (spring
// velocity, soft mask, luma) and the physics target (body velocity in uv/s,
// displacement in uv). Both are read back and written through fxFinite: a
// NaN or infinity, or a value past the half-float range (a near-empty
// neighbour weight under an extreme field), never stays in them.
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physicsOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D trackTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * 10.04987562;  // 2 x damping ratio x sqrt(stiffness)
const float kMaxDisplacement = 0.08;
const float kMaxAcceleration = 6.0;
const float kMaxFlow = 4.0;

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = fxFinite(texture(physTex, uv));
    vec4 Vp = fxFinite(texture(physVTex, uv));

    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(i, j) * e * 1.5;
            vec4 track = texture(trackTex, q);
            vec2 g = track.xy;
            float t = track.z / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = tr * 0.02 + 1e-3;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -kMaxFlow, kMaxFlow);
    vn *= smoothstep(0.03, 0.09, length(vn));  // keying and sensor noise is not motion
    float confidence = smoothstep(20.0, 200.0, tr) * warm;

    vec2 nbr = vec2(0.0);
    float nbrWeight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;  // velocities from inside the body count more
        nbr += wm * fxFinite(texture(physTex, q).rg);
        nbrWeight += wm;
    }
    nbr /= nbrWeight;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, confidence * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -kMaxAcceleration, kMaxAcceleration);

    // Semi-implicit Euler.
    vec2 sv = Vp.rg + (-kStiffness * Pp.ba - kDamping * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -kMaxDisplacement, kMaxDisplacement);

    springOut = fxFinite(vec4(sv * warm, F.g, F.a));
    physicsOut = fxFinite(vec4(vel, D * warm));
}
