#include "GLFixture.h"
#include "TestEffects.h"

#include "kit/SharedTargetCache.h"

namespace {

using MainPassTest = GLTest;

void setOption(FXBase& fx, const char* name, float value)
{
    const int i = fx.parameters().indexOf(name);
    ASSERT_GE(i, 0);
    ASSERT_EQ(fx.SetFloatParameter(static_cast<uint32_t>(i), value), FF_SUCCESS);
}

// Initialises fx for a width x height host at the given Render_Scale option
// and binds the host framebuffer, cleared to opaque red.
void start(TestEffect& fx, TestHost& h, int width, int height, float renderScale)
{
    ASSERT_TRUE(h.create(64, 64, width, height));
    const FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
    setOption(fx, "Render_Scale", renderScale);
    h.fb.bind();
    h.fb.clear(1, 0, 0, 1);
}

TEST_F(MainPassTest, FullScaleDrawsStraightToTheHost)
{
    TestEffect fx(kResolutionEffect);
    TestHost h;
    start(fx, h, 160, 90, 1.f);  // Full
    ASSERT_EQ(fx.ProcessOpenGL(&h.record), FF_SUCCESS);
    EXPECT_FALSE(fx.mainPass().blitCompiled());
    EXPECT_EQ(fx.mainPass().intermediate(), nullptr);
    EXPECT_EQ(kit::SharedTargetCache::entryCount(), 0u);
    EXPECT_EQ(fx.beforeDraws, 1);
    EXPECT_EQ(fx.afterDraws, 1);
    EXPECT_EQ(fx.afterAnalysis, 1);

    const auto px = h.fb.readRGBA8();
    const uint8_t* centre = &px[(45 * 160 + 80) * 4];
    EXPECT_NEAR(centre[0], 160.0 / 2048 * 255, 1);  // the instance viewport's resolution
    EXPECT_NEAR(centre[1], 90.0 / 2048 * 255, 1);
    EXPECT_EQ(px[(45 * 160 + 1) * 4 + 0], 255);  // the discarded column keeps the host's red
    fx.DeInitGL();
}

TEST_F(MainPassTest, HalfScaleDrawsAClearedIntermediateAndBlitsIt)
{
    TestEffect fx(kResolutionEffect);
    TestHost h;
    start(fx, h, 1920, 1080, 3.f);  // 50%
    ASSERT_EQ(fx.ProcessOpenGL(&h.record), FF_SUCCESS);
    EXPECT_EQ(fx.mainPass().intermediateSize(), (fx::Size{960, 540}));
    ASSERT_NE(fx.mainPass().intermediate(), nullptr);
    EXPECT_EQ(fx.mainPass().intermediate()->target.width(), 960);
    EXPECT_EQ(fx.mainPass().intermediate()->target.height(), 540);

    const auto px = h.fb.readRGBA8();
    for (int y : {0, 540, 1079}) {
        for (int x : {20, 960, 1919}) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * 1920 + static_cast<size_t>(x)) * 4];
            EXPECT_NEAR(p[0], 960.0 / 2048 * 255, 1) << x << "," << y;  // resolution of the intermediate
            EXPECT_NEAR(p[1], 540.0 / 2048 * 255, 1) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    }
    // The discarded columns of the intermediate were cleared to transparent
    // black, and the blit covers the host's red with them.
    const uint8_t* left = &px[(540 * 1920 + 0) * 4];
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[3], 0);
    fx.DeInitGL();
    EXPECT_EQ(kit::SharedTargetCache::entryCount(), 0u);
}

TEST_F(MainPassTest, StackedInstancesShareTheIntermediate)
{
    TestEffect a(kResolutionEffect), b(kResolutionEffect);
    TestHost h;
    ASSERT_TRUE(h.create(64, 64, 64, 64));
    const FFGLViewportStruct vp{0, 0, 64, 64};
    ASSERT_EQ(a.InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(b.InitGL(&vp), FF_SUCCESS);
    setOption(a, "Render_Scale", 2.f);
    setOption(b, "Render_Scale", 2.f);
    h.fb.bind();
    ASSERT_EQ(a.ProcessOpenGL(&h.record), FF_SUCCESS);
    ASSERT_EQ(b.ProcessOpenGL(&h.record), FF_SUCCESS);
    EXPECT_EQ(kit::SharedTargetCache::entryCount(), 1u);
    EXPECT_EQ(a.mainPass().intermediate(), b.mainPass().intermediate());
    EXPECT_EQ(a.mainPass().intermediate()->references, 2);
    a.DeInitGL();
    EXPECT_EQ(kit::SharedTargetCache::entryCount(), 1u);
    b.DeInitGL();
    EXPECT_EQ(kit::SharedTargetCache::entryCount(), 0u);
}

TEST_F(MainPassTest, FrameWithoutInputFailsAndLeavesTheHostUntouched)
{
    TestEffect fx(kResolutionEffect);
    TestHost h;
    ASSERT_TRUE(h.create(64, 64, 32, 32));
    const FFGLViewportStruct vp{0, 0, 32, 32};
    ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
    h.fb.bind();
    h.fb.clear(0, 1, 0, 1);
    FFGLTextureStruct* none[1] = {nullptr};
    ProcessOpenGLStruct records[] = {{0, h.inputs, h.fb.fbo()}, {1, nullptr, h.fb.fbo()}, {1, none, h.fb.fbo()}};
    for (auto& r : records)
        EXPECT_EQ(fx.ProcessOpenGL(&r), FF_FAIL);
    const auto px = h.fb.readRGBA8();
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_EQ(px[i + 1], 255) << "pixel " << i / 4;
    EXPECT_EQ(fx.beforeDraws, 0);
    fx.DeInitGL();
}

}  // namespace
