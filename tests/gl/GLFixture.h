// A real GL 4.1 core context for white-box tests, with the plug-in's GL
// entry points resolved as a host's first instantiation would.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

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

// Counts GL objects alive in the current context (names 1..limit), to prove
// that what an instance creates, it deletes.
struct LiveObjects {
    int textures = 0, framebuffers = 0, programs = 0, buffers = 0, vertexArrays = 0, shaders = 0;
    static LiveObjects count(unsigned limit = 4096);
    bool operator==(const LiveObjects& o) const
    {
        return textures == o.textures && framebuffers == o.framebuffers && programs == o.programs &&
               buffers == o.buffers && vertexArrays == o.vertexArrays && shaders == o.shaders;
    }
};
std::ostream& operator<<(std::ostream& os, const LiveObjects& o);

// A small premultiplied RGBA picture: an opaque disc on transparency.
std::vector<uint8_t> discPicture(int width, int height);
