
void main()
{
    fragColor = clamp(fxPre(i_uv / maxUV), -65000.0, 65000.0);
}
