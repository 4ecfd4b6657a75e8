// A steady-state frame allocates no memory and compiles nothing; stacked
// instances share their linked programs.
#include "GLFixture.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>

#include "effects/water/Water.h"
#include "framework/ShaderFolder.h"
#include "kit/EmbeddedText.h"
#include "kit/ShaderProgram.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Every form of operator new is replaced, counted and backed by malloc, and
// every form of delete by free, so memory allocated by one form and freed by
// another (as the driver's JIT does) still pairs up.
namespace {

void* countedAllocation(std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* countedAllocationOrThrow(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    return countedAllocationOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocationOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using SteadyStateTest = GLTest;

TEST_F(SteadyStateTest, FramesAfterWarmUpAllocateNothing)
{
    TestHost host;
    ASSERT_TRUE(host.create(64, 36, 64, 36));

    for (float scale : {1.f, 3.f}) {
        Water w;
        const FFGLViewportStruct vp{0, 0, 64, 36};
        ASSERT_EQ(w.InitGL(&vp), FF_SUCCESS);
        ASSERT_EQ(w.SetFloatParameter(static_cast<uint32_t>(w.parameters().indexOf("Render_Scale")), scale),
                  FF_SUCCESS);
        for (int i = 0; i < 3; ++i) {  // targets, the blit program and the driver's shader variants
            w.clock().setHostTime(i / 30.0);
            ASSERT_EQ(host.process(w), FF_SUCCESS);
        }
        const size_t programs = kit::ShaderProgram::sharedProgramCount();
        const long before = g_allocations.load();
        for (int i = 3; i < 8; ++i) {
            w.clock().setHostTime(i / 30.0);
            ASSERT_EQ(host.process(w), FF_SUCCESS);
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << "render scale option " << scale;
        EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), programs);
        w.DeInitGL();
    }
}

TEST_F(SteadyStateTest, DebrisFramesAfterWarmUpMakeNothing)
{
    TestHost host;
    ASSERT_TRUE(host.create(64, 36, 64, 36));
    Water w;
    const FFGLViewportStruct vp{0, 0, 64, 36};
    ASSERT_EQ(w.InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(w.SetFloatParameter(static_cast<uint32_t>(w.parameters().indexOf("Material")), 3.f), FF_SUCCESS);
    ASSERT_EQ(w.SetFloatParameter(static_cast<uint32_t>(w.parameters().indexOf("Debris")), 1.f), FF_SUCCESS);
    for (int i = 0; i < 3; ++i) {  // the debris programs and targets are made on first need
        w.clock().setHostTime(i / 30.0);
        ASSERT_EQ(host.process(w), FF_SUCCESS);
    }
    ASSERT_EQ(w.debris().clock().frameCount, 3u);
    const size_t programs = kit::ShaderProgram::sharedProgramCount();
    const LiveObjects objects = LiveObjects::count();
    const long before = g_allocations.load();
    for (int i = 3; i < 8; ++i) {
        w.clock().setHostTime(i / 30.0);
        ASSERT_EQ(host.process(w), FF_SUCCESS);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), programs);
    EXPECT_EQ(LiveObjects::count(), objects);
    w.DeInitGL();
}

// The live shader folder's check, made once a frame with FX_SHADER_DIR:
// nothing saved, nothing allocated (nor when a file outside the watched
// names changes beside them, as an editor's swap file does: that reads the
// watched files again, and finds them unchanged).
TEST_F(SteadyStateTest, AShaderFolderWithNothingSavedAllocatesNothing)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorl-steady-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "effects/water");
    std::ofstream(folder / "effects/water/water.glsl") << embedded::effects_water_water_glsl;
    testing::internal::CaptureStdout();
    {
        fx::ShaderFolder shaders(folder.string(), embedded::effects_water_water_glsl);
        std::vector<std::string> changed;
        changed.reserve(8);
        shaders.poll(changed);
        const long before = g_allocations.load();
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(shaders.poll(changed));
        EXPECT_EQ(g_allocations.load() - before, 0);
        std::ofstream(folder / "effects/water/.water.glsl.swp") << "x";
        EXPECT_FALSE(shaders.poll(changed)) << "no watched text changed";
        EXPECT_TRUE(changed.empty());
    }
    testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(folder);
}

TEST_F(SteadyStateTest, StackedInstancesShareLinkedPrograms)
{
    ASSERT_EQ(kit::ShaderProgram::sharedProgramCount(), 0u);
    Water a, b;
    const FFGLViewportStruct vp{0, 0, 32, 32};
    ASSERT_EQ(a.InitGL(&vp), FF_SUCCESS);
    const size_t one = kit::ShaderProgram::sharedProgramCount();
    // main, pre-pass, state pass; mask field, blur, motion, the physics' tracking
    // terms and step, and the two stabilisers; the coverage program, the tile
    // maximum and spread, and the tile clear; the plain main program and its
    // six versions for the tile classes short of all three parts; the
    // pre-pass for the tiles without the surface
    EXPECT_EQ(one, 22u);
    ASSERT_EQ(b.InitGL(&vp), FF_SUCCESS);
    EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), one);
    EXPECT_EQ(a.mainProgram().id(), b.mainProgram().id());
    a.DeInitGL();
    EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), one);
    EXPECT_TRUE(glIsProgram(b.mainProgram().id()));
    b.DeInitGL();
    EXPECT_EQ(kit::ShaderProgram::sharedProgramCount(), 0u);
}

}  // namespace
