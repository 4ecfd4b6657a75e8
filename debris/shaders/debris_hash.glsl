// The debris hash, shared by the update and draw programs (compiled in after
// their #version line): both must find the same pieces from it.
// h21(p) = fract(q.x q.y), q = fract(p K) + dot(...) with K = (123.34, 456.21).
// fract(p K) is taken as fract(fract(floor(p) fract(K)) + fract(p) K): the
// same value, since floor(p) floor(K) is a whole number, but it keeps its
// fraction when p is large (seeds run into the thousands, ptime x 15 into
// the ten thousands), where p K itself would have none left and pieces
// would stop spawning or blinking. The arithmetic is `precise` because the
// hash turns any rounding difference into a different result: optimisers
// may not fold the callers' constant factors into it or fuse its products,
// so every driver gives the same pieces.
float h21(vec2 p)
{
    const vec2 K = vec2(123.34, 456.21);
    precise vec2 whole = floor(p);
    precise vec2 q = fract(fract(whole * fract(K)) + (p - whole) * K);
    q += dot(q, q + 45.32);
    precise float m = q.x * q.y;
    return fract(m);
}
