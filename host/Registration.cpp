// Registers "Quorl Water" with the kit when the library is loaded.
#include "effects/water/Water.h"
#include "kit/Dispatch.h"

namespace {

struct Registration {
    Registration()
    {
        kit::PluginRegistration r;
        r.factory = &kit::CreateInstance<Water>;
        r.uniqueId = "QRWT";
        r.name = "Quorl Water";
        r.apiMajor = 2;
        r.apiMinor = 1;
        r.pluginMajor = 1;
        r.pluginMinor = 0;
        r.type = FF_EFFECT;
        r.description = "";
        r.about = "";
        kit::RegisterPlugin(r);
    }
};

const Registration registration;

}  // namespace
