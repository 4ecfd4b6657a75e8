#include "kit/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/Plugin.h"
#include "platform/Platform.h"

namespace kit {

namespace {

// Hosts may call from several threads, each with a context of its own: the
// registry (the live and abandoned instances, the prototype) is guarded by
// `lock`. It is never held while an instance draws or initialises GL, so one
// thread's compiles do not stall another's frames; what an instance does is
// its own thread's (a host calls one instance from one thread at a time).
// The records and the factory are written once, at load.
struct ProcessState {
    std::mutex lock;
    bool registered = false;
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extended{};
    std::string description, about;  // owned copies behind the extended record
    PluginFactory factory = nullptr;
    std::unique_ptr<kit::Instance> prototype;
    std::vector<kit::Instance*> instances;  // live instances, to refuse stale or foreign handles
    // Instances the host let go of with another context current: their GL
    // objects belong to a context we cannot reach, so nothing of them is
    // released (no GL call in the wrong context, no address of theirs used
    // again for a new instance).
    std::vector<std::unique_ptr<kit::Instance>> abandoned;
    std::atomic<FFLogCallback> log{nullptr};
};

ProcessState& state()
{
    static ProcessState s;
    return s;
}

FFMixed fail()
{
    return ffUInt(FF_FAIL);
}

FFMixed success()
{
    return ffUInt(FF_SUCCESS);
}

FFMixed floatResult(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return ffUInt(bits);
}

float floatInput(FFMixed input)
{
    float f;
    std::memcpy(&f, &input.UIntValue, sizeof f);
    return f;
}

kit::Instance* createInstance()
{
    ProcessState& s = state();
    if (!s.registered || !s.factory)
        return nullptr;
    kit::Instance* instance = nullptr;
    if (s.factory(&instance) != FF_SUCCESS)
        return nullptr;
    return instance;
}

// With the registry's lock held.
kit::Instance* prototype()
{
    ProcessState& s = state();
    if (!s.prototype)
        s.prototype.reset(createInstance());
    return s.prototype.get();
}

// With the registry's lock held.
kit::Instance* registeredInstance(void* handle)
{
    if (!handle)
        return nullptr;
    auto& list = state().instances;
    auto it = std::find(list.begin(), list.end(), static_cast<kit::Instance*>(handle));
    return it == list.end() ? nullptr : *it;
}

kit::Instance* liveInstance(void* handle)
{
    const std::lock_guard<std::mutex> hold(state().lock);
    return registeredInstance(handle);
}

// Parameter queries are answered by the addressed instance, or by the
// prototype when the request names none (with the registry's lock held, so
// that no de-initialise takes it away meanwhile).
const ParameterList* parameterSource(void* handle)
{
    if (handle) {
        kit::Instance* inst = registeredInstance(handle);
        return inst ? &inst->parameters() : nullptr;
    }
    kit::Instance* proto = prototype();
    return proto ? &proto->parameters() : nullptr;
}

const Param* parameterAt(void* handle, uint32_t index)
{
    const ParameterList* list = parameterSource(handle);
    return list ? list->at(index) : nullptr;
}

FFMixed instantiate(const FFGLViewportStruct* viewport)
{
    ProcessState& s = state();
    if (!s.registered || !viewport)
        return fail();
    std::unique_ptr<kit::Instance> instance;
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        kit::Instance* proto = prototype();
        if (!proto)
            return fail();
        instance.reset(createInstance());
        if (!instance)
            return fail();
        const ParameterList& defaults = proto->parameters();
        for (uint32_t i = 0; i < defaults.size(); ++i) {
            if (instance->SetFloatParameter(i, defaults.at(i)->defaultValue) != FF_SUCCESS)
                return fail();
        }
    }
    if (!platform::initialiseGLLoader())
        return fail();
    if (instance->InitGL(viewport) != FF_SUCCESS)
        return fail();  // InitGL has already released whatever it made
    instance->setGLContext(platform::currentContextKey());
    const std::lock_guard<std::mutex> hold(s.lock);
    s.instances.push_back(instance.get());
    return ffPointer(instance.release());
}

// One line to the developer log, once per instance, when the host calls it
// with a context other than the one it was made in.
void tellOfOtherContext(kit::Instance* instance, const char* what)
{
    if (instance->toldOfOtherContext())
        return;
    instance->noteToldOfOtherContext();
    const PluginInfoStruct& info = state().info;
    const char* end = std::find(info.PluginName, info.PluginName + sizeof info.PluginName, '\0');
    const std::string name(info.PluginName, end);
    platform::debugOutput(name + ": " + what +
                          " with a GL context other than the one the instance was made in; a host that changes "
                          "contexts de-instantiates and instantiates anew\n");
}

bool inItsContext(const kit::Instance* instance)
{
    return instance->glContext() == platform::currentContextKey();
}

FFMixed deinstantiate(kit::Instance* instance)
{
    ProcessState& s = state();
    const bool own = inItsContext(instance);
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        auto& list = s.instances;
        list.erase(std::remove(list.begin(), list.end(), instance), list.end());
        if (!own)
            s.abandoned.emplace_back(instance);
    }
    if (!own) {
        tellOfOtherContext(instance, "de-instantiated, its GL objects left alone,");
        return success();
    }
    instance->DeInitGL();
    delete instance;
    return success();
}

FFMixed copyText(const GetParamGroupStruct* request, const std::string& text)
{
    if (!request || (!request->stringBuffer.address && request->stringBuffer.maxToWrite > 0))
        return fail();
    const size_t n = std::min<size_t>(text.size(), request->stringBuffer.maxToWrite);
    if (n > 0)
        std::memcpy(request->stringBuffer.address, text.data(), n);
    return success();
}

FFMixed capability(uint32_t cap)
{
    switch (cap) {
    case FF_CAP_SET_TIME:
        return ffUInt(1);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
    case FF_CAP_MAXIMUM_INPUT_FRAMES: {
        // Input counts are the effect class's; every instance has the same.
        const kit::Instance* proto = prototype();
        if (!proto)
            return ffUInt(0);
        return ffUInt(cap == FF_CAP_MINIMUM_INPUT_FRAMES ? proto->minimumInputs() : proto->maximumInputs());
    }
    default:  // top-left texture orientation included: inputs are read bottom-up
        return ffUInt(0);
    }
}

// The requests about the plug-in and its parameters, answered with the
// registry's lock held; nothing when the request addresses an instance.
std::optional<FFMixed> describe(uint32_t code, FFMixed input, void* handle)
{
    ProcessState& s = state();
    switch (code) {
    case FF_GET_INFO:
        return s.registered ? ffPointer(&s.info) : fail();
    case FF_GET_EXTENDED_INFO:
        return s.registered ? ffPointer(&s.extended) : fail();
    case FF_INITIALISE_V2:
        return prototype() ? success() : fail();
    case FF_DEINITIALISE:
        s.prototype.reset();
        return success();
    case FF_GET_PLUGIN_CAPS:
        return capability(input.UIntValue);
    case FF_GET_PLUGIN_SHORT_NAME:
        return ffPointer(nullptr);

    case FF_GET_NUM_PARAMETERS: {
        const ParameterList* list = parameterSource(handle);
        return list ? ffUInt(list->size()) : fail();
    }
    case FF_GET_PARAMETER_NAME: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return ffPointer(p ? p->name.c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return p ? floatResult(p->defaultValue) : fail();
    }
    case FF_GET_PARAMETER_TYPE: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return p ? ffUInt(p->hostType()) : fail();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return p ? ffUInt(static_cast<uint32_t>(p->entries.size())) : fail();
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        const auto* request = static_cast<const GetListElementStruct*>(input.PointerValue);
        const Param* p = request ? parameterAt(handle, request->ParameterNumber) : nullptr;
        if (!p || request->ElementNumber >= p->entries.size())
            return code == FF_GET_PARAMETER_ELEMENT_NAME ? ffPointer(nullptr) : fail();
        if (code == FF_GET_PARAMETER_ELEMENT_NAME)
            return ffPointer(p->entries[request->ElementNumber].c_str());
        return floatResult(static_cast<float>(request->ElementNumber));
    }
    case FF_GET_RANGE: {
        auto* request = static_cast<GetRangeStruct*>(input.PointerValue);
        const Param* p = request ? parameterAt(handle, request->parameterNumber) : nullptr;
        if (!p)
            return fail();
        request->range.min = p->minValue;
        request->range.max = p->maxValue;
        return success();
    }
    case FF_GET_PARAM_DISPLAY_NAME:
    case FF_GET_PARAM_GROUP: {
        const auto* request = static_cast<const GetParamGroupStruct*>(input.PointerValue);
        const Param* p = request ? parameterAt(handle, request->parameterNumber) : nullptr;
        if (!p)
            return fail();
        return copyText(request, code == FF_GET_PARAM_DISPLAY_NAME ? p->displayName : std::string());
    }
    case FF_GET_PARAMETER_USAGE: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return p ? ffUInt(0) : fail();
    }
    case FF_GET_PARAM_VISIBILITY: {
        const Param* p = parameterAt(handle, input.UIntValue);
        return p ? ffUInt(1) : fail();
    }
    case FF_GET_PARAM_EVENTS: {
        auto* request = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!request)
            return fail();
        request->numEvents = 0;  // the parameter list never changes at run time
        return success();
    }
    default:
        return std::nullopt;
    }
}

FFMixed dispatch(uint32_t code, FFMixed input, void* handle)
{
    if (code == FF_INSTANTIATE_GL)
        return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    {
        const std::lock_guard<std::mutex> hold(state().lock);
        if (const std::optional<FFMixed> answer = describe(code, input, handle))
            return *answer;
    }

    // Everything below addresses a live instance.
    kit::Instance* instance = liveInstance(handle);
    if (!instance)
        return fail();
    switch (code) {
    case FF_DEINSTANTIATE_GL:
        return deinstantiate(instance);
    case FF_PROCESS_OPENGL: {
        auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
        if (!frame)
            return fail();
        if (!inItsContext(instance)) {
            tellOfOtherContext(instance, "asked to draw");
            return fail();
        }
        return ffUInt(instance->ProcessOpenGL(frame));
    }
    case FF_SET_PARAMETER: {
        const auto* request = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!request)
            return fail();
        return ffUInt(instance->SetFloatParameter(request->ParameterNumber, floatInput(request->NewParameterValue)));
    }
    case FF_GET_PARAMETER: {
        if (!instance->parameters().at(input.UIntValue))
            return fail();
        return floatResult(instance->GetFloatParameter(input.UIntValue));
    }
    case FF_GET_PARAMETER_DISPLAY: {
        const char* text = instance->GetParameterDisplay(input.UIntValue);
        return text ? ffPointer(text) : fail();
    }
    case FF_SET_TIME: {
        const auto* seconds = static_cast<const double*>(input.PointerValue);
        return seconds ? ffUInt(instance->SetTime(*seconds)) : fail();
    }
    case FF_SET_BEAT_INFO: {
        const auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        return beat ? ffUInt(instance->SetBeatInfo(beat->bpm, beat->barPhase)) : fail();
    }
    case FF_RESIZE:
        return ffUInt(instance->Resize(static_cast<const FFGLViewportStruct*>(input.PointerValue)));
    case FF_GET_INPUT_STATUS:
        return input.UIntValue < instance->maximumInputs() ? ffUInt(1) : fail();
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_SET_HOST_INFO:
    case FF_SET_SAMPLE_RATE:
        return success();
    case FF_ENABLE_PLUGIN_CAP:
        return input.UIntValue == FF_CAP_SET_TIME ? success() : fail();
    default:
        // FreeFrame 1.x requests, thumbnails, option-entry edits and unknown codes.
        return fail();
    }
}

}  // namespace

void RegisterPlugin(const PluginRegistration& r)
{
    ProcessState& s = state();
    s.info = PluginInfoStruct{};
    s.info.APIMajorVersion = r.apiMajor;
    s.info.APIMinorVersion = r.apiMinor;
    // Copied byte by byte, stopping after a NUL; the fields are not terminated when full.
    for (size_t i = 0; i < sizeof s.info.PluginUniqueID && r.uniqueId; ++i) {
        s.info.PluginUniqueID[i] = r.uniqueId[i];
        if (!r.uniqueId[i])
            break;
    }
    for (size_t i = 0; i < sizeof s.info.PluginName && r.name; ++i) {
        s.info.PluginName[i] = r.name[i];
        if (!r.name[i])
            break;
    }
    s.info.PluginType = r.type;
    s.description = r.description ? r.description : "";
    s.about = r.about ? r.about : "";
    s.extended = PluginExtendedInfoStruct{};
    s.extended.PluginMajorVersion = r.pluginMajor;
    s.extended.PluginMinorVersion = r.pluginMinor;
    s.extended.Description = s.description.c_str();
    s.extended.About = s.about.c_str();
    s.extended.FreeFrameExtendedDataSize = 0;
    s.extended.FreeFrameExtendedDataBlock = nullptr;
    s.factory = r.factory;
    s.registered = true;
}

const PluginInfoStruct* RegisteredInfo()
{
    const ProcessState& s = state();
    return s.registered ? &s.info : nullptr;
}

FFMixed Dispatch(uint32_t code, FFMixed input, void* instance)
{
    // Nothing may unwind into the host.
    try {
        return dispatch(code, input, instance);
    } catch (...) {
        return fail();
    }
}

void StoreLogCallback(FFLogCallback callback)
{
    state().log.store(callback);
}

void WriteToHostLog(const std::string& line)
{
    if (FFLogCallback callback = state().log.load())
        callback(line.c_str());
}

}  // namespace kit
