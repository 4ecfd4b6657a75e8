// A strict host for soak and fault tests: it loads a plug-in with dlopen,
// drives it only through plugMain on a real context, and after every request
// checks what a host on stage depends on: its GL state unchanged, no GL error,
// a valid premultiplied picture, and no GL object left behind.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "harness/Harness.h"

namespace soak {

// The built Quorl Water plug-in, loaded once per test binary.
harness::Plugin& plugin();

// Index of a parameter by name; adds a test failure and returns -1 when absent.
int param(const char* name);

// Live GL objects of each kind among the names 1..4096 in the current context.
using ObjectCounts = harness::GLObjectCounts;
inline ObjectCounts countLiveObjects()
{
    return harness::GLObjectCounts::count();
}

// "" when every pixel of a float RGBA picture is finite, within 0..1 and
// premultiplied (r, g, b <= a); else a description of the first bad pixel.
std::string checkPremultiplied(const std::vector<float>& rgba, int width);

// A premultiplied figure on a transparent background: an opaque warm ellipse
// in the middle whose soft edge has every partial coverage.
std::vector<uint8_t> figure(int width, int height);

// Turns on everything that costs: motion, the 3D look, debris with the
// effect's own material, half-size rendering and the splash.
void enableEveryFeature(void* instance);

// A fresh context with one input picture and a float host framebuffer.
// Each test owns its context, so object counts see only its own objects.
class Host : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)makes the host framebuffer (GL_RGBA32F) and the input picture at the
    // given sizes; the input's hardware size may exceed its picture.
    void makeHostObjects(int outWidth, int outHeight, int inWidth, int inHeight, int hwWidth = 0, int hwHeight = 0);

    // Runs plug-in requests between two state captures and returns what the
    // call returned: the host's state must be the same after it and no GL
    // error may be pending.
    template <typename F>
    auto request(const std::string& what, F&& call) -> decltype(call())
    {
        const harness::GLState before = harness::GLState::capture();
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            expectUnchanged(what, before);
        } else {
            auto result = call();
            expectUnchanged(what, before);
            return result;
        }
    }
    void expectUnchanged(const std::string& what, const harness::GLState& before);

    // One frame into the host framebuffer (bound first, as a host does), the
    // state checked around it; returns what process answered.
    bool frame(void* instance, const std::string& what);
    // Reads the host framebuffer back and checks every pixel.
    void expectValidOutput(const std::string& what);
    // The current context holds exactly the objects it held before.
    void expectNothingLeft(const ObjectCounts& before);

    std::unique_ptr<harness::GLContext> context_;
    harness::InputTexture input_;
    harness::HostFramebuffer host_;
};

}  // namespace soak
