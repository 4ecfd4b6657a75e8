// The build's shader check (harness/shadercheck) on the real driver: a typo
// reachable from only one of an effect's programs still fails it, with one
// line at the effect file's line naming the passes that hold it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/FXBase.h"
#include "harness/shadercheck/ShaderCheck.h"

namespace {

// Every kind of program an effect can have: the kit's main with the wrapper's
// relighting and motion reveal, the plain main and its two tile classes, the
// pre-pass and its class, the state pass and the coverage.
const std::string kText = "vec4 fxPre(vec2 uv) { return vec4(uv, Amount, 1.0); }\n"
                          "vec4 fxState(vec2 uv) { return vec4(0.5); }\n"
                          "FxCoverage fxCover(vec2 lo, vec2 hi) { return FxCoverage(true, true, true, 3); }\n"
                          "void main() { fragColor = vec4(Amount); }\n";

class EveryKindEffect : public FXBase {
public:
    explicit EveryKindEffect(const std::string& text)
    {
        AddRangeParam("Amount", 0.5f, 0.f, 1.f);
        EnablePre(PreOptions{});
        EnableState(StateOptions{});
        EnableCoverage();
        SetRelightParameter("Amount");
        TileClassOptions classes;
        classes.parts = 2;
        classes.preParts = 1;
        EnableTileClasses(classes);
        Finalise(text, {Relight::Studio3D, Material::Water, MaskPreset::KeyedAlpha});
    }
};

struct TypoCase {
    const char* name;
    const char* condition;  // the preprocessor condition the typo sits under ("" none)
    const char* passes;
};

int lineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ShaderCheck, ATypoInAnyOneProgramFailsAtTheEffectFilesLine)
{
    const TypoCase cases[] = {
        {"every program", "", "main, pre, state, cover"},
        {"the kit's main (relighting, motion reveal)", "defined(FX_MOTION_REVEAL) && FX_MOTION_REVEAL == 1", "main"},
        {"the plain main", "defined(FX_PLAIN) && !defined(FX_CLASS)", "main"},
        {"one tile class", "defined(FX_PLAIN) && defined(FX_CLASS) && FX_CLASS == 1", "main"},
        {"the pre-pass", "defined(FX_PRE) && !defined(FX_CLASS)", "pre"},
        {"the pre-pass's class", "defined(FX_PRE) && defined(FX_CLASS)", "pre"},
        {"the state pass", "defined(FX_STATE)", "state"},
        {"the coverage", "defined(FX_COVER)", "cover"},
    };
    for (const TypoCase& c : cases) {
        std::string text = kText;
        const bool guarded = c.condition[0] != '\0';
        if (guarded)
            text += std::string("#if ") + c.condition + "\n";
        const int typoLine = lineCount(text) + 1;
        text += "float typoQuorl() { return heet; }\n";
        if (guarded)
            text += "#endif\n";
        EveryKindEffect effect(text);
        harness::ShaderCheckOptions options;
        options.effect = "EveryKindEffect";
        options.effectFile = "effects/every/every.glsl";
        testing::internal::CaptureStderr();
        const int status = harness::checkShaders(effect.everyProgram(), options);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(out,
                  "effects/every/every.glsl:" + std::to_string(typoLine) + ": 'heet' undeclared (" + c.passes + ")\n")
            << c.name;
    }
}

TEST(ShaderCheck, ACleanEffectPassesSilently)
{
    EveryKindEffect effect(kText);
    harness::ShaderCheckOptions options;
    options.effectFile = "effects/every/every.glsl";
    for (int threads : {1, 3}) {
        options.threads = threads;
        testing::internal::CaptureStderr();
        EXPECT_EQ(harness::checkShaders(effect.everyProgram(), options), 0) << threads;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << threads;
    }
}

}  // namespace
