// Refused texture allocations, one at a time: the built plug-in driven
// through plugMain across a change of aspect and back, with the k-th storage
// allocation refused for k = 1, 2, ... until a run makes no more. Whatever is
// refused, every request must fail or draw soundly (no draw into framebuffer
// 0, no sampler reading texture 0, no error or state left to the host), every
// picture drawn must show the body, and the instance must recover.
#include <gtest/gtest.h>

#include "FaultGL.h"
#include "FaultHost.h"

namespace {

using fault::FrameSize;
using fault::Settings;

// Wide, then one narrow frame (so that a rebuild refused there is the last
// word before the aspect returns), then wide again.
constexpr FrameSize kWide{160, 90}, kNarrow{120, 90};
const std::vector<FrameSize> kSchedule = {kWide, kNarrow, kWide, kWide, kWide};
// Frames run after the one whose allocation was refused: the instance must
// have recovered by the last of them.
constexpr int kRecoveryFrames = 2;

const Settings kSettings[] = {
    // Pre-pass, state pass, coverage and tiles, both stabilisers, motion,
    // physics, the main pass on the host's framebuffer.
    {"Default", {}},
    // Debris takes the effect picture (a shared target); the reveal pair runs.
    {"DebrisAndReveal", {{"Material", 1.f}, {"Motion_Mode", 1.f}}, false, true},
    // The main pass draws into the shared intermediate; the picture
    // stabiliser works at the processing size.
    {"HalfScale", {{"Render_Scale", 3.f}}, true, true},
};

class RefusedAllocation : public ::testing::TestWithParam<Settings> {
protected:
    void SetUp() override
    {
        std::string error;
        host_ = fault::Host::create(&error);
        ASSERT_TRUE(host_) << error;
        ASSERT_TRUE(faultgl::lookupInterposed()) << "GLEW did not resolve through the test's lookup";
        faultgl::reset();
    }
    void TearDown() override { faultgl::reset(); }

    std::unique_ptr<fault::Host> host_;
};

TEST_P(RefusedAllocation, FailsOrDrawsSoundlyAndRecovers)
{
    const Settings& settings = GetParam();
    const fault::Outcome reference = host_->run(settings, kSchedule);
    ASSERT_TRUE(reference.instantiated);
    for (size_t i = 0; i < kSchedule.size(); ++i)
        ASSERT_TRUE(reference.succeeded[i]) << "frame " << i << " failed without any refusal";
    for (const std::string& p : reference.problems)
        ADD_FAILURE() << "without any refusal: " << p;
    ASSERT_GT(faultgl::allocations(), 10) << "the interposer does not see the plug-in's allocations";

    // An instance made with the same programs and kept through the runs
    // keeps them linked (programs are shared per context), so each run's
    // instance compiles little. It draws no frame: every target, shared
    // ones included, is still made afresh by the instance under test.
    if (settings.wholeFrames)
        setenv("FX_NO_TILES", "1", 1);
    void* const keeper = host_->instantiate(kSchedule.front().width, kSchedule.front().height);
    if (settings.wholeFrames)
        unsetenv("FX_NO_TILES");
    ASSERT_NE(keeper, nullptr);
    struct Release {
        fault::Host& host;
        void* instance;
        ~Release() { host.deinstantiate(instance); }
    } release{*host_, keeper};

    int runs = 0;
    for (int k = 1;; ++k) {
        faultgl::reset();
        faultgl::refuseAllocation(k);
        const fault::Outcome out = host_->run(settings, kSchedule, false, kRecoveryFrames);
        if (!faultgl::refusalDone())
            break;
        ++runs;
        const std::string what = faultgl::refusedAllocation() + " (frame " + std::to_string(out.refusedInFrame) + ")";
        for (const std::string& p : out.problems)
            ADD_FAILURE() << what << ": " << p;
        if (!out.instantiated)
            continue;  // refused while instantiating: the host was told
        for (size_t i = 0; i < out.succeeded.size(); ++i) {
            if (out.succeeded[i]) {
                EXPECT_EQ(fault::bodyShown(out.pictures[i], reference.pictures[i]), "") << what << ": frame " << i;
            }
        }
        // Recovery: the last frame draws. A frame that failed after the first,
        // or a pass skipped on one, leaves the temporal passes another history
        // than the reference's; a refusal on the first frame, before there is
        // any history, must leave no trace where nothing else keeps one.
        const size_t last = out.succeeded.size() - 1;
        ASSERT_TRUE(out.succeeded[last]) << what << ": the instance did not recover by frame " << last;
        if (out.refusedInFrame == 0 && settings.historyFree) {
            int differing = 0;
            const int largest = fault::largestDifference(out.pictures[last], reference.pictures[last], &differing);
            EXPECT_EQ(largest, 0) << what << ": frame " << last << " differs from the reference in " << differing
                                  << " pixels";
        }
    }
    EXPECT_GT(runs, 10);
    std::printf("%s: %d refusals\n", settings.name, runs);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, RefusedAllocation, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.name); });

}  // namespace
