// Registers "Quorl Water" with the kit when the library is loaded: FFGL 2.1,
// ID "QRWT", plug-in version 1.0, an effect with empty description and about.
#include "effects/water/Water.h"
#include "kit/Dispatch.h"

namespace {

const bool registered = (kit::RegisterEffect<Water>("QRWT", "Quorl Water"), true);

}  // namespace
