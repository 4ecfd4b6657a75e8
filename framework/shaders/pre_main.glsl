
void main()
{
    fragColor = clamp(fxPre(fxPixelPos()), -65000.0, 65000.0);
}
