// Going live without a stall, as a host sees it: a driver generates a
// program's code at its first draw under each state, so the frames that
// still show the input must already have drawn every program, into every
// kind of target and under the host's output state, that the live frames
// draw. The draws are recorded on the host's side of the GL library
// (DrawRecorder). And however those frames ran the pipeline, the effect
// starts on its first live frame exactly as an instance that compiled
// everything at initialise starts.
#include "DrawRecorder.h"
#include "HostOutputSettings.h"
#include "PluginFixture.h"
#include "harness/ScopedVariable.h"

#include <GL/glew.h>

#include <sstream>
#include <vector>

namespace {

constexpr int kW = 160, kH = 90;
constexpr int kMostGoingLiveFrames = 300;

std::vector<uint8_t> performer(float cx)
{
    return harness::softDisc(kW, kH, cx, 45.f, 24.f, {210, 140, 90});
}

std::string describe(const drawrec::DrawKey& k)
{
    std::ostringstream s;
    s << "program " << k.program << " vertex array " << k.vertexArray << (k.host ? " into the host's" : " into ours")
      << " (" << k.redBits << "/" << k.alphaBits << " bits, type " << k.componentType << ")"
      << (k.blending ? " blended" : "") << (k.instanced ? " instanced" : "");
    return s.str();
}

class FirstDraws : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ctx_ = harness::GLContext::create(&error);
        ASSERT_TRUE(ctx_) << error;
        ASSERT_TRUE(input_.create(kW, kH, performer(60.f).data()));
        ASSERT_TRUE(host_.create(kW, kH));
    }

    void* instance(harness::Plugin& p, bool sync)
    {
        const harness::ScopedVariable mode("FX_SYNC_COMPILE", sync ? "1" : nullptr);
        const harness::ScopedVariable live("FX_ASYNC_COMPILE", sync ? nullptr : "1");
        // Compiled from source: kept binaries would make the programs at once.
        const harness::ScopedVariable noCache("FX_CACHE_DIR", "");
        void* inst = p.instantiate(kW, kH);
        EXPECT_NE(inst, nullptr);
        return inst;
    }

    // One frame at host time t with the performer at x, on a host
    // framebuffer filled with garbage first, under the host's blending when
    // `blend`; the draws it made when `draws` is given.
    std::vector<uint8_t> frame(harness::Plugin& p, void* inst, double t, float x, bool blend = false,
                               drawrec::Draws* draws = nullptr)
    {
        EXPECT_TRUE(input_.update(performer(x).data()));
        host_.bind();
        host_.clear(0.3f, 0.9f, 0.1f, 0.6f);
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        EXPECT_TRUE(p.setTime(inst, t));
        drawrec::start(host_.fbo());
        EXPECT_TRUE(p.process(inst, {input_.record()}, host_.fbo()));
        drawrec::Draws made = drawrec::stop();
        if (draws)
            *draws = std::move(made);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        auto px = host_.readRGBA8();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }

    std::unique_ptr<harness::GLContext> ctx_;
    harness::InputTexture input_;
    harness::HostFramebuffer host_;
};

// Every draw of the first live frames (the first one and the frames after
// it, when the per-class programs of the tiles join in) was drawn by the
// frames that showed the input; and the picture shows the input until then.
TEST_F(FirstDraws, TheFramesBeforeGoingLiveDrawEveryProgramTheLiveFramesDraw)
{
    struct Case {
        const char* name;
        harness::Built effect;
        const char* parameter;  // set to 1 before the first frame, or none
        bool blend;
    };
    const Case cases[] = {
        {"Water at its defaults", harness::Built::Water, nullptr, false},
        {"Water relit (the kit's main program)", harness::Built::Water, "Volume_3D", false},
        {"Water on a host that blends", harness::Built::Water, nullptr, true},
        {"Echo (the history)", harness::Built::Echo, nullptr, false},
    };
    constexpr int kLiveFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Plugin& p = plugin(c.effect);
        void* inst = instance(p, false);
        ASSERT_TRUE(inst);
        if (c.parameter) {
            const int index = p.paramIndex(c.parameter);
            ASSERT_GE(index, 0);
            ASSERT_TRUE(p.setParam(inst, index, 1.f));
        }
        drawrec::Draws before;  // every draw of the frames that showed the input
        drawrec::Draws draws;
        // The first frame always shows the input (blended over the host's
        // picture when it blends); the host's time runs on, the performer
        // stands still, so every frame that shows the input shows that.
        const auto shownInput = frame(p, inst, 1.0, 60.f, c.blend, &draws);
        before = draws;
        int shown = 1;
        for (; shown < kMostGoingLiveFrames; ++shown) {
            if (frame(p, inst, 1.0 + shown / 60.0, 60.f, c.blend, &draws) != shownInput)
                break;
            for (const auto& [key, n] : draws)
                before[key] += n;
        }
        ASSERT_LT(shown, kMostGoingLiveFrames) << "never live";
        int live = 0;
        for (int i = 0; i <= kLiveFrames; ++i) {
            if (i > 0)
                frame(p, inst, 1.0 + (shown + i) / 60.0, 60.f + 2.f * i, c.blend, &draws);
            for (const auto& [key, n] : draws) {
                ++live;
                EXPECT_TRUE(before.count(key)) << "live frame " << i << " draws " << describe(key)
                                               << ", which no frame before going live drew";
            }
        }
        EXPECT_GT(live, 0) << "the live frames drew nothing";
        EXPECT_TRUE(p.deinstantiate(inst));
    }
}

// The frames before going live draw under a scissor box of their own; the
// host's scissor, blending and every other setting come back after each of
// them, and the host's picture is only the input drawn under them.
TEST_F(FirstDraws, TheFramesBeforeGoingLiveLeaveTheHostsStateAsItWas)
{
    harness::Plugin& p = plugin();
    for (const HostOutputSetting& s : kHostOutputSettings) {
        SCOPED_TRACE(s.name);
        void* inst = instance(p, false);
        ASSERT_TRUE(inst);
        std::vector<uint8_t> shownInput;
        int frames = 0;
        for (; frames < kMostGoingLiveFrames; ++frames) {
            host_.bind();
            host_.clear(0.3f, 0.9f, 0.1f, 0.6f);
            s.apply();
            while (glGetError() != GL_NO_ERROR) {
            }
            const harness::GLState before = harness::GLState::capture();
            ASSERT_TRUE(p.setTime(inst, 1.0 + frames / 60.0));
            ASSERT_TRUE(p.process(inst, {input_.record()}, host_.fbo()));
            const harness::GLState after = harness::GLState::capture();
            ASSERT_EQ(before, after) << "frame " << frames << " changed the host's state:\n" << before.diff(after);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frames << " left a GL error";
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_BLEND);
            const auto px = host_.readRGBA8();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (frames == 0)
                shownInput = px;
            else if (px != shownInput)
                break;  // live
        }
        EXPECT_GE(frames, 2) << "live before a frame rehearsed anything";
        EXPECT_LT(frames, kMostGoingLiveFrames) << "never live";
        EXPECT_TRUE(p.deinstantiate(inst));
    }
}

// The going-live frames run the pipeline over frames the host sends at its
// own times, with the performer moving: none of it may show in the effect's
// memory (the echo history, the stabilisers, the physics, the warm-ups).
// From the first live frame on, the pictures are those of an instance that
// compiled at initialise and got its first frame then.
TEST_F(FirstDraws, TheEffectsMemoryStartsOnTheFirstLiveFrame)
{
    for (harness::Built effect : {harness::Built::Echo, harness::Built::Water}) {
        harness::Plugin& p = plugin(effect);
        SCOPED_TRACE(effect == harness::Built::Echo ? "Echo" : "Water");
        void* later = instance(p, false);
        ASSERT_TRUE(later);
        int shown = 0;
        std::vector<uint8_t> first;
        double t = 1.0;
        float x = 40.f;
        for (; shown < kMostGoingLiveFrames; ++shown) {
            t = 1.0 + shown / 30.0;
            x = 40.f + static_cast<float>(shown % 40) * 2.f;
            first = frame(p, later, t, x);
            if (first != performer(x))
                break;
        }
        ASSERT_LT(shown, kMostGoingLiveFrames) << "never live";
        ASSERT_GE(shown, 2) << "live too soon for the going-live frames to leave anything behind";
        void* now = instance(p, true);
        ASSERT_TRUE(now);
        EXPECT_EQ(frame(p, now, t, x), first) << "the first live frame";
        for (int i = 1; i < 8; ++i) {
            const double ti = t + i / 30.0;
            const float xi = x + 3.f * i;
            EXPECT_EQ(frame(p, later, ti, xi), frame(p, now, ti, xi)) << "frame " << i << " after going live";
        }
        EXPECT_TRUE(p.deinstantiate(later));
        EXPECT_TRUE(p.deinstantiate(now));
    }
}

}  // namespace
