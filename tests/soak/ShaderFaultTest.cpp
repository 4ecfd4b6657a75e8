// A shader that fails to build must be loud for developers and silent for
// the audience: instantiate fails, the driver's log reaches standard output
// with its prefix, and the host keeps its state, its picture and its GL
// object tables exactly as they were. Driven through plugMain of test-only
// plug-ins made from our own kit with a broken effect text.
#include "SoakHost.h"

namespace soak {
namespace {

int g_logCalls = 0;
void countLog(const char*)
{
    ++g_logCalls;
}

struct BrokenCase {
    const char* name;
    const char* path;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShaderFault : public Host, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ShaderFault, InstantiateFailsLoudlyForDevelopersAndSilentlyForTheHost)
{
    std::string error;
    auto broken = harness::Plugin::load(GetParam().path, &error);
    ASSERT_TRUE(broken) << error;
    g_logCalls = 0;
    broken->setLogCallback(&countLog);
    ASSERT_TRUE(broken->initialise());
    ASSERT_GT(broken->paramCount(), 0);  // the effect itself is well-formed; only its GLSL is not

    host_.clear(0.f, 0.5f, 0.f, 0.5f);
    const ObjectCounts before = countLiveObjects();
    // Twice: a second attempt must neither find a half-made program left by
    // the first nor stay silent.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ::testing::internal::CaptureStdout();
        void* inst = request("instantiate", [&] { return broken->instantiate(64, 36); });
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(inst, nullptr) << "instantiate succeeded with a broken shader";
        EXPECT_NE(out.find("Fragment Shader error: "), std::string::npos) << "standard output was:\n" << out;
        expectNothingLeft(before);
        if (inst)
            broken->deinstantiate(inst);
    }
    EXPECT_EQ(g_logCalls, 0) << "the host's log callback is never to be called";

    const auto px = host_.readRGBAFloat();
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_TRUE(px[i] == 0.f && px[i + 1] == 0.5f && px[i + 2] == 0.f && px[i + 3] == 0.5f)
            << "the host's picture changed at pixel " << i / 4;
    }
    EXPECT_TRUE(broken->deinitialise());
}

INSTANTIATE_TEST_SUITE_P(Broken, ShaderFault,
                         ::testing::Values(BrokenCase{"MainProgram", SOAK_BROKEN_MAIN_PATH},
                                           BrokenCase{"StatePassAfterMainProgram", SOAK_BROKEN_STATE_PATH}),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace soak
