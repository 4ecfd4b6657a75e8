#version 410 core
// Transparent black, for the tiles of the host's picture the effect leaves
// empty.
out vec4 fragColor;
void main()
{
    fragColor = vec4(0.0);
}
