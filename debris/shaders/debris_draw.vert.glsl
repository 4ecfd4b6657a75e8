#version 410 core
// Debris draw, vertex stage: one quad (6 vertices) per instance, instance i
// being piece i, over the part of the output the pass lets the piece change:
// the square around its reach, or for the contact shadow the floor band
// under it, each a pixel larger on every side. A piece the pass does not
// draw (dead, on the other side of the body, too high for a shadow)
// collapses to nothing. Blending keeps the order of the instances: pieces
// in front of the body are laid over the output in index order, those
// behind it under the output from the last to the first, so either way a
// later piece lies over an earlier one.
// (The pieces' reach and look are compiled in after the #version line.)
uniform int pass;       // 0 behind the body, 1 in front, 2 contact shadows, 3 glow in front, 4 glow behind
uniform vec4 viewport;  // the output's viewport: x, y, width, height

flat out int piece;
flat out vec4 look[8];  // what of its look is the same at every pixel (packLook)

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));

void main()
{
    piece = pass == 0 ? 95 - gl_InstanceID : gl_InstanceID;
    Piece p = pieceAt(piece);
    PieceLook L = pieceLook(p);
    look = packLook(L);
    bool drawn;
    vec2 lo, hi;  // P space
    if (pass == 2) {
        drawn = castsShadow(p);
        float reach = shadowReach(p);
        lo = vec2(p.cp.x - reach, 0.0);
        hi = vec2(p.cp.x + reach, 0.08);
    } else {
        bool inFront = p.z < -0.05;
        drawn = p.life > 0.0 && inFront == (pass == 1 || pass == 3);
        lo = p.cp - p.ext;
        hi = p.cp + p.ext;
    }
    vec2 k = kCorners[gl_VertexID % 6];
    vec2 pixel = 1.0 / viewport.zw;
    vec2 corner = mix(vec2(lo.x / aspect, lo.y) - pixel, vec2(hi.x / aspect, hi.y) + pixel, k);

    // A droplet or a spark covers no more than an ellipse or a streak along
    // its travel (with, near its end, a round blob): a fast one only a thin
    // part of the square around its reach, so it gets a rectangle along its
    // travel instead, when that is smaller.
    if ((mShape == 3 || mShape == 6) && pass != 2 && mQuant <= 0.5) {
        vec2 e = p.spd > 1e-4 ? p.vP / p.spd : vec2(0.0, mShape == 3 ? -1.0 : 1.0);
        vec2 side = vec2(-e.y, e.x);
        float behind, ahead, across;  // P space, from the centre
        if (mShape == 3) {
            behind = ahead = L.sz * (1.0 + mStretch * p.spd * 8.0 + L.blurLen);
            across = L.sz;
        } else {
            behind = L.sz * (1.0 + mStretch * p.spd * 14.0 + L.blurLen);
            ahead = 0.3 * behind;
            across = 1.1 * L.sz;
        }
        if (L.endB > 0.0) {
            float blob = 2.4 * L.sz;  // where the end-of-life blob still shows
            behind = max(behind, blob);
            ahead = max(ahead, blob);
            across = max(across, blob);
        }
        float pad = 1.5 / viewport.w;  // a pixel and a half
        behind += pad;
        ahead += pad;
        across += pad;
        if ((behind + ahead) * across < 2.0 * (p.ext + pad) * (p.ext + pad)) {
            vec2 c = p.cp + L.flutter + e * mix(-behind, ahead, k.x) + side * mix(-across, across, k.y);
            corner = vec2(c.x / aspect, c.y);
        }
    }
    drawn = drawn && !any(isnan(corner)) && !any(isinf(corner));
    gl_Position = drawn ? vec4(corner * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
