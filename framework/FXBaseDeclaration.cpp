// FXBase's switches and Finalise: the effect's constructor declares
// through them, and the declaration (framework/EffectDeclaration.h) keeps it.
#include "framework/FXBase.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// Keeps what an effect asks for and turns it into shader sources. The switches pass their
// arguments straight to declaration_, and Finalise then gives it the effect's text, options,
// parameters and name, lets a configured shader folder supply its own texts, and hands the
// resulting main source on as the fragment shader.
void FXBase::EnablePre(const PreOptions& pre)
{
    declaration_.enablePre(pre);
}
void FXBase::EnableState(const StateOptions& state)
{
    declaration_.enableState(state);
}
void FXBase::EnableHistory(const HistoryOptions& history)
{
    declaration_.enableHistory(history);
}
void FXBase::EnableTileClasses(const TileClassOptions& classes)
{
    declaration_.enableTileClasses(classes);
}
void FXBase::EnableCoverage()
{
    declaration_.enableCoverage();
}

void FXBase::SetRelightParameter(const std::string& name)
{
    declaration_.setRelightParameter(name);
}
void FXBase::SetInertiaDefault(float value)
{
    declaration_.setInertiaDefault(value);
}
void FXBase::EnableOwnBodyMotion()
{
    declaration_.enableOwnBodyMotion();
}
std::string FXBase::effectName() const
{
    // Called from the effect's constructor, where the dynamic type is the effect's.
    const char* mangled = typeid(*this).name();
    int status = -1;
    // The demangler allocates the buffer with malloc, hence the free below, which accepts null. On
    // failure the mangled name serves.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

void FXBase::Finalise(const std::string& effectText, const EffectOptions& options)
{
    declaration_.finalise(effectText, options, params_, effectName());
    // After finalise and before the main source is read, because the folder's texts may reassemble
    // it.
    followShaderFolderFrom(effectText);
    SetFragmentShader(declaration_.sources().main);
}

