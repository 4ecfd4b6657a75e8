// A host's view of a whole instance life on a real context: every request
// leaves the host's GL state exactly as it was.
#include "HostOutputSettings.h"
#include "PluginFixture.h"

#include <GL/glew.h>

#include <cmath>

namespace {

std::vector<uint8_t> figure(int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (int y = h / 4; y < h * 3 / 4; ++y) {
        for (int x = w / 3; x < w * 2 / 3; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = 180, p[1] = 140, p[2] = 120, p[3] = 255;
        }
    }
    return px;
}

class HostState : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ctx_ = harness::GLContext::create(&error);
        ASSERT_TRUE(ctx_) << error;
        const auto px = figure(100, 60);
        ASSERT_TRUE(input_.create(100, 60, px.data(), 128, 64));
        ASSERT_TRUE(host_.create(160, 90));
        host_.bind();
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // Runs one request and checks the state around it.
    template <typename F>
    void expectUnchanged(const char* what, F&& request)
    {
        const harness::GLState before = harness::GLState::capture();
        request();
        const harness::GLState after = harness::GLState::capture();
        EXPECT_EQ(before, after) << what << " changed the host's state:\n" << before.diff(after);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what << " left a GL error";
    }

    // A second context of the host's, made current, with an input of the
    // figure and a framebuffer of its own.
    struct OtherContext {
        std::unique_ptr<harness::GLContext> context;
        harness::InputTexture input;
        harness::HostFramebuffer host;
        // Releases the input and framebuffer in their context.
        void release()
        {
            host.release();
            input.release();
        }
    };
    void makeOtherContext(OtherContext& other, int inputW, int inputH, int hostW, int hostH)
    {
        std::string error;
        other.context = harness::GLContext::create(&error);
        ASSERT_TRUE(other.context) << error;
        const auto px = figure(inputW, inputH);
        ASSERT_TRUE(other.input.create(inputW, inputH, px.data()));
        ASSERT_TRUE(other.host.create(hostW, hostH));
        other.host.bind();
    }

    std::unique_ptr<harness::GLContext> ctx_;
    harness::InputTexture input_;
    harness::HostFramebuffer host_;
};

TEST_F(HostState, EveryRequestRestoresTheHostState)
{
    harness::Plugin& p = plugin();
    void* inst = nullptr;
    expectUnchanged("instantiate", [&] { inst = p.instantiate(160, 90); });
    ASSERT_NE(inst, nullptr);
    const int scale = p.paramIndex("Render_Scale");
    for (float option : {0.f, 1.f, 2.f, 3.f}) {
        SCOPED_TRACE(option);
        expectUnchanged("set parameter", [&] { ASSERT_TRUE(p.setParam(inst, scale, option)); });
        for (int frame = 0; frame < 3; ++frame) {
            expectUnchanged("set time", [&] { ASSERT_TRUE(p.setTime(inst, frame / 30.0)); });
            expectUnchanged("process", [&] { ASSERT_TRUE(p.process(inst, {input_.record()}, host_.fbo())); });
        }
        const auto px = host_.readRGBA8();
        for (size_t i = 0; i < px.size(); i += 4) {
            ASSERT_LE(px[i], px[i + 3]) << "not premultiplied at pixel " << i / 4;
            ASSERT_LE(px[i + 1], px[i + 3]);
            ASSERT_LE(px[i + 2], px[i + 3]);
        }
    }
    expectUnchanged("resize", [&] { ASSERT_TRUE(p.resize(inst, 160, 90)); });
    expectUnchanged("frame without input", [&] { EXPECT_FALSE(p.process(inst, {}, host_.fbo())); });
    expectUnchanged("de-instantiate", [&] { ASSERT_TRUE(p.deinstantiate(inst)); });
}

// The empty parts of the picture are cleared under the host's own scissor
// box, or drawn when the host blends; either way its state comes back.
TEST_F(HostState, ScissorAndBlendingOfTheHostAreKept)
{
    harness::Plugin& p = plugin();
    void* inst = p.instantiate(160, 90);
    ASSERT_NE(inst, nullptr);
    for (const HostOutputSetting& s : kHostOutputSettings) {
        SCOPED_TRACE(s.name);
        s.apply();
        for (int frame = 0; frame < 3; ++frame)
            expectUnchanged("process", [&] { ASSERT_TRUE(p.process(inst, {input_.record()}, host_.fbo())); });
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
    }
    EXPECT_TRUE(p.deinstantiate(inst));
}

TEST_F(HostState, FrameWithoutInputLeavesTheFramebufferUntouched)
{
    harness::Plugin& p = plugin();
    void* inst = p.instantiate(160, 90);
    ASSERT_NE(inst, nullptr);
    host_.clear(0.f, 1.f, 0.f, 1.f);
    EXPECT_FALSE(p.process(inst, {}, host_.fbo()));
    EXPECT_FALSE(p.process(inst, {nullptr}, host_.fbo()));
    const auto px = host_.readRGBA8();
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_EQ(px[i + 1], 255);
    EXPECT_TRUE(p.deinstantiate(inst));
}

TEST_F(HostState, HostErrorFlagsAreLeftAlone)
{
    harness::Plugin& p = plugin();
    void* inst = p.instantiate(160, 90);
    ASSERT_NE(inst, nullptr);
    glEnable(0xFFFF);  // the host's own mistake, pending while the plug-in renders
    ASSERT_TRUE(p.process(inst, {input_.record()}, host_.fbo()));  // first frame: every target is made
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(p.deinstantiate(inst));
}

TEST_F(HostState, StackedInstancesInTwoContexts)
{
    harness::Plugin& p = plugin();
    void* a = p.instantiate(160, 90);
    void* b = p.instantiate(160, 90);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (void* inst : {a, b}) {
        p.setParam(inst, p.paramIndex("Render_Scale"), 3.f);
        expectUnchanged("process", [&] { ASSERT_TRUE(p.process(inst, {input_.record()}, host_.fbo())); });
    }

    OtherContext other;
    makeOtherContext(other, 50, 30, 80, 45);
    void* c = p.instantiate(80, 45);
    ASSERT_NE(c, nullptr);
    expectUnchanged("process in a second context",
                    [&] { ASSERT_TRUE(p.process(c, {other.input.record()}, other.host.fbo())); });
    EXPECT_TRUE(p.deinstantiate(c));
    other.release();

    ASSERT_TRUE(ctx_->makeCurrent());
    EXPECT_TRUE(p.deinstantiate(a));
    EXPECT_TRUE(p.deinstantiate(b));
}

// An instance belongs to the context it was made in: a host that calls it
// with another context current gets a failed frame with its framebuffer
// untouched, and its de-instantiate there deletes nothing of that context
// (GL names are per context: deleting the instance's names there deleted
// another instance's objects, whose frames went blank).
TEST_F(HostState, AnInstanceCalledInAnotherContextLeavesThatContextAlone)
{
    harness::Plugin& p = plugin();
    void* stranger = p.instantiate(160, 90);
    ASSERT_NE(stranger, nullptr);
    ASSERT_TRUE(p.process(stranger, {input_.record()}, host_.fbo()));

    OtherContext other;
    makeOtherContext(other, 160, 90, 160, 90);
    harness::InputTexture& input = other.input;
    harness::HostFramebuffer& host = other.host;
    void* local = p.instantiate(160, 90);
    void* twin = p.instantiate(160, 90);  // the same frames, undisturbed
    ASSERT_TRUE(local && twin);
    auto frame = [&](void* inst, int i) {
        host.bind();
        host.clear(0.f, 0.f, 0.f, 0.f);
        EXPECT_TRUE(p.setTime(inst, i / 30.0));
        EXPECT_TRUE(p.process(inst, {input.record()}, host.fbo()));
        return host.readRGBA8();
    };
    for (int i = 0; i < 3; ++i) {
        frame(local, i);
        frame(twin, i);
    }

    host.bind();
    host.clear(0.f, 1.f, 0.f, 1.f);
    expectUnchanged("a frame in another context",
                    [&] { EXPECT_FALSE(p.process(stranger, {input.record()}, host.fbo())); });
    const auto untouched = host.readRGBA8();
    for (size_t i = 0; i < untouched.size(); i += 4)
        ASSERT_EQ(untouched[i + 1], 255) << "pixel " << i / 4 << " drawn";
    const harness::GLObjectCounts objects = harness::GLObjectCounts::count();
    expectUnchanged("de-instantiate in another context", [&] { EXPECT_TRUE(p.deinstantiate(stranger)); });
    EXPECT_EQ(harness::GLObjectCounts::count(), objects) << "objects of this context were deleted";
    EXPECT_FALSE(p.deinstantiate(stranger));  // the handle is gone all the same

    for (int i = 3; i < 6; ++i) {
        const auto a = frame(local, i);
        EXPECT_EQ(a, frame(twin, i)) << "frame " << i;
    }
    EXPECT_TRUE(p.deinstantiate(local));
    EXPECT_TRUE(p.deinstantiate(twin));
    other.release();
    ASSERT_TRUE(ctx_->makeCurrent());
}

}  // namespace
