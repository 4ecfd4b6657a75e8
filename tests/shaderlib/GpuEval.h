// Evaluating GLSL library code on a real GL context: fragment shaders are
// composed the way effect sources are (kit header, parameter uniforms, define
// block, safe-math text, then the rewritten library and a test body), drawn
// over a small float framebuffer and read back as floats.
#pragma once

#include <GL/glew.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/Harness.h"

namespace shaderlib {

using Vec4 = std::array<float, 4>;

// The parameter uniforms every test shader declares: the four common ones the
// library reads, then `extra` (whole declarations, one per line).
std::string ParameterUniforms(const std::string& extra = "");

// The define block and declarations the assembler puts in front of the
// safe-math text of a main source.
std::string MainDefineBlock(bool genericInertia, bool make3D, bool motionReveal);

// A complete fragment source: kit header + ParameterUniforms(extraUniforms) +
// MainDefineBlock(0, 0, 0) + safe-math text + RewriteSafeMath(library + body).
// The body sees the whole library and must define main().
std::string ComposeFragment(const std::string& body, const std::string& extraUniforms = "");

// A test body that evaluates expressions[k] on pixel k of a one-row frame.
// Each expression is GLSL convertible by vec4(...) and may use `vec4 a`, the
// value of uniform array element args[k]; `prelude` is pasted before it. At
// most 64 expressions (deeper branch chains are not run faithfully).
std::string CaseTableBody(const std::vector<std::string>& expressions, const std::string& prelude = "");

// Kit header + uniforms + an already assembled source.
std::string WithKitHeader(const std::string& assembled, const std::string& uniforms);

// A GL_RGBA32F 2D texture filled from rows of RGBA floats (bottom-up), with
// edge clamping; nearest or linear filtering. Owns the texture.
class FloatTexture {
public:
    FloatTexture(int width, int height, const std::vector<float>& rgba, bool linear = false);
    FloatTexture(int width, int height, const Vec4& fill, bool linear = false);
    ~FloatTexture();
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;
    GLuint id() const { return tex_; }

private:
    GLuint tex_ = 0;
};

// A linked program of the kit's effect vertex shader and a fragment source.
// Owns the program. Uniform setters use glProgramUniform, so no binding
// changes; setting a uniform the program does not use is a no-op.
class FragmentProgram {
public:
    FragmentProgram() = default;
    ~FragmentProgram();
    FragmentProgram(const FragmentProgram&) = delete;
    FragmentProgram& operator=(const FragmentProgram&) = delete;

    // Compiles and links; on failure returns false and puts the driver's log
    // into *log. maxUV starts as (1, 1).
    bool build(const std::string& fragmentSource, std::string* log);
    GLuint id() const { return program_; }

    void set(const char* name, float v);
    void set(const char* name, float x, float y);
    void set(const char* name, const Vec4& v);
    void setInt(const char* name, int v);
    void setArray(const char* name, const std::vector<Vec4>& values);
    void setIntArray(const char* name, const std::vector<int>& values);

    // Sampler `name` reads `texture` at the next render (one texture unit per
    // sampler, unit 0 left alone); binding the same sampler again replaces it.
    // The texture must outlive the renders that use it.
    void bindTexture(const char* name, const FloatTexture& texture);

    // `resolution` as render() sends it from now on, instead of the target's
    // size (a degenerate viewport, say).
    void overrideResolution(float width, float height)
    {
        resolution_[0] = width;
        resolution_[1] = height;
        resolutionOverridden_ = true;
    }

    // Draws one full-frame quad into a fresh width x height GL_RGBA32F target
    // and returns its pixels, rows bottom-up. `resolution` is set to the target
    // size first (or to the overriding one). Every binding it changes is restored and every GL object it
    // makes is deleted before it returns. Empty on a GL error.
    std::vector<Vec4> render(int width, int height);

private:
    GLuint program_ = 0;
    std::vector<std::pair<GLint, GLuint>> textures_;  // sampler location, texture
    float resolution_[2] = {0.0f, 0.0f};
    bool resolutionOverridden_ = false;
};

// Compiles `source` as a fragment shader only (no link); the log on failure.
bool CompilesOnGL(const std::string& source, std::string* log);

// Runs glslangValidator -S frag on `source` written to a temporary file.
// Returns its exit code (0: valid) and fills *output; -1 when the tool is
// missing.
int ValidateOffline(const std::string& source, std::string* output);

// Fixture for GPU tests: one context per test suite, current during each
// test. A test fails at once when no context can be made.
class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

private:
    static std::unique_ptr<harness::GLContext> context_;
    static std::string contextError_;
};

// One row of a case table: a GLSL expression over `vec4 a` = arg, the value
// it must give and the allowed difference per component.
struct ExprCase {
    std::string expr;
    Vec4 arg;
    Vec4 expected;
    float tolerance;
};

// GPU tests driven by case tables (see CaseTableBody).
class CaseTableTest : public GpuTest {
protected:
    // Builds the table's program with `prelude`, and uploads the args; a
    // failure is fatal for the test.
    void Build(FragmentProgram& program, const std::vector<ExprCase>& cases, const std::string& prelude = "");
    // Renders the table and compares every component; `what` prefixes messages.
    void Check(FragmentProgram& program, const std::vector<ExprCase>& cases, const std::string& what = "");
    // Build and Check without textures.
    void RunTable(const std::vector<ExprCase>& cases, const std::string& prelude = "");
};

}  // namespace shaderlib
