// The plug-in's only two exported symbols.
#include "kit/Dispatch.h"

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t code, FFMixed input, void* instance)
{
    return kit::Dispatch(code, input, instance);
}

FF_EXPORT void FF_CALL SetLogCallback(FFLogCallback callback)
{
    kit::StoreLogCallback(callback);
}
