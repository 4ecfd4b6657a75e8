// The program set on a real context: a key is asked for once with its
// texts, built over frames within the budget and made once; a failure is
// final until the key is forgotten, and a forgotten key is asked afresh
// (what a shader reload does).
#include "GLFixture.h"

#include <string>

#include "framework/Pass.h"
#include "framework/ProgramSet.h"
#include "kit/EmbeddedText.h"
#include "platform/Platform.h"

namespace {

class ProgramSetTest : public GLTest {};

// One program per key, from a pass text the test chooses; its make step
// compiles it as a pass's make step would.
struct Recipe {
    std::string fragment;
    kit::ShaderProgram program;
    int textsTaken = 0, makes = 0;

    fx::ProgramSet::Recipes recipes()
    {
        return {[this](const fx::ProgramKey&) {
                    ++textsTaken;
                    return fx::ProgramTexts{fx::passTexts(fragment.c_str())};
                },
                [this](const fx::ProgramKey&) {
                    ++makes;
                    return fx::compilePass(program, fragment.c_str());
                },
                [this](const fx::ProgramKey&) { program.release(); }};
    }
};

const fx::ProgramKey kKey{fx::ProgramKind::LowPass};

TEST_F(ProgramSetTest, BuiltOverFramesThenMadeOnce)
{
    Recipe recipe;
    recipe.fragment = embedded::framework_shaders_inertia_frag_glsl;
    fx::ProgramSet set;
    set.setRecipes(recipe.recipes());
    EXPECT_EQ(set.state(kKey), fx::ProgramState::Unasked);
    bool ready = false;
    int frames = 0;
    while (!ready && frames < 1000) {
        set.beginFrame(platform::monotonicNanoseconds() + 4000000);
        ready = set.get(kKey);
        if (frames == 0) {
            EXPECT_TRUE(set.builtThisFrame());  // one program a frame however late it is
        }
        ++frames;
        if (!ready) {
            EXPECT_EQ(set.state(kKey), fx::ProgramState::Asked);
        }
    }
    ASSERT_TRUE(ready);
    EXPECT_TRUE(recipe.program.valid());
    EXPECT_EQ(recipe.textsTaken, 1);
    EXPECT_EQ(recipe.makes, 1);
    EXPECT_TRUE(set.get(kKey));  // ready: asked no more
    EXPECT_EQ(recipe.makes, 1);
    set.forgetAll();
    recipe.program.release();
}

TEST_F(ProgramSetTest, AFailureIsFinalUntilForgotten)
{
    Recipe recipe;
    recipe.fragment = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = nope; }\n";
    fx::ProgramSet set;
    set.setRecipes(recipe.recipes());
    set.setSynchronous(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(set.get(kKey));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(set.failed(kKey));
    EXPECT_FALSE(set.get(kKey));
    EXPECT_EQ(recipe.makes, 1);

    // Forgotten and given a text that compiles: asked and made afresh.
    set.forget(kKey);
    EXPECT_EQ(set.state(kKey), fx::ProgramState::Unasked);
    recipe.fragment = embedded::framework_shaders_inertia_frag_glsl;
    EXPECT_TRUE(set.get(kKey));
    EXPECT_EQ(recipe.makes, 2);
    EXPECT_TRUE(set.ready(kKey));
    // Another key is its own: still unasked.
    EXPECT_EQ(set.state({fx::ProgramKind::Debris, 3}), fx::ProgramState::Unasked);
    set.forgetAll();
    recipe.program.release();
}

}  // namespace
