#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/ShaderAssembly.h"
#include "framework/ShaderDiagnostics.h"
#include "kit/EmbeddedText.h"

namespace {

// Shared by the two table tests. Rows where both strings are equal assert that the rewrite leaves
// the text alone.
struct ReplaceCase {
    const char* text;
    const char* expected;
};

TEST(ReplaceCalls, BoundariesAndCallTest)
{
    const ReplaceCase cases[] = {
        {"pow(a, b)", "fxPow(a, b)"},  // at the very start
        {"x = pow(a, b);", "x = fxPow(a, b);"},
        {"x = pow \t (a, b);", "x = fxPow \t (a, b);"},  // blanks and tabs keep their spacing
        {"x = pow\n(a, b);", "x = pow\n(a, b);"},        // a line break is not skipped
        {"x = mypow(a);", "x = mypow(a);"},              // letter before
        {"x = a.pow(b);", "x = a.pow(b);"},              // point before
        {"x = _pow(b);", "x = _pow(b);"},                // underscore before
        {"x = 2pow(b);", "x = 2pow(b);"},                // digit before
        {"x = (pow(b));", "x = (fxPow(b));"},            // punctuation before is a boundary
        {"x = pow", "x = pow"},                          // name at the end of the text
        {"x = pow  ", "x = pow  "},                      // only blanks after it
        {"float pow2 = 1.0;", "float pow2 = 1.0;"},      // not followed by a parenthesis
        {"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},  // nested calls
        {"// pow(x) in a comment", "// fxPow(x) in a comment"},
        {"fxPow(a, b)", "fxPow(a, b)"},  // already rewritten
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        fx::ReplaceCalls(text, "pow", "fxPow");
        EXPECT_EQ(text, c.expected) << "input: " << c.text;
    }
}

TEST(RewriteSafeMath, RoutesEveryGuardedBuiltIn)
{
    // Unlike ReplaceCalls, this takes the text and returns the result, applying all the guarded
    // names in one go. The mixed rows matter most: one name contained in another must not be
    // rewritten twice or by the wrong rule, and exp stays as it is.
    const ReplaceCase cases[] = {
        {"smoothstep(0.0, 1.0, x)", "fxSmoothstep(0.0, 1.0, x)"},
        {"normalize(v)", "fxNormalize(v)"},
        {"inversesqrt(x)", "inversesqrt(x)"},  // the sqrt inside it is not a call
        {"sqrt(x) + inversesqrt(y)", "fxSqrt(x) + inversesqrt(y)"},
        {"atan(y, x)", "fxAtan(y, x)"},
        {"log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},  // log2 is not taken for log
        {"exp(x) + pow(sqrt(x), 2.0)", "exp(x) + fxPow(fxSqrt(x), 2.0)"},
        {"fxSmoothstep(a, b, fxSqrt(x))", "fxSmoothstep(a, b, fxSqrt(x))"},  // idempotent
        {"float log = 1.0; mylog(x);", "float log = 1.0; mylog(x);"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::RewriteSafeMath(c.text), c.expected) << "input: " << c.text;
}

// Features are found in the code alone: a word in a comment switches nothing.
TEST(GenericInertia, IdentifiersOfTheCodeNotComments)
{
    EXPECT_TRUE(fx::UsesGenericInertia("void main() { fragColor = vec4(1.0); }"));
    EXPECT_TRUE(fx::UsesGenericInertia("float Inertia2 = 1.0; // a capital letter does not count"));
    EXPECT_TRUE(fx::UsesGenericInertia("// rides the body's inertiaP\nvoid main() { }"));
    EXPECT_TRUE(fx::UsesGenericInertia("/* bodyVel(uv)\n  inertiaD */ void main() { }"));
    EXPECT_TRUE(fx::UsesGenericInertia("float myinertia = 0.0;"));  // inside another identifier
    EXPECT_FALSE(fx::UsesGenericInertia("vec2 d = inertiaP(uv);"));
    EXPECT_FALSE(fx::UsesGenericInertia("vec2 v = bodyVel(uv);"));
    EXPECT_FALSE(fx::UsesGenericInertia("vec2 v = 2.0 * bodyVelP(uv); // inertia"));
}

// What a text does with the body's motion decides its Inertia parameter:
// the words of the code count, a comment's none.
TEST(BodyMotion, ReadsOfVelocitySpringAndInertiaInTheCodeAlone)
{
    struct Case {
        const char* text;
        bool velocity, spring, inertia;
    } cases[] = {
        {"vec2 v = bodyVel(uv);", true, false, false},
        {"vec2 v = bodyVelP(uv); // inertiaP(uv) * Inertia", true, false, false},
        {"/* bodyVel(uv) */ vec2 d = inertiaD(uv);", false, true, false},
        {"vec2 d = inertiaP(uv);", false, true, true},
        {"float k = Inertia * 0.5;", false, false, true},
        {"float Inertia2 = 1.0; vec2 mybodyVel = vec2(0.0);", false, false, false},  // other identifiers
        {"// bodyVel inertiaP Inertia\nvoid main() { }", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::ReadsBodyVelocity(c.text), c.velocity) << c.text;
        EXPECT_EQ(fx::RidesBodySpring(c.text), c.spring) << c.text;
        EXPECT_EQ(fx::ReadsInertiaParameter(c.text), c.inertia) << c.text;
    }
}

TEST(Declarations, FoundOutsideComments)
{
    EXPECT_TRUE(fx::UsesVolumeRelighting("c = vol3DPM(c, uv, 1.0);"));
    EXPECT_FALSE(fx::UsesVolumeRelighting("// no vol3D here\nc = myvol3Dx(c);"));
    EXPECT_EQ(fx::WithoutComments("a // b\nc /* d\ne */ f"), "a     \nc     \n     f");
    EXPECT_EQ(fx::WithoutComments("a // b \\\n c\nd"), "a       \n  \nd");  // a continued line comment

    struct Case {
        const char* text;
        size_t at;
    } cases[] = {
        {"void main() {}", 0},
        {"// void main()\nvoid main(void) {}", 15},
        {"/* void main() */ void\n  main (  ) {}", 18},
        {"void mainly() {}", std::string::npos},
        {"// void main() {}", std::string::npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::FindMainDeclaration(c.text).at, c.at) << c.text;
}

const char* kSimpleEffect = "// effect\n"
                            "vec4 fxPre(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n"
                            "vec4 fxState(vec2 uv) { return vec4(0.0); }\n"
                            "void main()\n{\n    vec2 h_i_uv_2 = i_uv;\n    fragColor = srcPM(i_uv / maxUV);\n}\n";

// The assembled sources without their #line marks (each piece's first line
// is marked; the marks are tested on their own below).
std::string unmarked(const std::string& source)
{
    std::string out;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        end = end == std::string::npos ? source.size() : end + 1;
        if (source.compare(at, 6, "#line ") != 0)
            out.append(source, at, end - at);
        at = end;
    }
    return out;
}

fx::AssembledSources assemble(const std::string& text, const fx::AssemblySwitches& switches)
{
    fx::AssembledSources out = fx::AssembleEffect(text, switches);
    for (std::string* source : {&out.main, &out.mainPlain, &out.pre, &out.state, &out.cover})
        *source = unmarked(*source);
    for (std::string& source : out.mainPlainClasses)
        source = unmarked(source);
    for (auto& preClass : out.preClasses)
        preClass.source = unmarked(preClass.source);
    return out;
}

// Turns on every pass but leaves make3D and the class bits at their defaults; tests that need
// those set them on the returned copy.
fx::AssemblySwitches allPasses()
{
    fx::AssemblySwitches s;
    s.motionReveal = true;
    s.enablePre = true;
    s.enableState = true;
    s.enableCoverage = true;
    s.plainMain = true;
    return s;
}

// Each piece's first line is marked with its number, so a driver's message
// names the piece and the line in it: the effect's text is piece 0, its lines
// the file's own, in every source that holds it.
TEST(AssembleEffect, EachPieceIsMarkedWithItsNumberAndFirstLine)
{
    const fx::AssembledSources out = fx::AssembleEffect(kSimpleEffect, allPasses());
    const std::string effectMark = fx::LineDirective(fx::kEffectPiece, 1);
    for (const std::string* source : {&out.main, &out.mainPlain, &out.pre, &out.state, &out.cover}) {
        const size_t at = source->find(effectMark);
        ASSERT_NE(at, std::string::npos) << source->substr(0, 300);
        EXPECT_EQ(source->find(effectMark, at + 1), std::string::npos) << "one effect text a source";
        // The mark stands on its own line, right before the effect's first line.
        EXPECT_TRUE(at == 0 || (*source)[at - 1] == '\n');
        EXPECT_EQ(source->compare(at + effectMark.size(), 10, std::string(kSimpleEffect).substr(0, 10)), 0)
            << source->substr(at, 80);
        for (fx::AssemblyPiece piece : {fx::kHeadPiece, fx::kSafeMathPiece, fx::kCommonPiece})
            EXPECT_NE(source->find(fx::LineDirective(piece, 1)), std::string::npos) << piece;
    }
    EXPECT_NE(out.main.find(fx::LineDirective(fx::kMainWrapperPiece, 1)), std::string::npos);
    EXPECT_NE(out.pre.find(fx::LineDirective(fx::kPreMainPiece, 1)), std::string::npos);
    EXPECT_NE(out.state.find(fx::LineDirective(fx::kStateMainPiece, 1)), std::string::npos);
    EXPECT_NE(out.cover.find(fx::LineDirective(fx::kCoverMainPiece, 1)), std::string::npos);
    EXPECT_EQ(fx::AssemblyFiles().size(), static_cast<size_t>(fx::kFirstEmbeddedPiece) + std::size(embedded::kFiles));
}

TEST(AssembleEffect, MainSourceDefinesAndEntryPoint)
{
    const fx::AssembledSources out = assemble(kSimpleEffect, allPasses());
    EXPECT_TRUE(out.genericInertia);
    const std::string head =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n"
        "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
        "uniform float fxInertiaPre;\n";
    ASSERT_EQ(out.main.compare(0, head.size(), head), 0) << out.main.substr(0, 400);
    // The safe-math text follows untouched: its functions must call the real built-ins.
    const std::string safeMath = embedded::framework_shaders_safe_math_glsl;
    EXPECT_EQ(out.main.compare(head.size(), safeMath.size(), safeMath), 0);
    EXPECT_NE(out.main.find("void fxMainQuorl()"), std::string::npos);
    // i_uv becomes fxUV everywhere in the effect, inside longer identifiers too.
    EXPECT_NE(out.main.find("vec2 h_fxUV_2 = fxUV;"), std::string::npos);
    EXPECT_NE(out.main.find("fragColor = srcPM(fxUV / maxUV);"), std::string::npos);
}

TEST(AssembleEffect, OnlyTheFirstEntryPointIsRenamed)
{
    const std::string text = "void main() { }\nvoid main() { }\n";
    const std::string main = assemble(text, {}).main;
    EXPECT_NE(main.find("void fxMainQuorl() { }\nvoid main() { }"), std::string::npos);

    // Written with blanks or with void inside, the entry point is found; in a
    // comment it is not.
    for (const char* odd : {"void main( ) { }\n", "void main(void) { }\n", "void\nmain() { }\n"}) {
        const std::string m = assemble(odd, {}).main;
        EXPECT_NE(m.find("void fxMainQuorl() { }"), std::string::npos) << odd;
    }
    const std::string commented = assemble("// void main() { }\nvoid main() { }\n", {}).main;
    EXPECT_NE(commented.find("// void main() { }\nvoid fxMainQuorl() { }"), std::string::npos);
}

TEST(AssembleEffect, PlainMainSourceLeavesOutTheWrapperAndTheRelighting)
{
    fx::AssemblySwitches sw = allPasses();
    sw.make3D = true;
    const fx::AssembledSources out = assemble(kSimpleEffect, sw);
    EXPECT_NE(out.main.find("#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"), std::string::npos);
    EXPECT_EQ(out.main.find("#define FX_PLAIN"), std::string::npos);
    EXPECT_NE(out.mainPlain.find("#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_PLAIN 1\n"),
              std::string::npos);
    // Everything after the head is the same text.
    const std::string tail = "vec2 fxUV;\nvec2 fxUV0;";
    EXPECT_EQ(out.main.substr(out.main.find(tail)), out.mainPlain.substr(out.mainPlain.find(tail)));
    EXPECT_TRUE(assemble(kSimpleEffect, {}).mainPlain.empty());
}

TEST(AssembleEffect, PreStateAndCoverageSourcesKeepTheEffectText)
{
    const fx::AssembledSources out = assemble(kSimpleEffect, allPasses());
    const std::string tail = "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
    ASSERT_EQ(out.pre.rfind("#define FX_PRE 1" + tail, 0), 0u);
    ASSERT_EQ(out.state.rfind("#define FX_STATE 1" + tail, 0), 0u);
    ASSERT_EQ(out.cover.rfind("#define FX_COVER 1" + tail, 0), 0u);
    for (const std::string* src : {&out.pre, &out.state, &out.cover}) {
        EXPECT_EQ(src->find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(src->find("FX_MOTION_REVEAL"), std::string::npos);
        EXPECT_NE(src->find("void fxUnusedMainQuorl()"), std::string::npos);
        EXPECT_NE(src->find("vec2 h_i_uv_2 = i_uv;"), std::string::npos);
    }
    EXPECT_NE(out.pre.find("clamp(fxFinite(fxPre(fxPixelPos())), -65000.0, 65000.0)"), std::string::npos);
    EXPECT_NE(out.state.find("clamp(fxFinite(fxState(fxPixelPos())), 0.0, 65000.0)"), std::string::npos);
    EXPECT_NE(out.cover.find("FxCoverage named = fxCover(lo - m, lo + fxCoverCell + m);"), std::string::npos);

    const fx::AssembledSources none = assemble(kSimpleEffect, {});
    EXPECT_TRUE(none.pre.empty());
    EXPECT_TRUE(none.state.empty());
    EXPECT_TRUE(none.cover.empty());
}

// An effect that moves with the body itself has no Inertia uniform: no
// source may hold the wrapper's inertia or the library's inertiaP.
TEST(AssembleEffect, OwnBodyMotionLeavesTheInertiaReadsOut)
{
    fx::AssemblySwitches sw = allPasses();
    sw.ownBodyMotion = true;
    const fx::AssembledSources out = assemble(kSimpleEffect, sw);  // a text that names no body motion
    EXPECT_FALSE(out.genericInertia);
    EXPECT_NE(out.main.find("#define FX_GENERIC_INERTIA 0"), std::string::npos);
    for (const std::string* src : {&out.main, &out.mainPlain, &out.pre, &out.state, &out.cover})
        EXPECT_NE(src->find("#define FX_OWN_BODY_MOTION 1\n"), std::string::npos);
    EXPECT_EQ(assemble(kSimpleEffect, allPasses()).main.find("FX_OWN_BODY_MOTION 1"), std::string::npos);
}

// The one fxCover form is found however its declaration is laid out, and
// never in a comment (the framework refuses coverage without it).
TEST(AssembleEffect, CoverageDeclarationInAnyLayout)
{
    const char* body =
        "\n{\n    return FxCoverage(true, false, false, 0);\n}\nvoid main() { fragColor = vec4(0.0); }\n";
    const std::pair<const char*, bool> cases[] = {
        {"FxCoverage fxCover(vec2 lo, vec2 hi)", true},
        {"FxCoverage\nfxCover(vec2 lo, vec2 hi)", true},
        {"FxCoverage  fxCover (vec2 lo, vec2 hi)", true},
        {"FxCoverage\tfxCover(\n    vec2 lo, vec2 hi)", true},
        {"bvec3 fxCover(vec2 lo, vec2 hi)", false},
        {"// FxCoverage fxCover(vec2 lo, vec2 hi)\nbvec3 fxCover(vec2 lo, vec2 hi)", false},
    };
    for (const auto& [declaration, declared] : cases)
        EXPECT_EQ(fx::DeclaresCoverage(std::string(declaration) + body), declared) << declaration;
}

TEST(AssembleEffect, TileClassSources)
{
    struct Case {
        bool coverage, plainMain;
        int bits;
        size_t classSources;  // plain main versions, classes 1 .. 2^bits - 2
    };
    const Case cases[] = {
        {true, true, 0, 0}, {true, true, 1, 0},  {true, true, 2, 2},
        {true, true, 3, 6}, {false, true, 3, 0}, {true, false, 3, 0},
    };
    for (const Case& c : cases) {
        fx::AssemblySwitches s = allPasses();
        s.enableCoverage = c.coverage;
        s.plainMain = c.plainMain;
        s.tileClassBits = c.bits;
        const fx::AssembledSources out = assemble(kSimpleEffect, s);
        const std::string what = "bits " + std::to_string(c.bits) + (c.coverage ? "" : ", no coverage") +
                                 (c.plainMain ? "" : ", no plain main");
        ASSERT_EQ(out.mainPlainClasses.size(), c.classSources) << what;
        for (size_t k = 0; k < c.classSources; ++k) {
            const std::string& src = out.mainPlainClasses[k];
            EXPECT_NE(src.find("#define FX_PLAIN 1\n#define FX_CLASS " + std::to_string(k + 1) + "\n"),
                      std::string::npos)
                << what;
            const std::string tail = "vec2 fxUV;\nvec2 fxUV0;";
            EXPECT_EQ(src.substr(src.find(tail)), out.mainPlain.substr(out.mainPlain.find(tail))) << what;
        }
        // The coverage program then hands out the parts, and all of them where none are given.
        const bool classes = c.classSources > 0 || (c.bits == 1 && c.coverage && c.plainMain);
        if (c.coverage) {
            const size_t at = out.cover.find("#define FX_TILE_CLASSES " + std::to_string((1 << c.bits) - 1) + "\n");
            EXPECT_EQ(at != std::string::npos, classes) << what;
        }
    }
}

TEST(AssembleEffect, PrePassClassSources)
{
    struct Class {
        int bits, define;  // the tiles' pre-pass bits, and FX_CLASS
    };
    struct Case {
        bool pre;
        int bits, preBits;
        std::vector<Class> classes;
    };
    const Case cases[] = {
        {true, 3, 1, {{0, 6}}},
        {true, 3, 3, {{0, 4}, {1, 5}, {2, 6}}},
        {true, 3, 5, {{0, 2}, {1, 3}, {4, 6}}},
        {true, 3, 0, {}},
        {true, 2, 4, {}},  // a bit outside the classes
        {true, 0, 1, {}},  // no classes
        {false, 3, 1, {}},
    };
    for (const Case& c : cases) {
        fx::AssemblySwitches s = allPasses();
        s.enablePre = c.pre;
        s.plainMain = true;
        s.tileClassBits = c.bits;
        s.preClassBits = c.preBits;
        const fx::AssembledSources out = assemble(kSimpleEffect, s);
        const std::string what = "bits " + std::to_string(c.bits) + ", pre bits " + std::to_string(c.preBits) +
                                 (c.pre ? "" : ", no pre-pass");
        ASSERT_EQ(out.preClasses.size(), c.classes.size()) << what;
        for (size_t k = 0; k < c.classes.size(); ++k) {
            const auto& got = out.preClasses[k];
            EXPECT_EQ(got.bits, c.classes[k].bits) << what;
            EXPECT_EQ(
                got.source.rfind("#define FX_PRE 1\n#define FX_CLASS " + std::to_string(c.classes[k].define) + "\n", 0),
                0u)
                << what;
            const std::string tail = "vec2 fxUV;\nvec2 fxUV0;";
            EXPECT_EQ(got.source.substr(got.source.find(tail)), out.pre.substr(out.pre.find(tail))) << what;
        }
    }
}

TEST(AssembleEffect, WaterDefineBlock)
{
    fx::AssemblySwitches s = allPasses();
    const fx::AssembledSources out = assemble(embedded::effects_water_water_glsl, s);
    EXPECT_FALSE(out.genericInertia);  // the water text calls inertiaP
    EXPECT_EQ(out.main.rfind("#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n", 0),
              0u);
    EXPECT_FALSE(out.pre.empty());
    EXPECT_FALSE(out.state.empty());
}

TEST(AssembleEffect, BodyIsRewrittenButSafeMathIsNot)
{
    const std::string text = "void main() { fragColor = vec4(sqrt(2.0)); }\n";
    const std::string main = assemble(text, {}).main;
    EXPECT_NE(main.find("vec4(fxSqrt(2.0))"), std::string::npos);
    // The wrapper's own smoothstep and sqrt go through the rewrite as well.
    EXPECT_NE(main.find("fxSmoothstep(0.02, 0.5, "), std::string::npos);
    EXPECT_NE(main.find("fxSqrt(float(k) / 8.0)"), std::string::npos);
    EXPECT_EQ(main.find("= smoothstep("), std::string::npos);
}

}  // namespace
