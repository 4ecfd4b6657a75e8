
void main()
{
    fragColor = clamp(fxState(fxPixelPos()), 0.0, 65000.0);
}
