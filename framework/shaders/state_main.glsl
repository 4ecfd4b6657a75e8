
// The effect's memory of this frame; a NaN or infinite component is stored as
// 0. Kept within what a half-float texel holds, and at 0 or above unless the
// effect keeps signed values.
void main()
{
#ifdef FX_STATE_SIGNED
    fragColor = clamp(fxFinite(fxState(fxPixelPos())), -65000.0, 65000.0);
#else
    fragColor = clamp(fxFinite(fxState(fxPixelPos())), 0.0, 65000.0);
#endif
}
