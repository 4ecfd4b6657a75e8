#include "GLFixture.h"
#include "TestEffects.h"

#include "effects/water/Water.h"
#include "kit/ShaderProgram.h"
#include "kit/SharedTargetCache.h"

namespace {

using LifecycleTest = GLTest;

FFGLViewportStruct viewport(uint32_t w, uint32_t h)
{
    return {0, 0, w, h};
}

TEST_F(LifecycleTest, WaterCompilesItsProgramsAndReleasesEverything)
{
    const LiveObjects before = LiveObjects::count();
    {
        TestHost f;
        ASSERT_TRUE(f.create(64, 36, 64, 36));
        const LiveObjects withHost = LiveObjects::count();

        Water w;
        const auto vp = viewport(64, 36);
        ASSERT_EQ(w.InitGL(&vp), FF_SUCCESS);
        EXPECT_TRUE(w.prePass().program.program.valid());
        EXPECT_TRUE(w.statePass().program.program.valid());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(f.process(w), FF_SUCCESS);
        EXPECT_EQ(w.analysis().size(), (fx::Size{480, 270}));
        EXPECT_TRUE(w.analysis().motion.pair.current().valid());
        EXPECT_FALSE(w.analysis().physics.inertia.valid());  // water brings its own inertia

        w.DeInitGL();
        EXPECT_EQ(w.analysis().size(), (fx::Size{}));
        EXPECT_FALSE(w.analysis().mask.field.valid());
        EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), 0u);
        EXPECT_EQ(LiveObjects::count(), withHost);
    }
    EXPECT_EQ(LiveObjects::count(), before);
}

TEST_F(LifecycleTest, ReinitialiseInAnotherContextRebuildsEverything)
{
    std::string error;
    auto second = harness::GLContext::create(&error);
    ASSERT_TRUE(second) << error;

    TestEffect fx(kResolutionEffect, true, true);
    const auto vp = viewport(48, 48);
    {
        TestHost f;
        ASSERT_TRUE(f.create(48, 48, 48, 48));
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        ASSERT_EQ(f.process(fx), FF_SUCCESS);
        ASSERT_EQ(f.process(fx), FF_SUCCESS);
        EXPECT_EQ(fx.analysis().physics.warmUp.counter, 0);  // two frames warmed the physics up
        fx.DeInitGL();
    }
    ASSERT_TRUE(second->makeCurrent());
    const LiveObjects empty = LiveObjects::count();
    {
        TestHost f;
        ASSERT_TRUE(f.create(48, 48, 48, 48));
        const LiveObjects withHost = LiveObjects::count();
        ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
        EXPECT_EQ(fx.analysis().size(), (fx::Size{}));
        ASSERT_EQ(f.process(fx), FF_SUCCESS);
        EXPECT_EQ(fx.analysis().size(), (fx::Size{480, 480}));
        // Restarted at 2 by the rebuild, then counted down by the one frame.
        EXPECT_EQ(fx.analysis().fieldStabiliser.warmUp.counter, 1);
        EXPECT_EQ(fx.analysis().motion.warmUp.counter, 1);
        const auto px = f.fb.readRGBA8();
        EXPECT_EQ(px[(10 * 48 + 20) * 4 + 2], 64);  // drawn in the new context: 0.25 blue
        fx.DeInitGL();
        EXPECT_EQ(LiveObjects::count(), withHost);
    }
    EXPECT_EQ(LiveObjects::count(), empty);
    ASSERT_TRUE(context()->makeCurrent());
}

TEST_F(LifecycleTest, AspectChangeRebuildsTheAnalysisSet)
{
    TestEffect fx(kResolutionEffect);
    TestHost f;
    ASSERT_TRUE(f.create(32, 32, 32, 32));
    auto vp = viewport(64, 36);
    ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(f.process(fx), FF_SUCCESS);
    EXPECT_EQ(fx.analysis().size().height, 270);

    vp = viewport(64, 64);
    ASSERT_EQ(fx.Resize(&vp), FF_SUCCESS);
    ASSERT_EQ(f.process(fx), FF_SUCCESS);
    EXPECT_EQ(fx.analysis().size().height, 480);
    EXPECT_TRUE(fx.analysis().mask.field.valid());
    EXPECT_EQ(fx.analysis().physics.warmUp.counter, 1);  // restarted, then one frame
    fx.DeInitGL();
}

TEST_F(LifecycleTest, BrokenEffectTextFailsInitialiseWithTheDriverLog)
{
    TestEffect broken("void main() { fragColor = undefinedThing; }\n");
    const LiveObjects before = LiveObjects::count();
    const auto vp = viewport(32, 32);
    testing::internal::CaptureStdout();
    EXPECT_EQ(broken.InitGL(&vp), FF_FAIL);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    EXPECT_EQ(LiveObjects::count(), before);
    broken.DeInitGL();  // a second de-initialise is harmless
}

}  // namespace
