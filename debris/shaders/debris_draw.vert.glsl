#version 410 core
// Debris draw, vertex stage: 6 vertices per instance, one instance per tile
// of the grid. Each tile that lists pieces becomes a quad over its part of
// the output carrying its list to the fragment stage; an empty tile
// collapses to nothing, so its pixels keep the effect picture that
// debris_picture wrote there.
uniform sampler2D tileTex;  // pieces per tile: 24 bits per channel
uniform vec2 tiles;         // the grid, (80, 45)

flat out vec4 tileBits;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));

void main()
{
    int columns = int(tiles.x);
    ivec2 t = ivec2(gl_InstanceID % columns, gl_InstanceID / columns);
    tileBits = texelFetch(tileTex, t, 0);
    vec2 corner = (vec2(t) + kCorners[gl_VertexID % 6]) / tiles;
    gl_Position = tileBits == vec4(0.0) ? vec4(2.0, 2.0, 2.0, 1.0) : vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
