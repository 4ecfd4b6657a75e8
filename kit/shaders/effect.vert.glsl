#version 410 core
// The effect programs' vertex shader. Untiled (fxTileGrid.x 0, the default)
// it passes the quad through. Tiled (drawn as six attribute-less vertices a
// tile, corner v % 6 of tile i = v / 6, in the quad's own corner order), it
// draws tile (i % columns, i / columns) of a grid over the target, each tile
// fxTileSize of it in uv, and only where channel fxTileChannel of a texel of
// fxTileMask (each fxTileMaskCell in uv) under the tile is set (above 0.5),
// or where none is when fxTileInvert is 1; with fxTileClassMask above 0 also
// only where the tile's class, the bits of every texel's class (its a
// channel x 255) under it put together, has the bits fxTileClass among those
// of fxTileClassMask. Every other tile
// collapses to a point outside the target. Neighbouring tiles share their
// corners exactly, so each pixel is drawn at most once.
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
uniform ivec2 fxTileGrid;
uniform vec2 fxTileSize;
uniform sampler2D fxTileMask;
uniform vec2 fxTileMaskCell;
uniform int fxTileChannel;
uniform int fxTileInvert;
uniform int fxTileClass;
uniform int fxTileClassMask;
out vec2 i_uv;

bool drawnTile(vec2 lo, vec2 hi)
{
    ivec2 last = textureSize(fxTileMask, 0) - 1;
    // A tile edge on a texel edge does not reach into the texel beyond: the
    // tile's pixel centres lie half a pixel inside it, far more than 1e-3 texel.
    ivec2 a = clamp(ivec2(floor(lo / fxTileMaskCell + 1e-3)), ivec2(0), last);
    ivec2 b = clamp(ivec2(ceil(hi / fxTileMaskCell - 1e-3)) - 1, a, last);
    bool set = false;
    int bits = 0;
    for (int y = a.y; y <= b.y; ++y) {
        for (int x = a.x; x <= b.x; ++x) {
            vec4 t = texelFetch(fxTileMask, ivec2(x, y), 0);
            set = set || t[fxTileChannel] > 0.5;
            bits |= int(t.a * 255.0 + 0.5);
        }
    }
    return set != (fxTileInvert != 0) && (fxTileClassMask == 0 || (bits & fxTileClassMask) == fxTileClass);
}

void main()
{
    vec2 uv = vUV;
    gl_Position = vec4(vPosition, 1.0);
    if (fxTileGrid.x > 0) {
        const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                        vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
        int i = gl_VertexID / 6;
        vec2 tile = vec2(i % fxTileGrid.x, i / fxTileGrid.x);
        vec2 lo = tile * fxTileSize;
        uv = min((tile + corners[gl_VertexID % 6]) * fxTileSize, vec2(1.0));
        bool drawn = drawnTile(lo, min(lo + fxTileSize, vec2(1.0)));
        gl_Position = drawn ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
    }
    i_uv = uv * maxUV;
}
