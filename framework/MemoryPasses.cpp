// The effect memory passes are header-only until their draws land.
