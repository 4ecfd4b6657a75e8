// What a target holds before it is first written: llvmpipe hands out zeroed
// textures, a GPU hands out whatever the memory held. With every texture the
// plug-in makes filled with garbage (every bit pattern, NaN included) and the
// host's framebuffer holding an opaque colour, the pictures must be the same
// to the bit as a normal run's: whatever the pipeline reads before writing
// (the state pair, coverage, the tiles left out of the main pass, debris, the
// intermediate) it has cleared first.
#include <gtest/gtest.h>

#include "FaultGL.h"
#include "FaultHost.h"

namespace {

using fault::FrameSize;
using fault::Settings;

constexpr FrameSize kWide{160, 90}, kNarrow{120, 90};
const std::vector<FrameSize> kSchedule = {kWide, kWide, kNarrow, kWide, kWide};

const Settings kSettings[] = {
    {"Default", {}},
    {"DebrisAndReveal", {{"Material", 1.f}, {"Motion_Mode", 1.f}}},
    {"HalfScale", {{"Render_Scale", 3.f}}},
};

class FreshMemory : public ::testing::TestWithParam<Settings> {};

TEST_P(FreshMemory, GarbageInNewTexturesLeavesThePicturesAlone)
{
    std::string error;
    std::unique_ptr<fault::Host> host = fault::Host::create(&error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(faultgl::lookupInterposed());
    const Settings& settings = GetParam();

    faultgl::reset();
    const fault::Outcome reference = host->run(settings, kSchedule);
    faultgl::reset();
    faultgl::setGarbageFill(true);
    const fault::Outcome garbage = host->run(settings, kSchedule, true);
    faultgl::reset();

    ASSERT_TRUE(reference.instantiated && garbage.instantiated);
    for (const std::string& p : reference.problems)
        ADD_FAILURE() << "normal run: " << p;
    for (const std::string& p : garbage.problems)
        ADD_FAILURE() << "garbage run: " << p;
    for (size_t i = 0; i < kSchedule.size(); ++i) {
        ASSERT_TRUE(reference.succeeded[i] && garbage.succeeded[i]) << "frame " << i;
        int differing = 0;
        const int largest = fault::largestDifference(garbage.pictures[i], reference.pictures[i], &differing);
        EXPECT_EQ(largest, 0) << "frame " << i << ": " << differing << " pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, FreshMemory, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.name); });

}  // namespace
