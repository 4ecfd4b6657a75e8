#version 410 core
// Debris draw, fragment stage: what one piece (the quad's, see the vertex
// stage) adds at this pixel in this pass. Blending lays it where it
// belongs: a piece in front of the body over the output, one behind it
// under the output, its glow added up in a layer of its own, its contact
// shadow kept in a layer of the floor band if it is the strongest.
// (The debris hash, the pieces' reach and look, the colour helpers and the
// shading are compiled in after the #version line.)
flat in int piece;
flat in vec4 look[8];  // its look (packLook)
out vec4 fragColor;

uniform int pass;  // 0 behind the body, 1 in front, 2 contact shadows, 3 glow in front, 4 glow behind

void main()
{
    placePixel();
    if (pass == 2) {
        shadePieceShadow(piece);
        fragColor = vec4(0.0, 0.0, 0.0, floorShadow);
        return;
    }
    shadePiece(piece, unpackLook(look));  // looks up the light only where the piece shows
    if (pass == 0)
        fragColor = back;
    else if (pass == 1)
        fragColor = front;
    else
        fragColor = vec4(pass == 3 ? glowF : glowB, 0.0);
}
