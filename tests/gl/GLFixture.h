// A real GL 4.1 core context for white-box tests, with the plug-in's GL
// entry points resolved as a host's first instantiation would.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "harness/Harness.h"

class GLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static harness::GLContext* context() { return context_.get(); }

private:
    static std::unique_ptr<harness::GLContext> context_;
};

using LiveObjects = harness::GLObjectCounts;

// A small premultiplied RGBA picture: an opaque disc on transparency.
std::vector<uint8_t> discPicture(int width, int height);
// Frame `frame` of a disc running right across the picture, so the spring
// swings the picture and the history trails it.
std::vector<uint8_t> runningDisc(int width, int height, int frame);

// The host's side of a frame: an input picture (a disc, allocated larger than
// the picture, as hosts do), the host framebuffer and the process record.
struct TestHost {
    harness::InputTexture input;
    harness::HostFramebuffer fb;
    FFGLTextureStruct* inputs[1] = {nullptr};
    ProcessOpenGLStruct record{};

    bool create(int inputWidth, int inputHeight, int width, int height);
    // Binds the host framebuffer, processes one frame, unbinds.
    FFResult process(FXBase& fx);
};
