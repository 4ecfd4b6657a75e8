// Turning an effect's GLSL text into complete fragment shader sources: the
// safe-math call rewrite and the assembly of the main, pre-pass and
// state-pass sources. Pure string work; no GL.
#pragma once

#include <string>
#include <vector>

namespace fx {

// Replaces every call of `name` in `text` with `replacement`, in place. A hit
// counts as a call when the character before it is not an ASCII letter, digit,
// '.' or '_' (or it starts the text) and the next character after any blanks
// and tabs (not line breaks) is '('. The search resumes just after an
// inserted name, so nested calls are all rewritten.
void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement);

// Routes calls of smoothstep, normalize, sqrt, pow, atan, log2 and log to the
// guarded fx versions of the safe-math library (inversesqrt is left alone).
std::string RewriteSafeMath(std::string text);

// The renames RewriteSafeMath applies, in its order (an identity rename keeps
// a name whose tail is another rule's name, as inversesqrt's sqrt).
struct Rename {
    const char* from;
    const char* to;
};
const std::vector<Rename>& SafeMathRenames();

// The pieces an assembled source is made of, each marked with `#line 1 N`
// (see LineDirective in ShaderDiagnostics.h) so that a driver's message names
// the piece and its own line: 0 is the effect's text, whose lines are then
// the effect file's lines. AssemblyFiles()[N] names piece N; the effect's own
// entry is empty (only the effect knows its file). From kFirstEmbeddedPiece
// on, the numbers are the embedded texts' in embedded::kFiles order: the
// framework passes' own files, marked by passTexts.
enum AssemblyPiece : int {
    kEffectPiece = 0,
    kHeadPiece,  // the framework's defines and declarations before the library
    kSafeMathPiece,
    kCommonPiece,
    kMainWrapperPiece,
    kPreMainPiece,
    kStateMainPiece,
    kCoverMainPiece,
    kFirstEmbeddedPiece,
};
const std::vector<std::string>& AssemblyFiles();
// The source number of an embedded text (the same pointer or the same
// text), or -1 for a text that is none of them.
int EmbeddedPiece(const char* text);

// What the main source calls the effect's own `main` and `i_uv`.
constexpr const char* kWrappedEntryPoint = "fxMainQuorl";
constexpr const char* kDisplacedCoordinate = "fxUV";

// The text with every comment (// to the line's end, /* to */) blanked out,
// line breaks kept, so that positions in it are positions in the text: the
// declarations below are looked for in the code alone.
std::string WithoutComments(const std::string& text);

// Where a declaration lies in a text.
struct Span {
    size_t at = std::string::npos;
    size_t length = 0;
    bool found() const { return at != std::string::npos; }
};
// The effect's entry point, `void main()` (or `void main(void)`, spaced any
// way), outside comments; not found when the text has none.
Span FindMainDeclaration(const std::string& effectText);

// Whether the text declares `FxCoverage fxCover(...)` outside comments.
bool DeclaresCoverage(const std::string& effectText);

// True when the effect's code (outside comments) names no identifier that
// starts with "bodyVel" or "inertia" (case-sensitive: bodyVel, bodyVelP,
// inertiaD, inertiaP, ...): the framework then supplies the body-inertia
// displacement itself.
bool UsesGenericInertia(const std::string& effectText);

// Whether the effect's code (outside comments) names an identifier that
// starts with "bodyVel" (bodyVel, bodyVelP): it reads the body's velocity.
bool ReadsBodyVelocity(const std::string& effectText);
// Whether it names one that starts with "inertia" (inertiaD, inertiaP): it
// rides the body's spring itself.
bool RidesBodySpring(const std::string& effectText);
// Whether it reads the Inertia parameter, by name or through inertiaP,
// which scales by it.
bool ReadsInertiaParameter(const std::string& effectText);

// Tile classes: at most this many bits, so at most this many classes.
constexpr int kMaxTileClassBits = 4;
constexpr int kMaxTileClasses = (1 << kMaxTileClassBits) - 1;

// True when the effect's code (outside comments) names vol3D or vol3DPM:
// only then does the plain main source, where vol3D does nothing, need the
// effect to name the parameter it relights with.
bool UsesVolumeRelighting(const std::string& effectText);

struct AssemblySwitches {
    bool make3D = false;
    bool motionReveal = false;  // motion controls present
    bool enablePre = false;
    bool enableState = false;
    bool enableCoverage = false;
    bool plainMain = false;  // also assemble the plain main source
    int tileClassBits = 0;   // with coverage and the plain main: its tile classes (0 none)
    int preClassBits = 0;    // with tile classes and the pre-pass: the class bits its fxPre reads
    // The effect moves its look with the body itself and has no Inertia
    // parameter: no wrapper inertia, and the library leaves out inertiaP
    // (FX_OWN_BODY_MOTION).
    bool ownBodyMotion = false;
    bool signedState = false;  // the state pass keeps -65000..65000 (FX_STATE_SIGNED)
};

struct AssembledSources {
    std::string main;  // handed to the kit as the effect's fragment text
    // The main source without the wrapper's relighting and motion reveal and
    // with vol3D doing nothing (FX_PLAIN): for frames where all three are
    // off. Empty unless plainMain.
    std::string mainPlain;
    // With tile classes of n bits: the plain main source compiled for each
    // class k = 1 .. 2^n - 2 (FX_CLASS k), index k - 1; the class of every bit
    // is the plain main itself.
    std::vector<std::string> mainPlainClasses;
    std::string pre;  // empty unless enablePre
    // With tile classes and pre-class bits m: the pre-pass source for the
    // tiles whose class has the bits k of m, for every k but m itself (the
    // pre source draws those), compiled with FX_CLASS k plus every bit
    // outside m.
    struct PreClass {
        int bits = 0;
        std::string source;
    };
    std::vector<PreClass> preClasses;
    std::string state;  // empty unless enableState
    std::string cover;  // empty unless enableCoverage; the text declares FxCoverage fxCover(vec2 lo, vec2 hi)
    bool genericInertia = false;
};

// The framework's texts an assembly is made of, by default the built-in
// ones; AssemblyFiles() names the file of each.
struct AssemblyLibrary {
    std::string safeMath, common, mainWrapper, preMain, stateMain, coverMain;
    static AssemblyLibrary builtIn();
    // The text of piece `piece` (kSafeMathPiece .. kCoverMainPiece); null for the others.
    std::string* piece(AssemblyPiece piece);
};

AssembledSources AssembleEffect(const std::string& effectText, const AssemblySwitches& switches,
                                const AssemblyLibrary& library = AssemblyLibrary::builtIn());

}  // namespace fx
