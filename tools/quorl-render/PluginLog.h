// What a plug-in writes through its log callback (SetLogCallback), gathered
// for the tools to show. The callback carries no pointer of the caller's, so
// the lines go to one collector per process; a plug-in may call it from any
// thread (programs remade in the background), so it is guarded.
#pragma once

#include <string>
#include <vector>

#include "harness/Plugin.h"

namespace qrender {

// Makes the collector `plugin`'s log callback; nothing when the plug-in exports none.
void collectPluginLog(const harness::Plugin& plugin);
// The lines written since the last call, in order, each without a line break.
std::vector<std::string> takePluginLog();

// What a line of the plug-in's live-shader log tells a tool
// (docs/host-behaviour.md, "Live shaders", has the lines).
enum class LogKind {
    Reloaded,      // `shaders reloaded: FILE`: new programs draw, earlier errors are gone
    ReloadFailed,  // `shaders reload failed: FILE`: the error lines follow
    ShaderError,   // `effects/water/water.glsl:140: 'heet' undeclared (main, state)`
    FileNote,      // a watched file missing, empty or not found
    Other,
};
LogKind classifyLogLine(const std::string& line);

}  // namespace qrender
