#include "effects/echo/Echo.h"

#include "kit/EmbeddedText.h"

Echo::Echo()
{
    AddOptionParam("Palette", {"Neon", "Ember", "Aurora", "Mono"}, 0);
    AddRangeParam("Echoes", 4.0f, 1.0f, 4.0f);
    AddRangeParam("Delay", 0.12f, 0.02f, 0.5f);  // seconds between captures; the framework reads it
    AddRangeParam("Drift", 0.5f, 0.0f, 1.0f);
    AddRangeParam("Drift_Angle", 200.0f, 0.0f, 360.0f);
    AddRangeParam("Fade", 0.5f, 0.0f, 1.0f);
    AddRangeParam("Glow", 0.6f, 0.0f, 1.0f);

    EnableHistory(4, 0.5f, 0.12f);
    EnablePre();
    SetPreSize(256, 144);  // the glow is soft: a small fixed picture, read back filtered
    SetInertiaDefault(0.35f);   // a gentle lag: the echoes already show the motion
    EnableCoverage();
    EnableTileClasses(2);  // parts: the body, the echoes with their glow

    // Studio_3D, the "Light" debris row for "Auto", keyed person on a luma key.
    Finalise(embedded::effects_echo_echo_glsl, true, 6, 1);
}
