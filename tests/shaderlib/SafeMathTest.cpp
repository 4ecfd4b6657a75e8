// The guarded built-ins, evaluated on the GPU through the same composition and
// call rewrite as effect shaders.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GpuEval.h"

namespace shaderlib {
namespace {

using SafeMathTest = CaseTableTest;

TEST_F(SafeMathTest, SmoothstepHandlesReversedAndEqualEdges)
{
    const float e = 1e-6f;
    RunTable({
        {"fxSmoothstep(a.x, a.y, a.z)", {0, 1, 0.25f, 0}, {0.15625f, 0.15625f, 0.15625f, 0.15625f}, e},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.2f, 0.6f, -3, 0}, {0, 0, 0, 0}, e},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.2f, 0.6f, 3, 0}, {1, 1, 1, 1}, e},
        // Reversed edges fall from 1 to 0.
        {"fxSmoothstep(a.x, a.y, a.z)", {1, 0, 0.25f, 0}, {0.84375f, 0.84375f, 0.84375f, 0.84375f}, e},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.6f, 0.2f, 0.4f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, e},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.6f, 0.2f, 0.1f, 0}, {1, 1, 1, 1}, e},
        // Equal edges: a step at the edge, 1 from the edge on.
        {"fxSmoothstep(a.x, a.y, a.z)", {0.5f, 0.5f, 0.49f, 0}, {0, 0, 0, 0}, 0},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}, 0},
        {"fxSmoothstep(a.x, a.y, a.z)", {0.5f, 0.5f, 0.9f, 0}, {1, 1, 1, 1}, 0},
        // Edges closer than 1e-20 count as equal.
        {"fxSmoothstep(a.x, a.y, a.z)", {0, 1e-21f, 5e-22f, 0}, {1, 1, 1, 1}, 0},
        {"fxSmoothstep(a.x, a.y, a.z)", {0, 1e-21f, -1, 0}, {0, 0, 0, 0}, 0},
        // Float edges with a vector, and per-component vector edges.
        {"fxSmoothstep(0.0, 1.0, a)", {0.25f, -1, 2, 0.5f}, {0.15625f, 0, 1, 0.5f}, e},
        {"fxSmoothstep(0.5, 0.5, a)", {0.25f, 0.5f, 0.75f, 0.4999f}, {0, 1, 1, 0}, 0},
        {"fxSmoothstep(vec4(0.0, 1.0, 0.5, 0.0), vec4(1.0, 0.0, 0.5, 1e-21), a)",
         {0.25f, 0.25f, 0.5f, 5e-22f}, {0.15625f, 0.84375f, 1, 1}, e},
        // The plain name reaches the guard through the call rewrite.
        {"smoothstep(a.x, a.y, a.z)", {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}, 0},
        {"smoothstep(a.x, a.y, a.z)", {1, 0, 0.25f, 0}, {0.84375f, 0.84375f, 0.84375f, 0.84375f}, e},
    });
}

TEST_F(SafeMathTest, NormalizeOfZeroVectors)
{
    const float e = 1e-6f;
    RunTable({
        {"vec4(fxNormalize(a.xy), 7.0, 7.0)", {0, 0, 0, 0}, {0, 0, 7, 7}, 0},
        {"vec4(fxNormalize(a.xyz), 7.0)", {0, 0, 0, 0}, {0, 0, 1, 7}, 0},
        {"fxNormalize(a)", {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"vec4(fxNormalize(a.xyz), 7.0)", {1e-25f, 0, 0, 0}, {0, 0, 1, 7}, 0},
        {"vec4(fxNormalize(a.xyz), 7.0)", {3, 0, 4, 0}, {0.6f, 0, 0.8f, 7}, e},
        {"vec4(fxNormalize(a.xy), 7.0, 7.0)", {0, -2, 0, 0}, {0, -1, 7, 7}, e},
        {"fxNormalize(a)", {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, e},
        {"vec4(normalize(a.xyz), 7.0)", {0, 0, 0, 0}, {0, 0, 1, 7}, 0},
    });
}

TEST_F(SafeMathTest, PowSqrtLogAtanStayFinite)
{
    const float e = 1e-5f;
    const float pi = 3.14159265f;
    const float ln1e30 = std::log(1e-30f);
    const float log2_1e30 = std::log2(1e-30f);
    RunTable({
        // The base is raised to 1e-30 first: pow(0, 0.5) is 1e-15, pow(-2, 2) is ~0, not 4.
        {"fxPow(a.x, a.y)", {0, 0.5f, 0, 0}, {1e-15f, 1e-15f, 1e-15f, 1e-15f}, 1e-18f},
        {"fxPow(a.x, a.y)", {-2, 2, 0, 0}, {0, 0, 0, 0}, 1e-30f},
        {"fxPow(a.x, a.y)", {2, 3, 0, 0}, {8, 8, 8, 8}, e},
        {"fxPow(a.x, a.y)", {0, 0, 0, 0}, {1, 1, 1, 1}, e},
        {"fxPow(a, vec4(2.0, 0.5, 0.5, 1.0))", {-1, 0, 4, 3}, {0, 1e-15f, 2, 3}, e},
        {"pow(a.x, a.y)", {-2, 2, 0, 0}, {0, 0, 0, 0}, 1e-30f},
        {"vec4(fxSqrt(a.x), fxSqrt(a.y), fxSqrt(a.zw))", {-4, 2.25f, -1e-30f, 9}, {0, 1.5f, 0, 3}, e},
        {"vec4(fxLog(a.x), fxLog(a.y), fxLog2(a.z), fxLog2(a.w))", {0, -1, 0, 8}, {ln1e30, ln1e30, log2_1e30, 3},
         1e-4f},
        {"vec4(fxLog(a.xyz), fxLog2(a.w))", {1, 2.718281828f, -5, -5}, {0, 1, ln1e30, log2_1e30}, 1e-4f},
        {"vec4(fxLog2(a.xyz), 0.0)", {0.5f, 4, 0, 0}, {-1, 2, log2_1e30, 0}, 1e-4f},
        {"vec4(fxAtan(a.x, a.y), fxAtan(a.z, a.w), fxAtan(1.0, 0.0), fxAtan(1.0))", {0, 0, 1e-21f, -1e-21f},
         {0, 0, pi / 2, pi / 4}, e},
        {"vec4(fxAtan(a.x, a.y), fxAtan(a.z, a.w), atan(a.x, a.y), 0.0)", {0, -1, -1, 0}, {pi, -pi / 2, pi, 0}, e},
    });
}

// Only the listed overloads exist: every one of them compiles, and calls
// with other argument types (plain or already fx) fail to compile.
TEST_F(SafeMathTest, OverloadSetIsExactlyTheListedOne)
{
    const std::string all =
        "void main()\n{\n"
        "    float f = 0.5; vec2 v2 = vec2(0.5); vec3 v3 = vec3(0.5); vec4 v4 = vec4(0.5);\n"
        "    float s = pow(f, f) + pow(v2, v2).x + pow(v3, v3).x + pow(v4, v4).x;\n"
        "    s += sqrt(f) + sqrt(v2).x + sqrt(v3).x + sqrt(v4).x;\n"
        "    s += log(f) + log(v3).x + log2(f) + log2(v3).x;\n"
        "    s += atan(f, f) + atan(f);\n"
        "    s += normalize(v2).x + normalize(v3).x + normalize(v4).x;\n"
        "    s += smoothstep(f, f, f) + smoothstep(f, f, v2).x + smoothstep(f, f, v3).x + smoothstep(f, f, v4).x;\n"
        "    s += smoothstep(v2, v2, v2).x + smoothstep(v3, v3, v3).x + smoothstep(v4, v4, v4).x;\n"
        "    s += inversesqrt(f);\n"
        "    fragColor = vec4(s);\n"
        "}\n";
    std::string log;
    EXPECT_TRUE(CompilesOnGL(ComposeFragment(all), &log)) << log;

    const char* rejected[] = {
        "log(vec2(1.0)).x",          "log2(vec4(1.0)).x",     "log(vec4(1.0)).x",
        "log2(vec2(1.0)).x",         "atan(vec2(1.0), vec2(1.0)).x", "atan(vec3(1.0)).x",
        "normalize(1.0)",            "fxLog(vec2(1.0)).x",    "pow(vec2(1.0), 2.0).x",
        "smoothstep(vec2(0.0), vec2(1.0), 0.5)",
    };
    for (const char* expr : rejected) {
        const std::string body = std::string("void main() { fragColor = vec4(") + expr + "); }\n";
        EXPECT_FALSE(CompilesOnGL(ComposeFragment(body), &log)) << expr << " compiled";
    }
}

}  // namespace
}  // namespace shaderlib
