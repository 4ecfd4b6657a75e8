// Every assembled source compiles, on the real driver and offline.
#include "GLFixture.h"
#include "TestEffects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "effects/water/Water.h"
#include "framework/Pass.h"
#include "framework/ShaderAssembly.h"
#include "framework/ShaderDiagnostics.h"
#include "kit/EmbeddedText.h"

namespace {

using AssembledSourcesTest = GLTest;

// Validates a complete fragment shader with glslangValidator; returns its output.
bool validateOffline(const std::string& source, std::string* output)
{
    char path[] = "/tmp/quorl-shader-XXXXXX.frag";
    const int fd = mkstemps(path, 5);
    if (fd < 0)
        return false;
    {
        std::ofstream out(path);
        out << source;
    }
    const std::string cmd = std::string(GLSLANG_VALIDATOR) + " -S frag " + path + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe))
        *output += buf;
    const int status = pipe ? pclose(pipe) : -1;
    std::remove(path);
    return status == 0;
}

TEST_F(AssembledSourcesTest, WaterSourcesCompileOnTheDriverAndOffline)
{
    Water w;
    const std::pair<const char*, std::string> sources[] = {
        {"main", w.mainSource()}, {"pre", w.preSource()}, {"state", w.stateSource()}};
    for (const auto& [name, text] : sources) {
        ASSERT_FALSE(text.empty()) << name;
        const std::string complete = w.completeFragmentShader(text);
        kit::ShaderProgram program;
        testing::internal::CaptureStdout();
        const bool ok = program.compile(kit::Plugin::effectVertexShader(), complete);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << name << ": " << log;
        program.release();
        if (std::string(GLSLANG_VALIDATOR).find("NOTFOUND") == std::string::npos) {
            std::string output;
            EXPECT_TRUE(validateOffline(complete, &output)) << name << ": " << output;
        }
    }
}

// A typo in the effect's text: the plug-in's own log keeps the driver's form,
// its line now the effect file's, and the log of every pass that holds the
// text reduces to one line at the file and line the author wrote.
TEST_F(AssembledSourcesTest, ATypoIsReportedAtTheEffectFilesLine)
{
    std::string text = embedded::effects_water_water_glsl;
    if (text.back() != '\n')
        text += '\n';
    const int typoLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    text += "float typoQuorl() { return heet; }\n";
    fx::AssemblySwitches all;
    all.enablePre = all.enableState = all.plainMain = true;
    const fx::AssembledSources sources = fx::AssembleEffect(text, all);
    Water w;  // for the kit's header of Water's parameters
    std::vector<fx::PassLog> logs;
    for (const auto& [pass, source] : {std::pair<const char*, std::string>{"main", sources.main},
                                       {"main plain", sources.mainPlain},
                                       {"pre", sources.pre},
                                       {"state", sources.state}}) {
        kit::ShaderProgram program;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(program.compile(kit::Plugin::effectVertexShader(), w.completeFragmentShader(source))) << pass;
        const std::string log = testing::internal::GetCapturedStdout();
        program.release();
        EXPECT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
        EXPECT_NE(log.find("0:" + std::to_string(typoLine) + "("), std::string::npos) << pass << ": " << log;
        logs.push_back({pass, log.substr(std::strlen("Fragment Shader error: "))});
    }
    std::vector<std::string> files = fx::AssemblyFiles();
    files[fx::kEffectPiece] = "effects/water/water.glsl";
    const std::vector<std::string> lines = fx::ReduceShaderErrors(logs, files);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "effects/water/water.glsl:" + std::to_string(typoLine) +
                            ": 'heet' undeclared (main, main plain, pre, state)");
}

TEST_F(AssembledSourcesTest, EffectWithoutMotionControlsCompilesWithoutMotionMode)
{
    TestEffect own("void main() { fragColor = srcPM(i_uv / maxUV); }\n", false, false, true);
    ASSERT_EQ(own.parameters().indexOf("Motion_Mode"), -1);
    const FFGLViewportStruct vp{0, 0, 32, 32};
    ASSERT_EQ(own.InitGL(&vp), FF_SUCCESS);
    own.DeInitGL();
}

// The entry point is found as a declaration however it is spaced, so its
// programs compile; a text that declares none (a commented one does not
// count) is refused when the effect is made, not at the first compile.
TEST_F(AssembledSourcesTest, EntryPointFoundAsADeclaration)
{
    TestEffect spaced("void main( )\n{ fragColor = vec4(1.0); }\n");
    const FFGLViewportStruct vp{0, 0, 32, 32};
    EXPECT_EQ(spaced.InitGL(&vp), FF_SUCCESS);
    spaced.DeInitGL();
    EXPECT_THROW(TestEffect("// void main() { }\nvec4 f() { return vec4(1.0); }\n"), std::invalid_argument);
}

TEST_F(AssembledSourcesTest, UnsupportedOverloadFailsAfterTheRewrite)
{
    // The safe-math library has no vec2 log: the rewritten call cannot resolve.
    TestEffect bad("void main() { fragColor = vec4(log(vec2(2.0)), 0.0, 1.0); }\n");
    const FFGLViewportStruct vp{0, 0, 32, 32};
    testing::internal::CaptureStdout();
    EXPECT_EQ(bad.InitGL(&vp), FF_FAIL);
    testing::internal::GetCapturedStdout();
}

// A typo planted in a framework pass's own text is reported at that file's
// line: right after the #version line, where the safe-math library and a
// variant's defines are put in, and at the file's end.
TEST_F(AssembledSourcesTest, ATypoInAFrameworkPassIsReportedAtItsOwnFilesLine)
{
    struct Case {
        const char* text;  // the embedded pass text
        const char* file;
        const char* defines;
        bool atEnd;  // else at line 2
    };
    const Case cases[] = {
        {embedded::framework_shaders_blit_frag_glsl, "framework/shaders/blit.frag.glsl", "", false},
        {embedded::framework_shaders_tile_spread_frag_glsl, "framework/shaders/tile_spread.frag.glsl", "", true},
        {embedded::framework_shaders_mask_field_frag_glsl, "framework/shaders/mask_field.frag.glsl",
         "#define FX_WITH_MOTION\n", false},
        {embedded::framework_shaders_physics_frag_glsl, "framework/shaders/physics.frag.glsl", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int source = fx::EmbeddedPiece(c.text);
        ASSERT_GE(source, fx::kFirstEmbeddedPiece);
        ASSERT_EQ(fx::AssemblyFiles()[static_cast<size_t>(source)], c.file);
        std::string text = c.text;
        if (text.back() != '\n')
            text += '\n';
        const std::string typo = "float typoQuorl() { return heet; }\n";
        int typoLine = 2;
        if (c.atEnd) {
            typoLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
            text += typo;
        } else {
            text.insert(text.find('\n') + 1, typo);
        }
        const kit::ShaderProgram::Texts texts = fx::passTexts(text, c.defines, source);
        kit::ShaderProgram program;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(program.compile(texts.vertex, texts.fragment));
        const std::string log = testing::internal::GetCapturedStdout();
        program.release();
        ASSERT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
        const std::vector<std::string> lines =
            fx::ReduceShaderErrors({{"pass", log.substr(std::strlen("Fragment Shader error: "))}}, fx::AssemblyFiles());
        ASSERT_FALSE(lines.empty()) << log;
        EXPECT_EQ(lines[0], std::string(c.file) + ":" + std::to_string(typoLine) + ": 'heet' undeclared (pass)") << log;
    }
}

// The texts the framework's passes are made of name their source by the
// embedded text they are, so an unedited pass's marks are its own file's.
TEST(PassTexts, MarkTheLibraryAndThePassesOwnFile)
{
    const kit::ShaderProgram::Texts texts =
        fx::passTexts(embedded::framework_shaders_mask_field_frag_glsl, "#define FX_WITH_MOTION\n");
    const std::string& f = texts.fragment;
    const size_t library = f.find(fx::LineDirective(fx::kSafeMathPiece, 1));
    const size_t defines = f.find("#define FX_WITH_MOTION\n");
    const size_t own =
        f.find(fx::LineDirective(fx::EmbeddedPiece(embedded::framework_shaders_mask_field_frag_glsl), 2));
    EXPECT_EQ(f.rfind("#version 410 core\n", 0), 0u);
    EXPECT_EQ(library, std::strlen("#version 410 core\n"));
    ASSERT_NE(defines, std::string::npos);
    ASSERT_NE(own, std::string::npos);
    EXPECT_LT(defines, own);
    // The pass's second line follows its mark.
    const std::string pass = embedded::framework_shaders_mask_field_frag_glsl;
    const std::string second = pass.substr(pass.find('\n') + 1, 40);
    EXPECT_EQ(f.compare(f.find('\n', own) + 1, second.size(), second), 0);
    // The vertex shader the passes share is marked as its own file too.
    EXPECT_NE(
        texts.vertex.find(fx::LineDirective(fx::EmbeddedPiece(embedded::framework_shaders_passthrough_vert_glsl), 2)),
        std::string::npos);
    EXPECT_EQ(fx::EmbeddedPiece("not an embedded text"), -1);
}

}  // namespace

namespace {

// The driver's own log of a source whose pieces carry #line, read back into
// the author's file and line.
TEST_F(GLTest, DriverLogOfAMarkedSourceReducesToTheAuthorsFileAndLine)
{
    // A framework piece before the effect's text, with an error of its own
    // in a line the effect's error shares.
    const std::string source = "#version 410 core\n" + fx::LineDirective(2, 1) +
                               "out vec4 colour;\n"
                               "float fxSmoothstep(float a, float b, float x) { return x; }\n"
                               "\n"
                               "float framework() { return nope; }\n" +
                               fx::LineDirective(0, 139) +
                               "void main() {\n"
                               "    colour = vec4(heet);\n"
                               "    colour.r = fxSmoothstep(1.0, 2.0);\n"
                               "}\n";
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_TRUE, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::max(length, 1), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    ASSERT_EQ(ok, GL_FALSE);

    const auto lines = fx::ReduceShaderErrors(
        {{"main", log}, {"state", log}},
        {"effects/ember/ember.glsl", "framework/shaders/safe_math.glsl", "framework/shaders/common.glsl"});
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_NE(all.find("framework/shaders/common.glsl:4: 'nope' undeclared (main, state)\n"), std::string::npos)
        << all << log;
    EXPECT_NE(all.find("effects/ember/ember.glsl:140: 'heet' undeclared (main, state)\n"), std::string::npos)
        << all << log;
    EXPECT_NE(all.find("effects/ember/ember.glsl:141: no matching function for call to 'smoothstep(float, float)'"),
              std::string::npos)
        << all << log;
    EXPECT_EQ(all.find("fxSmoothstep"), std::string::npos) << all;
    EXPECT_EQ(all.find("    "), std::string::npos) << "a candidate line stayed: " << all;
}

}  // namespace
