#include "SoakHost.h"

#include "../plugin/PluginFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace soak {

harness::Plugin& plugin()
{
    return ::plugin();
}

int param(const char* name)
{
    const int index = plugin().paramIndex(name);
    if (index < 0)
        ADD_FAILURE() << "the plug-in has no parameter " << name;
    return index;
}

std::string checkPremultiplied(const std::vector<float>& rgba, int width)
{
    // Float framebuffers keep whatever a shader writes: no clamping hides a
    // NaN, a negative or an over-range value here.
    constexpr float kSlack = 1e-5f;  // rounding of colour * alpha in the shader
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float* p = &rgba[i];
        const float a = p[3];
        bool ok = std::isfinite(a) && a >= 0.f && a <= 1.f;
        for (int c = 0; c < 3 && ok; ++c)
            ok = std::isfinite(p[c]) && p[c] >= 0.f && p[c] <= 1.f && p[c] <= a + kSlack;
        if (!ok) {
            const size_t pixel = i / 4;
            std::ostringstream os;
            os << "pixel (" << pixel % static_cast<size_t>(width) << ", " << pixel / static_cast<size_t>(width)
               << ") = " << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3];
            return os.str();
        }
    }
    return "";
}

std::vector<uint8_t> figure(int width, int height)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    const float cx = 0.5f * static_cast<float>(width), cy = 0.5f * static_cast<float>(height);
    const float rx = std::max(0.3f * static_cast<float>(width), 0.5f);
    const float ry = std::max(0.35f * static_cast<float>(height), 0.5f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
            const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float alpha = std::clamp((1.3f - d) / 0.6f, 0.f, 1.f);  // soft edge: partial coverage
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(std::lround(200.f * alpha));
            p[1] = static_cast<uint8_t>(std::lround(150.f * alpha));
            p[2] = static_cast<uint8_t>(std::lround(110.f * alpha));
            p[3] = static_cast<uint8_t>(std::lround(255.f * alpha));
        }
    }
    return px;
}

void enableEveryFeature(void* instance)
{
    harness::Plugin& p = plugin();
    const std::pair<const char*, float> settings[] = {
        {"Motion_Mode", 1.f},   // Motion
        {"Motion", 1.f},        //
        {"Volume_3D", 1.f},     //
        {"Material", 1.f},      // Auto
        {"Debris", 1.f},        //
        {"Render_Scale", 3.f},  // 50%
        {"Splash", 1.f},        //
        {"Caustics", 1.f},      //
        {"Refraction", 1.f},    //
    };
    for (const auto& [name, value] : settings) {
        const int index = param(name);
        EXPECT_TRUE(p.setParam(instance, index, value)) << name;
    }
}

void Host::SetUp()
{
    std::string error;
    context_ = harness::GLContext::create(&error);
    ASSERT_TRUE(context_) << error;
    makeHostObjects(64, 36, 64, 36);
    while (glGetError() != GL_NO_ERROR) {
    }
}

void Host::TearDown()
{
    if (context_ && context_->makeCurrent()) {
        input_.release();
        host_.release();
    }
}

void Host::makeHostObjects(int outWidth, int outHeight, int inWidth, int inHeight, int hwWidth, int hwHeight)
{
    ASSERT_TRUE(host_.create(outWidth, outHeight, true)) << outWidth << "x" << outHeight;
    const auto px = figure(inWidth, inHeight);
    ASSERT_TRUE(input_.create(inWidth, inHeight, px.data(), hwWidth, hwHeight)) << inWidth << "x" << inHeight;
    host_.bind();
    host_.clear(0.f, 0.f, 0.f, 0.f);
}

void Host::expectUnchanged(const std::string& what, const harness::GLState& before)
{
    const harness::GLState after = harness::GLState::capture();
    EXPECT_EQ(before, after) << what << " changed the host's GL state:\n" << before.diff(after);
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << what << " left GL error 0x" << std::hex << error;
    while (glGetError() != GL_NO_ERROR) {
    }
}

bool Host::frame(void* instance, const std::string& what)
{
    host_.bind();
    return request(what, [&] { return plugin().process(instance, {input_.record()}, host_.fbo()); });
}

void Host::expectValidOutput(const std::string& what)
{
    const std::string fault = checkPremultiplied(host_.readRGBAFloat(), host_.width());
    EXPECT_EQ(fault, "") << what << ": invalid output";
}

void Host::expectNothingLeft(const ObjectCounts& before)
{
    const ObjectCounts after = countLiveObjects();
    EXPECT_EQ(after, before) << "GL objects alive: " << after.describe() << " instead of " << before.describe();
}

}  // namespace soak
