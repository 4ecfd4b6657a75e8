// The coverage the tiled passes draw from, read back after a few frames of a
// keyed disc: set over the body, clear far from it and the plume, and
// nested (the state is read only where the pre-pass is, the pre-pass only
// where the main pass draws).
#include "GLFixture.h"

#include "effects/water/Water.h"

namespace {

using CoverageTest = GLTest;

struct Coverage {
    int columns = 0, rows = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * columns + x) * 4]; }
};

Coverage readCoverage(const Water& w)
{
    Coverage c;
    const kit::RenderTarget& t = w.coverage().coverage();
    c.columns = t.width();
    c.rows = t.height();
    c.rgba.resize(static_cast<size_t>(c.columns) * c.rows * 4);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, t.texture());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return c;
}

Coverage coverageAfterFrames(float splash)
{
    // A 480 x 135 disc picture on a 480 x 135 viewport: the body spans about
    // the middle fifth, the plume streams to the left.
    TestHost host;
    EXPECT_TRUE(host.create(480, 135, 480, 135));
    Water w;
    const FFGLViewportStruct vp{0, 0, 480, 135};
    EXPECT_EQ(w.InitGL(&vp), FF_SUCCESS);
    EXPECT_EQ(w.SetFloatParameter(static_cast<uint32_t>(w.parameters().indexOf("Splash")), splash), FF_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        w.clock().setHostTime(i / 30.0);
        EXPECT_EQ(host.process(w), FF_SUCCESS);
    }
    Coverage c = readCoverage(w);
    w.DeInitGL();
    return c;
}

TEST_F(CoverageTest, SetOverTheBodyClearFarFromItAndNested)
{
    const Coverage c = coverageAfterFrames(0.6f);
    ASSERT_EQ(c.columns, 120);  // 4 field texels a tile of the 480-wide field
    ASSERT_GT(c.rows, 0);
    EXPECT_EQ(c.at(c.columns / 2, c.rows / 2)[0], 255) << "the body's centre";
    long mainTiles = 0;
    for (int y = 0; y < c.rows; ++y) {
        for (int x = 0; x < c.columns; ++x) {
            const uint8_t* t = c.at(x, y);
            mainTiles += t[0] > 127;
            EXPECT_TRUE(t[1] <= t[0] && t[2] <= t[1]) << "tile " << x << ", " << y;
            if (x >= c.columns * 3 / 4)
                EXPECT_EQ(t[0] + t[1] + t[2], 0) << "tile " << x << ", " << y << " is far right of the body";
        }
    }
    EXPECT_LT(mainTiles, static_cast<long>(c.columns) * c.rows * 6 / 10);
}

TEST_F(CoverageTest, WithoutSplashTheStateIsReadNowhere)
{
    const Coverage c = coverageAfterFrames(0.0f);
    ASSERT_GT(c.columns, 0);
    long stateTiles = 0;
    for (size_t i = 0; i < c.rgba.size(); i += 4)
        stateTiles += c.rgba[i + 2] > 127;
    EXPECT_EQ(stateTiles, 0);
    EXPECT_EQ(c.at(c.columns / 2, c.rows / 2)[1], 255) << "the surface still reads the pre-pass";
}

}  // namespace
