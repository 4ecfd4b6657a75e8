#include "GLFixture.h"

#include "kit/RenderTarget.h"

namespace {

using RenderTargetTest = GLTest;

GLint texParam(GLuint tex, GLenum pname)
{
    GLint prev = 0, v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    return v;
}

GLint levelParam(GLuint tex, GLenum pname)
{
    GLint prev = 0, v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    return v;
}

TEST_F(RenderTargetTest, CreatesTheContractedTextureAndRestoresBindings)
{
    harness::HostFramebuffer host;
    ASSERT_TRUE(host.create(8, 8));
    host.bind();
    for (GLenum format : {GL_RGBA8, GL_RGBA16F, GL_RGBA32F}) {
        kit::RenderTarget t;
        ASSERT_TRUE(t.create(33, 17, format));
        EXPECT_TRUE(t.valid());
        EXPECT_EQ(t.width(), 33);
        EXPECT_EQ(t.height(), 17);
        EXPECT_EQ(levelParam(t.texture(), GL_TEXTURE_WIDTH), 33);
        EXPECT_EQ(levelParam(t.texture(), GL_TEXTURE_HEIGHT), 17);
        EXPECT_EQ(static_cast<GLenum>(levelParam(t.texture(), GL_TEXTURE_INTERNAL_FORMAT)), format);
        EXPECT_EQ(texParam(t.texture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(texParam(t.texture(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(texParam(t.texture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texParam(t.texture(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        GLint draw = 0, read = 0, tex = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
        EXPECT_EQ(static_cast<GLuint>(draw), host.fbo());
        EXPECT_EQ(static_cast<GLuint>(read), host.fbo());
        EXPECT_EQ(tex, 0);

        EXPECT_FALSE(t.create(4, 4, format)) << "a live target is not re-created";
        EXPECT_EQ(t.width(), 33);
        t.release();
        EXPECT_FALSE(t.valid());
        EXPECT_EQ(t.width(), 0);
        EXPECT_EQ(t.internalFormat(), format);  // stays recorded
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(RenderTargetTest, FailureLeavesNothingBehind)
{
    const LiveObjects before = LiveObjects::count();
    kit::RenderTarget t;
    EXPECT_FALSE(t.create(0, 16, GL_RGBA8));
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_FALSE(t.create(maxSize + 1, 4, GL_RGBA16F));
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.texture(), 0u);
    EXPECT_EQ(LiveObjects::count(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the refused allocation's error was left behind";
    t.release();  // safe on a target that was never created
}

}  // namespace
