
// Entry point of the coverage pass, one texel a tile, from fxCover on the tile
// widened by fxCoverMargin (uv): r where the main pass draws anything other
// than transparent black, g where it reads the pre-pass, b where it reads the
// state, all in the effect's own coordinates.
uniform float fxCoverMargin;

void main()
{
    vec2 lo = floor(gl_FragCoord.xy) * fxCoverCell;
    vec2 m = vec2(fxCoverMargin);
    bvec3 c = fxCover(lo - m, lo + fxCoverCell + m);
    fragColor = vec4(c.x ? 1.0 : 0.0, c.y ? 1.0 : 0.0, c.z ? 1.0 : 0.0, 1.0);
}
