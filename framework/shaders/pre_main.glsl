
// The effect's pre-pass picture; a NaN or infinite component is stored as 0.
void main()
{
    fragColor = clamp(fxFinite(fxPre(fxPixelPos())), -65000.0, 65000.0);
}
