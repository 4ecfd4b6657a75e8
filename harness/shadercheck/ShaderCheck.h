// The build's shader check: every program an effect can make, compiled and
// linked on headless GL contexts when its plug-in is built, each error shown
// as one line at the effect file's line, as the author reads it.
#pragma once

#include <string>
#include <vector>

#include "framework/FXBase.h"

namespace harness {

struct ShaderCheckOptions {
    std::string effect;      // the effect's class, for the skip line
    std::string effectFile;  // the effect's text as the author opens it: effects/ember/ember.glsl
    int threads = 0;         // contexts compiling at once; 0: as many as suit the machine
};

// Compiles and links every program; prints one line per distinct error to
// stderr (nothing when all compile) and returns 1 when any failed, 0
// otherwise. Where no GL context can be made it says so in one line and
// returns 0: a machine without the driver builds, unchecked.
int checkShaders(const std::vector<FXBase::NamedProgram>& programs, const ShaderCheckOptions& options);

// The command line: --effect-file FILE [--threads N]. False (with *error)
// when it is not one.
bool readShaderCheckOptions(int argc, char** argv, ShaderCheckOptions* options, std::string* error);

}  // namespace harness
