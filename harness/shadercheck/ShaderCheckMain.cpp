// quorl-shader-check-<Plugin>: the build's shader check of one effect,
// compiled with the effect's class as its plug-in's registration is
// (FX_EFFECT_HEADER, FX_EFFECT_CLASS) and run after each link of that
// plug-in, from the source tree:
//
//   quorl-shader-check-QuorlWater --effect-file effects/water/water.glsl [--threads N]
//
// Prints one line per error, `effects/water/water.glsl:140: 'heet'
// undeclared (main, state)`, and exits 1 when a program fails; an effect
// whose constructor refuses its own declaration fails too, with its reason.
#include FX_EFFECT_HEADER

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "harness/shadercheck/ShaderCheck.h"

#define FX_STRINGIFY_NAME(x) #x
#define FX_STRINGIFY(x) FX_STRINGIFY_NAME(x)

int main(int argc, char** argv)
{
    harness::ShaderCheckOptions options;
    options.effect = FX_STRINGIFY(FX_EFFECT_CLASS);
    std::string error;
    if (!harness::readShaderCheckOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "quorl-shader-check: %s\n", error.c_str());
        return 2;
    }
    // Every program: FX_NO_TILES in the builder's environment would leave
    // the coverage and the tile classes out of the effect's declaration.
    unsetenv("FX_NO_TILES");
    std::unique_ptr<FX_EFFECT_CLASS> effect;
    try {
        effect = std::make_unique<FX_EFFECT_CLASS>();
    } catch (const std::invalid_argument&) {
        // The framework has said why on stderr already.
        std::fprintf(stderr, "quorl-shader-check: %s's constructor refuses its declaration: no instance can be made\n",
                     options.effect.c_str());
        return 1;
    }
    return harness::checkShaders(effect->everyProgram(), options);
}
