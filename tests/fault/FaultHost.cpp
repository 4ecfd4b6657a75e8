#include "FaultHost.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FaultGL.h"

namespace fault {

namespace {

// A keyed figure on a transparent background, its soft edge giving every
// coverage, stepping sideways from frame to frame so that the motion passes
// and debris have something to do. Premultiplied, rows bottom-up.
std::vector<uint8_t> figure(int width, int height, int frame)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    const float cx = (0.45f + 0.02f * static_cast<float>(frame % 8)) * static_cast<float>(width);
    const float cy = 0.5f * static_cast<float>(height);
    const float rx = 0.2f * static_cast<float>(width), ry = 0.35f * static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
            const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            const float alpha = std::clamp((1.2f - std::sqrt(dx * dx + dy * dy)) / 0.4f, 0.f, 1.f);
            const float shade = 0.6f + 0.4f * std::sin(0.3f * static_cast<float>(x + 2 * y));
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(std::lround(220.f * shade * alpha));
            p[1] = static_cast<uint8_t>(std::lround(160.f * alpha));
            p[2] = static_cast<uint8_t>(std::lround(110.f * (1.f - 0.5f * shade) * alpha));
            p[3] = static_cast<uint8_t>(std::lround(255.f * alpha));
        }
    }
    return px;
}

}  // namespace

std::unique_ptr<Host> Host::create(std::string* error)
{
    std::unique_ptr<Host> host(new Host());
    host->context_ = harness::GLContext::create(error);
    if (!host->context_)
        return nullptr;
    return host;
}

void Host::makeHostObjects(int width, int height)
{
    if (width == width_ && height == height_)
        return;
    EXPECT_TRUE(host_.create(width, height));
    width_ = width;
    height_ = height;
    inputFrame_ = -1;
}

void* Host::instantiate(int width, int height)
{
    makeHostObjects(width, height);
    faultgl::Scope scope;
    return plugin().instantiate(width, height);
}

void Host::deinstantiate(void* instance)
{
    faultgl::Scope scope;
    EXPECT_TRUE(plugin().deinstantiate(instance));
}

bool Host::process(void* instance, int width, int height, int frame, bool hostGarbage,
                   std::vector<std::string>* problems)
{
    const bool resized = width != width_ || height != height_;
    makeHostObjects(width, height);
    if (inputFrame_ != frame) {
        const std::vector<uint8_t> px = figure(width, height, frame);
        EXPECT_TRUE(input_.create(width, height, px.data()));
        inputFrame_ = frame;
    }
    if (hostGarbage)
        host_.clear(0.7f, 0.2f, 0.9f, 1.0f);
    else
        host_.clear(0.f, 0.f, 0.f, 0.f);
    host_.bind();
    const harness::GLState before = harness::GLState::capture();
    bool ok = false;
    {
        faultgl::Scope scope;
        if (resized)
            plugin().resize(instance, width, height);
        plugin().setTime(instance, static_cast<double>(frame) / 30.0);
        ok = plugin().process(instance, {input_.record()}, host_.fbo());
    }
    const std::string prefix = "frame " + std::to_string(frame) + ": ";
    std::vector<std::string> found;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        found.push_back(prefix + "GL error " + std::to_string(e) + " left to the host");
    const harness::GLState after = harness::GLState::capture();
    if (before != after)
        found.push_back(prefix + "host state changed: " + before.diff(after));
    for (const std::string& f : faultgl::faults())
        found.push_back(prefix + f);
    faultgl::clearFaults();
    if (problems)
        problems->insert(problems->end(), found.begin(), found.end());
    else
        for (const std::string& f : found)
            ADD_FAILURE() << f;
    return ok;
}

Outcome Host::run(const Settings& settings, const std::vector<FrameSize>& frames, bool hostGarbage,
                  int framesAfterRefusal)
{
    Outcome out;
    const bool refusedBefore = faultgl::refusalDone();
    if (settings.wholeFrames)
        setenv("FX_NO_TILES", "1", 1);
    void* instance = instantiate(frames.front().width, frames.front().height);
    if (settings.wholeFrames)
        unsetenv("FX_NO_TILES");
    out.instantiated = instance != nullptr;
    if (!instance)
        return out;
    {
        faultgl::Scope scope;
        for (const auto& [name, value] : settings.values) {
            const int index = plugin().paramIndex(name);
            EXPECT_GE(index, 0) << name;
            plugin().setParam(instance, index, value);
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool ok =
            process(instance, frames[i].width, frames[i].height, static_cast<int>(i), hostGarbage, &out.problems);
        out.succeeded.push_back(ok);
        out.pictures.push_back(ok ? picture() : std::vector<uint8_t>());
        if (out.refusedInFrame < 0 && !refusedBefore && faultgl::refusalDone())
            out.refusedInFrame = static_cast<int>(i);
        if (framesAfterRefusal >= 0 && out.refusedInFrame >= 0 &&
            static_cast<int>(i) >= out.refusedInFrame + framesAfterRefusal)
            break;
    }
    deinstantiate(instance);
    return out;
}

std::string bodyShown(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& reference)
{
    if (picture.size() != reference.size())
        return "no picture of the reference's size";
    size_t covered = 0, missing = 0;
    for (size_t p = 3; p < reference.size(); p += 4) {
        if (reference[p] < 192)
            continue;
        ++covered;
        if (picture[p] < 96)
            ++missing;
    }
    if (covered == 0)
        return "the reference shows no body";
    if (missing * 4 > covered)
        return std::to_string(missing) + " of the " + std::to_string(covered) + " pixels the body covers are missing";
    return "";
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int* pixelsDiffering)
{
    if (pixelsDiffering)
        *pixelsDiffering = 0;
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(a[p + c]) - int(b[p + c])));
        if (d > 0 && pixelsDiffering)
            ++*pixelsDiffering;
        largest = std::max(largest, d);
    }
    return largest;
}

}  // namespace fault
