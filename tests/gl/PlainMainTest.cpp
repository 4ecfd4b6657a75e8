// The plain main program: drawn only while the effect's relighting, the
// wrapper's relighting and the motion reveal are all off (the tiles tests
// show its picture equals the full program's to the bit).
#include "GLFixture.h"

#include <utility>
#include <vector>

#include "TestEffects.h"
#include "effects/water/Water.h"

namespace {

using PlainMainTest = GLTest;

bool drawsPlain(const std::vector<std::pair<const char*, float>>& settings)
{
    TestHost host;
    EXPECT_TRUE(host.create(64, 36, 64, 36));
    Water w;
    const FFGLViewportStruct vp{0, 0, 64, 36};
    EXPECT_EQ(w.InitGL(&vp), FF_SUCCESS);
    for (const auto& [name, value] : settings)
        EXPECT_EQ(w.SetFloatParameter(static_cast<uint32_t>(w.parameters().indexOf(name)), value), FF_SUCCESS);
    EXPECT_EQ(host.process(w), FF_SUCCESS);
    const bool plain = w.drewPlainMain();
    w.DeInitGL();
    return plain;
}

TEST_F(PlainMainTest, OnlyWhileEveryRelightingAndTheRevealAreOff)
{
    EXPECT_TRUE(drawsPlain({}));
    EXPECT_TRUE(drawsPlain({{"Volume_3D", 0.001f}}));
    EXPECT_FALSE(drawsPlain({{"Volume_3D", 0.01f}}));
    EXPECT_FALSE(drawsPlain({{"Motion_Mode", 1.0f}}));
    EXPECT_TRUE(drawsPlain({{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}));  // the reveal shows nothing
}

TEST_F(PlainMainTest, NeverForAnEffectThatNamesNoRelighting)
{
    TestHost host;
    ASSERT_TRUE(host.create(64, 36, 64, 36));
    TestEffect fx("void main() { fragColor = vec4(vol3D(vec3(0.5), i_uv / maxUV, 1.0), 1.0); }\n");
    const FFGLViewportStruct vp{0, 0, 64, 36};
    ASSERT_EQ(fx.InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(host.process(fx), FF_SUCCESS);
    EXPECT_FALSE(fx.drewPlainMain());
    fx.DeInitGL();
}

}  // namespace
