/*
 * Builds complete fragment shader sources by editing and joining GLSL text. AssembleEffect drives
 * the work: it renames the effect's entry point, puts defines and library text in front, appends
 * an entry text and passes everything but the safe-math library through RewriteSafeMath. The
 * questions asked about an effect, such as which identifiers it names, are answered on a copy
 * whose comments WithoutComments has blanked. That copy keeps its length, so a position found in
 * it can be used to edit the original. Piece numbers tie the sources together: AssemblyFiles,
 * EmbeddedPiece and the line directives must agree on them.
 */
#include "framework/ShaderAssembly.h"

#include "framework/ShaderDiagnostics.h"
#include "kit/EmbeddedText.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>

namespace fx {

namespace {

// Spelled out as ASCII ranges so the answer does not depend on the locale, and bytes outside ASCII
// end an identifier.
bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isIdentifierTail(char c)
{
    return isIdentifierChar(c) || c == '.';
}

// Matches plain substrings with no regard for identifier boundaries. `from` must not be empty,
// since an empty string is found at every position and the loop would never end. Stepping over the
// inserted text keeps a `to` that contains `from` from being replaced again.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Whether some identifier of the code (comments blanked) satisfies `test`.
template <class Test>
bool anyIdentifier(const std::string& code, Test test)
{
    // Walks maximal runs of identifier characters, so `test` gets whole words and a prefix test
    // cannot match in the middle of one. Numbers such as 2 are passed as words too. The view
    // points into `code` and must not be kept after the call.
    for (size_t i = 0; i < code.size();) {
        if (!isIdentifierChar(code[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && isIdentifierChar(code[end]))
            ++end;
        if (test(std::string_view(code.data() + i, end - i)))
            return true;
        i = end;
    }
    return false;
}

// Replaces the effect's `void main()` declaration with `void <name>()`.
std::string renameMain(const std::string& text, const std::string& name)
{
    // The span was measured on the blanked copy but fits `text` itself, because blanking moves
    // nothing. Without a main the text comes back unchanged.
    const Span main = FindMainDeclaration(text);
    std::string out = text;
    if (main.found())
        out.replace(main.at, main.length, "void " + name + "()");
    return out;
}

}  // namespace

std::string WithoutComments(const std::string& text)
{
    std::string code = text;
    size_t i = 0;
    while (i < code.size()) {
        if (code.compare(i, 2, "//") == 0) {
            // To the line's end; a backslash before it carries the comment on.
            while (i < code.size() && code[i] != '\n') {
                // Both characters are stepped over together: the backslash is blanked, while the
                // line break stays but does not end the loop, so the next line is blanked as well.
                if (code[i] == '\\' && i + 1 < code.size() && code[i + 1] == '\n') {
                    code[i] = ' ';
                    i += 2;
                    continue;
                }
                code[i++] = ' ';
            }
        } else if (code.compare(i, 2, "/*") == 0) {
            const size_t end = code.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? code.size() : end + 2;
            for (; i < stop; ++i) {
                if (code[i] != '\n')
                    code[i] = ' ';
            }
        } else {
            ++i;
        }
    }
    return code;
}

Span FindMainDeclaration(const std::string& text)
{
    // The word boundary keeps a longer word ending in "void" from matching. A comment inside the
    // declaration has become blanks by now, which the \s parts accept. The first match wins.
    static const std::regex declaration(R"(\bvoid\s+main\s*\(\s*(void\s*)?\))");
    const std::string code = WithoutComments(text);
    std::smatch m;
    if (!std::regex_search(code, m, declaration))
        return {};
    return {static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0))};
}

bool DeclaresCoverage(const std::string& effectText)
{
    // Matches only up to the opening parenthesis, so the parameters are not checked and a
    // prototype counts as well.
    static const std::regex declaration(R"(\bFxCoverage\s+fxCover\s*\()");
    return std::regex_search(WithoutComments(effectText), declaration);
}

void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement)
{
    // An empty name would be found everywhere, putting the replacement in front of parentheses
    // that belong to no such call.
    if (name.empty())
        return;
    size_t pos = text.find(name);
    while (pos != std::string::npos) {
        size_t next = pos + 1;
        const bool boundary = pos == 0 || !isIdentifierTail(text[pos - 1]);
        if (boundary) {
            size_t k = pos + name.size();
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
                ++k;
            if (k < text.size() && text[k] == '(') {
                text.replace(pos, name.size(), replacement);
                // Only the name is exchanged, so blanks before the parenthesis stay. With pow to
                // fxPow, "pow(pow(a, b), c)" has its first name replaced at 0, the search resumes
                // at 5 and the inner call is found at 6.
                next = pos + replacement.size();
            }
        }
        pos = text.find(name, next);
    }
}

const std::vector<Rename>& SafeMathRenames()
{
    // log2 must go before log, or "log2(" would never be seen as a log2 call;
    // inversesqrt is mapped to itself so its inner "sqrt" is never touched.
    static const std::vector<Rename> kRules = {
        {"smoothstep", "fxSmoothstep"},
        {"normalize", "fxNormalize"},
        {"inversesqrt", "inversesqrt"},
        {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},
        {"atan", "fxAtan"},
        {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    return kRules;
}

std::string RewriteSafeMath(std::string text)
{
    // Each rule scans the whole text left by the one before. Matching is case-sensitive and the
    // inserted names have a capital after "fx", so no later rule matches inside them.
    for (const Rename& rule : SafeMathRenames())
        ReplaceCalls(text, rule.from, rule.to);
    return text;
}

bool UsesGenericInertia(const std::string& effectText)
{
    // Same as neither ReadsBodyVelocity nor RidesBodySpring, in one scan. Both prefixes are seven
    // characters long, which is where the 7 comes from; a shorter word yields a shorter substring
    // and cannot match.
    return !anyIdentifier(WithoutComments(effectText), [](std::string_view word) {
        return word.substr(0, 7) == "bodyVel" || word.substr(0, 7) == "inertia";
    });
}

bool ReadsBodyVelocity(const std::string& effectText)
{
    return anyIdentifier(WithoutComments(effectText),
                         [](std::string_view word) { return word.substr(0, 7) == "bodyVel"; });
}

bool RidesBodySpring(const std::string& effectText)
{
    return anyIdentifier(WithoutComments(effectText),
                         [](std::string_view word) { return word.substr(0, 7) == "inertia"; });
}

bool ReadsInertiaParameter(const std::string& effectText)
{
    // Compares whole words, unlike the prefix tests above: inertiaD alone does not count here.
    return anyIdentifier(WithoutComments(effectText),
                         [](std::string_view word) { return word == "Inertia" || word == "inertiaP"; });
}

bool UsesVolumeRelighting(const std::string& effectText)
{
    return anyIdentifier(WithoutComments(effectText),
                         [](std::string_view word) { return word == "vol3D" || word == "vol3DPM"; });
}

const std::vector<std::string>& AssemblyFiles()
{
    // Built once, at the first call. The eight fixed entries must stay in AssemblyPiece order, so
    // that the first embedded file lands at index kFirstEmbeddedPiece, which is 8.
    static const std::vector<std::string> kFiles = [] {
        std::vector<std::string> files = {
            "",
            "the framework's assembly",
            "framework/shaders/safe_math.glsl",
            "framework/shaders/common.glsl",
            "framework/shaders/main_wrapper.glsl",
            "framework/shaders/pre_main.glsl",
            "framework/shaders/state_main.glsl",
            "framework/shaders/cover_main.glsl",
        };
        for (const embedded::File& file : embedded::kFiles)
            files.push_back(file.path);
        return files;
    }();
    return kFiles;
}

int EmbeddedPiece(const char* text)
{
    // Pointers are compared in a first pass of their own, so when two embedded files hold equal
    // text, the one actually passed in is still named. The second pass catches copies and needs
    // `text` to be a terminated string.
    int piece = kFirstEmbeddedPiece;
    for (const embedded::File& file : embedded::kFiles) {
        if (*file.text == text)
            return piece;
        ++piece;
    }
    piece = kFirstEmbeddedPiece;
    for (const embedded::File& file : embedded::kFiles) {
        if (std::strcmp(*file.text, text) == 0)
            return piece;
        ++piece;
    }
    return -1;
}

AssemblyLibrary AssemblyLibrary::builtIn()
{
    // Filled by position, so the order must be that of the members. All six are strings, and the
    // compiler would accept two swapped ones.
    return {embedded::framework_shaders_safe_math_glsl,    embedded::framework_shaders_common_glsl,
            embedded::framework_shaders_main_wrapper_glsl, embedded::framework_shaders_pre_main_glsl,
            embedded::framework_shaders_state_main_glsl,   embedded::framework_shaders_cover_main_glsl};
}

// The pointer leads into this library, so a caller can change the text in place; it is valid only
// as long as the library lives.
std::string* AssemblyLibrary::piece(AssemblyPiece piece)
{
    switch (piece) {
    case kSafeMathPiece:
        return &safeMath;
    case kCommonPiece:
        return &common;
    case kMainWrapperPiece:
        return &mainWrapper;
    case kPreMainPiece:
        return &preMain;
    case kStateMainPiece:
        return &stateMain;
    case kCoverMainPiece:
        return &coverMain;
    default:
        return nullptr;
    }
}

AssembledSources AssembleEffect(const std::string& effectText, const AssemblySwitches& sw, const AssemblyLibrary& lib)
{
    AssembledSources out;
    out.genericInertia = !sw.ownBodyMotion && UsesGenericInertia(effectText);
    // Without the Inertia parameter the library's inertiaP, which reads it,
    // is left out of every program.
    const std::string bodyMotion = sw.ownBodyMotion ? "#define FX_OWN_BODY_MOTION 1\n" : "";

    auto piece = [](AssemblyPiece n) { return LineDirective(n, 1); };
    const std::string common = piece(kCommonPiece) + lib.common;
    const std::string safeMath = piece(kSafeMathPiece) + lib.safeMath;

    // Main source: the effect's entry point becomes a function the wrapper
    // calls, and it reads the wrapper's displaced coordinate instead of i_uv.
    std::string effect = piece(kEffectPiece) + renameMain(effectText, kWrappedEntryPoint);
    // Done before the pieces are joined, so an i_uv in the common or wrapper text is left as it
    // is.
    replaceAll(effect, "i_uv", kDisplacedCoordinate);

    auto bit = [](bool b) { return b ? "1" : "0"; };
    // The defines come first so that the library text after them can test them. safeMath stays
    // outside RewriteSafeMath: a built-in called within it would otherwise be redirected to its
    // guarded version, possibly from inside that very function.
    auto mainSource = [&](bool make3D, bool motionReveal, bool plain, int tileClass) {
        std::string head = piece(kHeadPiece) + bodyMotion;
        head += std::string("#define FX_GENERIC_INERTIA ") + bit(out.genericInertia) + "\n";
        head += std::string("#define FX_MAKE_3D ") + bit(make3D) + "\n";
        head += std::string("#define FX_MOTION_REVEAL ") + bit(motionReveal) + "\n";
        if (plain)
            head += "#define FX_PLAIN 1\n";
        if (tileClass > 0)
            head += "#define FX_CLASS " + std::to_string(tileClass) + "\n";
        head += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
                "uniform float fxInertiaPre;\n";
        // The pieces are joined on line breaks so a text without a final newline
        // (or ending in a line comment) cannot swallow the first line of the next.
        return head + safeMath + "\n" +
               RewriteSafeMath(common + "\n" + effect + "\n" + piece(kMainWrapperPiece) + lib.mainWrapper);
    };
    // Tile classes need both the plain main and coverage; lacking either, the count is 0 and no
    // class source or class define is produced.
    const int classBits = sw.plainMain && sw.enableCoverage ? std::clamp(sw.tileClassBits, 0, kMaxTileClassBits) : 0;
    out.main = mainSource(sw.make3D, sw.motionReveal, false, 0);
    if (sw.plainMain)
        out.mainPlain = mainSource(false, false, true, 0);
    // With 3 bits, k runs from 1 to 6; with 1 bit the loop makes nothing. Class 0 gets no source.
    for (int k = 1; classBits > 0 && k < (1 << classBits) - 1; ++k)
        out.mainPlainClasses.push_back(mainSource(false, false, true, k));

    // Pre-pass, state-pass and coverage sources keep i_uv and the effect's own main,
    // which is compiled but never called.
    auto passSource = [&](const std::string& define, AssemblyPiece entryPiece, const std::string& entryPoint) {
        // Renaming leaves the name main free for the entry text appended at the end.
        const std::string copy = piece(kEffectPiece) + renameMain(effectText, "fxUnusedMainQuorl");
        const std::string passHead =
            piece(kHeadPiece) + bodyMotion + define + "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
        return passHead + safeMath + "\n" +
               RewriteSafeMath(common + "\n" + copy + "\n" + piece(entryPiece) + entryPoint);
    };
    if (sw.enablePre) {
        out.pre = passSource("#define FX_PRE 1", kPreMainPiece, lib.preMain);
        const int all = (1 << classBits) - 1;
        // Bits beyond the tile classes in use are dropped; without classes this gives 0 and the
        // loop below does not run.
        const int preBits = sw.preClassBits & all;
        // Every subset k of the pre-pass bits but all of them (the pre source).
        for (int k = 0; preBits > 0 && k < preBits; ++k) {
            // Example with 3 class bits and preBits 5: k = 0, 1 and 4 pass, while 2 and 3 contain
            // a bit outside 5. Bit 2 is then always added, giving FX_CLASS 2, 3 and 6. The stored
            // `bits` is k, without the added bit.
            if ((k & ~preBits) != 0)
                continue;
            const std::string define = "#define FX_PRE 1\n#define FX_CLASS " + std::to_string(k | (all & ~preBits));
            out.preClasses.push_back({k, passSource(define, kPreMainPiece, lib.preMain)});
        }
    }
    if (sw.enableState)
        out.state = passSource(sw.signedState ? "#define FX_STATE 1\n#define FX_STATE_SIGNED 1" : "#define FX_STATE 1",
                               kStateMainPiece, lib.stateMain);
    if (sw.enableCoverage) {
        std::string define = "#define FX_COVER 1";
        // The value is the mask of all class bits, for example 7 for 3 bits.
        if (classBits > 0)
            define += "\n#define FX_TILE_CLASSES " + std::to_string((1 << classBits) - 1);
        // Defined only when on, whereas the main source always defines it, as 0 or 1.
        if (sw.make3D)
            define += "\n#define FX_MAKE_3D 1";
        out.cover = passSource(define, kCoverMainPiece, lib.coverMain);
    }
    return out;
}

}  // namespace fx
