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
    look = packLook(pieceLook(p));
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
    vec2 pixel = 1.0 / viewport.zw;
    vec2 uvLo = vec2(lo.x / aspect, lo.y) - pixel;
    vec2 uvHi = vec2(hi.x / aspect, hi.y) + pixel;
    drawn = drawn && !any(isnan(uvLo)) && !any(isnan(uvHi)) && !any(isinf(uvLo)) && !any(isinf(uvHi));
    vec2 corner = mix(uvLo, uvHi, kCorners[gl_VertexID % 6]);
    gl_Position = drawn ? vec4(corner * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
