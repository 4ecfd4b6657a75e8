// Instance lives the way a long show drives them: hundreds of short lives
// with everything switched on, a de-initialise while instances are still
// alive, and instances in two contexts. Nothing may leak into the host's
// state or its GL object tables.
#include "SoakHost.h"

namespace soak {
namespace {

using Lifecycle = Host;

TEST_F(Lifecycle, HundredsOfShortLivesWithEveryFeatureLeaveNothingBehind)
{
    harness::Plugin& p = plugin();
    // A wide, low viewport keeps the analysis fields small (480 x 40), so the
    // hundreds of cycles stay quick; what is counted does not depend on it.
    makeHostObjects(96, 8, 96, 8);
    const ObjectCounts empty = countLiveObjects();

    // A stacked instance that lives throughout keeps the shared programs
    // linked, so each cycle pays for its own targets rather than for the
    // compiles; the end of the test checks that its release frees the rest.
    void* resident = request("instantiate resident", [&] { return p.instantiate(96, 8); });
    ASSERT_NE(resident, nullptr);
    const ObjectCounts withResident = countLiveObjects();

    double hostTime = 0.0;
    for (int cycle = 0; cycle < 200 && !HasFailure(); ++cycle) {
        SCOPED_TRACE(cycle);
        void* inst = request("instantiate", [&] { return p.instantiate(96, 8); });
        ASSERT_NE(inst, nullptr);
        request("set parameters", [&] { enableEveryFeature(inst); });
        for (int f = 0; f < 2; ++f) {
            hostTime += 1.0 / 30.0;
            EXPECT_TRUE(request("set time", [&] { return p.setTime(inst, hostTime); }));
            ASSERT_TRUE(frame(inst, "process"));
        }
        expectValidOutput("cycle output");
        ASSERT_TRUE(request("de-instantiate", [&] { return p.deinstantiate(inst); }));
        const ObjectCounts after = countLiveObjects();
        ASSERT_EQ(after, withResident) << "left alive after de-instantiate: " << after.describe() << " instead of "
                                       << withResident.describe();
    }

    EXPECT_TRUE(request("de-instantiate resident", [&] { return p.deinstantiate(resident); }));
    expectNothingLeft(empty);
}

TEST_F(Lifecycle, DeinitialiseWithInstancesAliveKeepsThemWorking)
{
    harness::Plugin& p = plugin();
    const ObjectCounts empty = countLiveObjects();
    ASSERT_TRUE(request("initialise", [&] { return p.initialise(); }));
    void* a = request("instantiate", [&] { return p.instantiate(64, 36); });
    void* b = request("instantiate", [&] { return p.instantiate(64, 36); });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int splash = param("Splash");
    request("set parameters", [&] {
        enableEveryFeature(b);
        EXPECT_TRUE(p.setParam(a, splash, 0.25f));
    });
    ASSERT_TRUE(frame(a, "process before de-initialise"));
    ASSERT_TRUE(frame(b, "process before de-initialise"));

    EXPECT_TRUE(request("de-initialise", [&] { return p.deinitialise(); }));

    // The instances own everything they use: their values and frames go on.
    request("queries after de-initialise", [&] {
        EXPECT_EQ(p.getParam(a, splash), 0.25f);
        EXPECT_EQ(p.paramCount(a), p.paramCount(b));
        EXPECT_EQ(p.paramName(splash, a), "Splash");
    });
    for (int f = 0; f < 3; ++f) {
        request("set time", [&] {
            EXPECT_TRUE(p.setTime(a, 1.0 + f / 30.0));
            EXPECT_TRUE(p.setTime(b, 1.0 + f / 30.0));
        });
        EXPECT_TRUE(frame(a, "process after de-initialise"));
        expectValidOutput("instance a after de-initialise");
        EXPECT_TRUE(frame(b, "process after de-initialise"));
        expectValidOutput("instance b after de-initialise");
    }
    // Queries without an instance are answered again, and a new instance
    // can join the survivors with the defaults.
    EXPECT_EQ(request("query without instance", [&] { return p.paramIndex("Splash"); }), splash);
    void* c = request("instantiate after de-initialise", [&] { return p.instantiate(64, 36); });
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(p.getParam(c, splash), p.paramDefault(splash));
    EXPECT_TRUE(frame(c, "process new instance"));
    expectValidOutput("new instance");

    for (void* inst : {a, b, c})
        EXPECT_TRUE(request("de-instantiate", [&] { return p.deinstantiate(inst); }));
    EXPECT_TRUE(request("de-initialise", [&] { return p.deinitialise(); }));
    expectNothingLeft(empty);
}

TEST_F(Lifecycle, InstancesInTwoContextsStayApart)
{
    harness::Plugin& p = plugin();
    makeHostObjects(48, 27, 48, 27);
    const ObjectCounts emptyA = countLiveObjects();

    std::string error;
    auto contextB = harness::GLContext::create(&error);
    ASSERT_TRUE(contextB) << error;
    harness::InputTexture inputB;
    harness::HostFramebuffer hostB;
    const auto px = figure(48, 27);
    ASSERT_TRUE(inputB.create(48, 27, px.data(), 64, 32));
    ASSERT_TRUE(hostB.create(48, 27, true));
    hostB.bind();
    const ObjectCounts emptyB = countLiveObjects();
    auto frameB = [&](void* inst, const std::string& what) {
        hostB.bind();
        EXPECT_TRUE(request(what, [&] { return p.process(inst, {inputB.record()}, hostB.fbo()); }));
        EXPECT_EQ(checkPremultiplied(hostB.readRGBAFloat(), hostB.width()), "") << what;
    };

    // Same effect, same parameters, same size in both contexts: shared
    // programs and shared pictures must still be kept per context.
    void* b = request("instantiate in context B", [&] { return p.instantiate(48, 27); });
    ASSERT_NE(b, nullptr);
    request("set parameters", [&] { enableEveryFeature(b); });

    ASSERT_TRUE(context_->makeCurrent());
    void* a1 = request("instantiate in context A", [&] { return p.instantiate(48, 27); });
    void* a2 = request("instantiate in context A", [&] { return p.instantiate(48, 27); });
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    request("set parameters", [&] {
        enableEveryFeature(a1);
        enableEveryFeature(a2);
    });

    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(context_->makeCurrent());
        for (void* a : {a1, a2}) {
            EXPECT_TRUE(request("set time", [&] { return p.setTime(a, f / 30.0); }));
            EXPECT_TRUE(frame(a, "process in context A"));
            expectValidOutput("context A");
        }
        ASSERT_TRUE(contextB->makeCurrent());
        EXPECT_TRUE(request("set time", [&] { return p.setTime(b, f / 30.0); }));
        frameB(b, "process in context B");
    }

    // One of A's instances goes while B renders on: B's objects must survive
    // A's release, and A's remaining instance must survive B's.
    ASSERT_TRUE(context_->makeCurrent());
    EXPECT_TRUE(request("de-instantiate in context A", [&] { return p.deinstantiate(a1); }));
    ASSERT_TRUE(contextB->makeCurrent());
    frameB(b, "process in context B after a release in A");
    EXPECT_TRUE(request("de-instantiate in context B", [&] { return p.deinstantiate(b); }));
    expectNothingLeft(emptyB);
    hostB.release();
    inputB.release();

    ASSERT_TRUE(context_->makeCurrent());
    EXPECT_TRUE(frame(a2, "process in context A after B's release"));
    expectValidOutput("context A after B's release");
    EXPECT_TRUE(request("de-instantiate in context A", [&] { return p.deinstantiate(a2); }));
    expectNothingLeft(emptyA);
}

}  // namespace
}  // namespace soak
