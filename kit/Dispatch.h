// The plugMain dispatcher and the plug-in's registration record.
#pragma once

#include <cstdint>
#include <string>

#include "kit/FFGL.h"

namespace kit {
class Instance;
}

namespace kit {

// Creates one instance (fully constructed, no GL yet); returns FF_SUCCESS and
// stores it in *out, or FF_FAIL.
using PluginFactory = uint32_t (*)(kit::Instance** out);

// The factory of an effect class: constructs one T.
template <typename T>
uint32_t CreateInstance(kit::Instance** out)
{
    if (!out)
        return FF_FAIL;
    *out = new T();
    return FF_SUCCESS;
}

struct PluginRegistration {
    PluginFactory factory = nullptr;
    const char* uniqueId = "";  // up to 4 bytes are used
    const char* name = "";      // up to 16 bytes are used
    uint32_t apiMajor = 2, apiMinor = 1;
    uint32_t pluginMajor = 1, pluginMinor = 0;
    uint32_t type = FF_EFFECT;
    const char* description = "";
    const char* about = "";
};

// Builds the information record and remembers the factory. Called once, by
// the plug-in's static initialiser when the library is loaded.
void RegisterPlugin(const PluginRegistration& registration);

// The information record built by RegisterPlugin; null before registration.
const PluginInfoStruct* RegisteredInfo();

// Registers effect class T under a 4-byte ID and a name, with the record's
// defaults above (FFGL 2.1, plug-in 1.0, effect, empty texts).
template <typename T>
void RegisterEffect(const char* uniqueId, const char* name)
{
    PluginRegistration r;
    r.factory = &CreateInstance<T>;
    r.uniqueId = uniqueId;
    r.name = name;
    RegisterPlugin(r);
}

// Answers one host request. Never throws; refuses what it cannot answer with
// FF_FAIL (or a null pointer where the request returns text).
FFMixed Dispatch(uint32_t code, FFMixed input, void* instance);

// Stores the host's log function. The plug-in never calls it.
void StoreLogCallback(FFLogCallback callback);
// One line (no line break) to the host's log callback, when it gave one.
void WriteToHostLog(const std::string& line);

}  // namespace kit
