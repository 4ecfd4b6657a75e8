
// The effect's memory of this frame; a NaN or infinite component is stored as 0.
void main()
{
    fragColor = clamp(fxFinite(fxState(fxPixelPos())), 0.0, 65000.0);
}
