#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ShaderDiagnostics.h"

namespace {

// Source 0 is the effect's own text.
const std::vector<std::string> kFiles = {"effects/ember/ember.glsl", "framework/shaders/common.glsl"};

struct DialectCase {
    const char* driver;
    const char* log;
    int source, line;
    bool error;
    const char* text;
};

TEST(ParseInfoLog, ReadsEveryDriversDialect)
{
    const DialectCase cases[] = {
        {"Mesa", "1:140(38): error: `heet' undeclared\n", 1, 140, true, "`heet' undeclared"},
        {"Mesa warning", "0:12(7): warning: `fxUV' used uninitialized\n", 0, 12, false, "`fxUV' used uninitialized"},
        {"NVIDIA", "1(140) : error C1008: undefined variable \"heet\"\n", 1, 140, true, "undefined variable \"heet\""},
        {"NVIDIA warning", "0(3) : warning C7050: \"x\" might be used before being initialized", 0, 3, false,
         "\"x\" might be used before being initialized"},
        {"AMD, Intel", "ERROR: 1:140: 'heet' : undeclared identifier\n", 1, 140, true,
         "'heet' : undeclared identifier"},
        {"AMD warning", "WARNING: 0:9: extension not supported\r\n", 0, 9, false, "extension not supported"},
        {"link error", "error: fragment shader lacks `main'\n", -1, 0, true, "error: fragment shader lacks `main'"},
    };
    for (const auto& c : cases) {
        const auto msgs = fx::ParseInfoLog(c.log);
        ASSERT_EQ(msgs.size(), 1u) << c.driver;
        EXPECT_EQ(msgs[0].source, c.source) << c.driver;
        EXPECT_EQ(msgs[0].line, c.line) << c.driver;
        EXPECT_EQ(msgs[0].error, c.error) << c.driver;
        EXPECT_EQ(msgs[0].text, c.text) << c.driver;
    }
    EXPECT_TRUE(fx::ParseInfoLog("\n\n  \n").empty());
}

TEST(ReduceShaderErrors, OneLinePerErrorNamingThePassesThatHoldIt)
{
    // The same typo in every program that holds the effect's text, with the
    // error Mesa goes on to report at its line, a framework warning, and
    // Mesa's candidate list under a call that matches no overload.
    const std::string typo = "0:140(38): error: `heet' undeclared\n"
                             "0:140(33): error: operands to arithmetic operators must be numeric\n"
                             "0:100700(3): warning: `fxUV' used uninitialized\n";
    const std::string call = "0:52(9): error: no matching function for call to `fxSmoothstep(float, float)'; "
                             "candidates are:\n"
                             "0:52(9): error:    float fxSmoothstep(float, float, float)\n"
                             "0:52(9): error:    vec2 fxSmoothstep(vec2, vec2, vec2)\n";
    const auto lines = fx::ReduceShaderErrors(
        {{"main", typo + call}, {"main plain", typo}, {"state", typo}, {"pre", "0:140(2): error: `heet' undeclared"}},
        kFiles);
    // The pre-pass's column differs; the place is the file and line alone.
    const std::vector<std::string> expected = {
        "effects/ember/ember.glsl:140: 'heet' undeclared (main, main plain, state, pre)",
        "effects/ember/ember.glsl:52: no matching function for call to 'smoothstep(float, float)' (main)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ReduceShaderErrors, PlacelessErrorsAreShownWhenNothingElseIs)
{
    EXPECT_EQ(fx::ReduceShaderErrors({{"main", "error: linking failed\nerror: linking failed\n"}}, kFiles),
              std::vector<std::string>{"error: linking failed (main)"});
    // A source number the table does not know is still a place.
    EXPECT_EQ(fx::ReduceShaderErrors({{"cover", "ERROR: 7:3: 'x' : undeclared identifier"}}, kFiles),
              std::vector<std::string>{"source 7:3: 'x' : undeclared identifier (cover)"});
    // Warnings alone are no error.
    EXPECT_TRUE(fx::ReduceShaderErrors({{"main", "0:1(1): warning: unused"}}, kFiles).empty());
}

TEST(ReduceShaderErrors, AFrameworkPieceIsFoundByItsMarkedLineWhateverTheSourceSays)
{
    // Mesa reports source 0 for every piece; NVIDIA the piece's own number.
    EXPECT_EQ(fx::LineDirective(0, 139), "#line 139 0\n");
    EXPECT_EQ(fx::LineDirective(1, 12), "#line 100012 1\n");
    EXPECT_EQ(fx::ReduceShaderErrors({{"main", "0:100012(4): error: `nope' undeclared"},
                                      {"pre", "1(100012) : error C1008: undefined variable \"nope\""},
                                      {"state", "ERROR: 0:12: 'heet' : undeclared identifier"}},
                                     kFiles),
              (std::vector<std::string>{"framework/shaders/common.glsl:12: 'nope' undeclared (main)",
                                        "framework/shaders/common.glsl:12: undefined variable \"nope\" (pre)",
                                        "effects/ember/ember.glsl:12: 'heet' : undeclared identifier (state)"}));
}

TEST(AuthorSpelling, PutsBackTheNamesTheAuthorWrote)
{
    EXPECT_EQ(fx::AuthorSpelling("fxSmoothstep(fxUV, fxPow(a), fxLog2(b), fxLog(c)) in fxMainQuorl"),
              "smoothstep(i_uv, pow(a), log2(b), log(c)) in main");
    // Whole names only.
    EXPECT_EQ(fx::AuthorSpelling("fxUV0 myfxPow fxPowder inversesqrt"), "fxUV0 myfxPow fxPowder inversesqrt");
}

}  // namespace
