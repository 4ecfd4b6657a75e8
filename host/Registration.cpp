// Registers the plug-in's one effect with the kit when the library is loaded:
// FFGL 2.1, plug-in version 1.0, an effect with empty description and about.
// The build compiles this file once per plug-in and names the effect:
// FX_EFFECT_HEADER (its header), FX_EFFECT_CLASS, FX_EFFECT_ID (four
// characters) and FX_EFFECT_NAME, e.g. effects/water/Water.h, Water, "QRWT"
// and "Quorl Water".
#include FX_EFFECT_HEADER
#include "kit/Dispatch.h"

namespace {

const bool registered = (kit::RegisterEffect<FX_EFFECT_CLASS>(FX_EFFECT_ID, FX_EFFECT_NAME), true);

}  // namespace
