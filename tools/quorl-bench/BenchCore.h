// quorl-bench's logic that needs no GL: the command line, medians, the
// plug-in's pass report, the result record and its two renderings (the table
// a person reads and the JSON a script reads). The GL side lives in Measure.h.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "perf/Stages.h"

namespace qbench {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cost goal of the plug-in against the naive single-pass look at the
// headline size: the plug-in may cost at most this share of it.
constexpr double kHeadlineGoal = 0.4;

struct Size {
    int width = 0, height = 0;
    double pixels() const { return static_cast<double>(width) * static_cast<double>(height); }
    std::string text() const;  // "1920x1080"
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Largest side accepted on the command line (far beyond any host output).
constexpr int kMaxSide = 16384;

// Parses "WxH" with 16 <= W, H <= kMaxSide (the plug-in's smallest processing
// side is 16). False with *error naming the text otherwise.
bool parseSize(const std::string& text, Size* out, std::string* error);

struct Options {
    std::vector<Size> sizes{{640, 360}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    // The two-width table: llvmpipe with 2 threads pinned to 2 CPUs, and
    // with a thread for every CPU the process may run on, each width in a
    // child process of its own (llvmpipe reads LP_NUM_THREADS at load).
    std::vector<Size> widthSizes{{960, 540}, {1280, 720}, {1920, 1080}};
    bool widths = true;         // the full run prints the two-width table too
    bool widthsOnly = false;    // --widths: only the two-width table and its stage times
    std::string comparePath;    // --compare: a second plug-in measured beside the first, frame by frame
    int pin = 0;                // run on the first `pin` CPUs this process may use; 0 = as started
    Size growthBase{960, 540};  // 1x of the growth run; 2x and 4x follow from it
    Size memorySize{1920, 1080};
    int stacked = 4;            // instances of the stacked memory figure
    int frames = 7;             // timed frames per run, after the warm-up
    int warmup = 3;             // frames per run that are neither timed nor counted
    int inputStep = 15;         // demo frames (at 30 fps) between the cycled input frames
    std::string jsonPath;       // "" = no JSON file
    std::string pluginPath;     // "" = the harness's default (FX_PLUGIN_PATH or the built plug-in)
    bool stageReport = true;    // run the pass-report child process
    bool checkHygiene = false;  // exit 3 when a steady frame allocates, compiles, looks up or creates
    bool traceAllocations = false;
    bool smoke = false;
    bool help = false;
    bool stageChild = false;      // internal: this process is the pass-report child
    bool goingLiveChild = false;  // internal: this process measures one going-live run
    bool widthChild = false;      // internal: this process measures the cost rows of one width
    bool goingLive = false;       // measure going live only
    Size goingLiveSize{1920, 1080};
    int goingLiveFrames = 60;
};

// Parses the arguments after the program name into *options (which starts
// from the defaults). "--smoke" selects the tiny CI run; options after it
// still apply. False with a one-line *error for an unknown option, a missing
// or malformed value, or a value out of range.
bool parseArguments(const std::vector<std::string>& args, Options* options, std::string* error);
std::string usage();

// A comma-separated list of distinct sizes ("640x360,1920x1080"). False
// with *error naming the problem.
bool parseSizeList(const std::string& text, std::vector<Size>* out, std::string* error);
std::string sizeListText(const std::vector<Size>& sizes);

// The three sizes of the growth run: base, and base scaled per side by sqrt 2
// and by 2 (each side rounded to the nearest integer), so about 1x, 2x and 4x
// the base's pixel count at the same aspect.
std::vector<Size> growthSizes(Size base);

// Median of the values (mean of the two middle ones for an even count); NaN
// when there are none. NaN values are ignored.
double median(std::vector<double> values);

// a / b, NaN unless both are finite and b > 0.
double ratio(double a, double b);

// Median of a[i] / b[i] over the pairs both series have: the ratio of two
// costs sampled side by side, frame by frame, so that a change of load on the
// machine during the run cancels out of each pair.
double pairedRatio(const std::vector<double>& a, const std::vector<double>& b);

// ---------------------------------------------------------------------------
// The plug-in's per-stage GPU report, printed on standard error every 30
// frames when FX_PASS_TIMES was set at load:
// "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n"

constexpr int kStageCount = perf::kStageCount;
extern const char* const kStageNames[kStageCount];  // "stab", "fields", ... in report order (perf/Stages.h)

struct StageTimes {
    double ms[kStageCount] = {};
    double total() const;
    double analysis() const;        // stab + fields: the 480-wide analysis, meant to stay flat with output size
    double share(int stage) const;  // ms[stage] / total(); NaN when the total is 0
};

// Parses one report line (trailing newline optional, nothing else on the
// line). False for anything else: another line, a missing or extra field,
// stage names out of order, a value that is not a finite number >= 0.
bool parsePassReport(const std::string& line, StageTimes* out);

// Every report line in a block of captured text, in order; other lines are skipped.
std::vector<StageTimes> findPassReports(const std::string& text);

// Drawing commands (draws, clears, blits) and passes (runs of commands into
// one framebuffer, each after a command into another) per frame, by stage.
struct StagePasses {
    double commands[kStageCount] = {};
    double passes[kStageCount] = {};
    double totalCommands() const;
    double totalPasses() const;
};

// Each pass of a frame alone, in frame order: the stage it began in (an
// index of kStageNames, kStageCount for none) and its mean ms with the
// pipeline drained before and after it.
struct PassLap {
    int stage = 0;
    double ms = 0.0;
};
// "pass-clock WxH N STAGE MS STAGE MS ..." (STAGE a stage name or "-").
std::string passClockLine(Size size, const std::vector<PassLap>& laps);
bool parsePassClockLine(const std::string& line, Size* size, std::vector<PassLap>* laps);

// One size's stage times and passes, as the pass-report child answered them.
struct GrowthRowStages {
    Size size;
    bool hasTimes = false, hasPasses = false;
    StageTimes times;
    StagePasses passes;
    std::vector<PassLap> laps;  // empty when not measured
};

// The pass-report child also answers, per size, the passes of each stage
// over the same frames: "stage-passes WxH stab C P fields C P ..." (C
// commands and P passes per frame, stage names in report order).
std::string stagePassesLine(Size size, const StagePasses& passes);
bool parseStagePassesLine(const std::string& line, Size* size, StagePasses* passes);

// The pass-report child answers one line per size on standard output:
// "stage-report WxH <report line>" or "stage-report WxH none".
std::string stageChildLine(Size size, const StageTimes* times);
// Parses such a line; *hasTimes is false for "none". False when the line is
// not a stage-report line.
bool parseStageChildLine(const std::string& line, Size* size, bool* hasTimes, StageTimes* times);

// ---------------------------------------------------------------------------
// Going live. Each run has a process of its own, so that the driver's shader
// cache (Mesa's, named by MESA_SHADER_CACHE_DIR when the process starts) is
// the run's own: an earlier instance in the process would have left there the
// code of every program it drew.

// One run: the instantiation (up to glFinish) and each of the first frames,
// each after a floor copy timed too; the programs linked from source (and how
// many of them inside the instantiation) and taken from the program cache;
// and the run's yardstick, measured after the run in the same process.
struct GoingLiveRun {
    double steadyMs = 0.0;         // median steady frame
    double steadyOverFloor = 0.0;  // median of steady frame / the floor copy before it
    double instantiateMs = 0.0, floorBeforeInstantiateMs = 0.0;
    std::vector<double> frameMs, floorMs;
    uint64_t linkedAtInstantiation = 0, linked = 0, fromCache = 0;
    // The first frame (from 1) whose picture is not the input the host sent,
    // the frame the effect cuts in; 0 when every frame showed the input.
    int cutIn = 0;
    // The costliest frame after the cut-in frame, as a multiple, and which
    // (from 1); 0 when no frame follows the cut-in.
    double worstAfterCutIn(int* at) const;
    // A time of the run as a multiple of a steady frame, through the floor
    // copy measured right before it.
    double multiple(double ms, double floorMs) const { return ms / floorMs / steadyOverFloor; }
};

// The going-live child answers one line on standard output:
// "going-live-run steady MS RATIO inst MS FLOOR linked N N N cut-in K frames N MS FLOOR ...".
std::string goingLiveChildLine(const GoingLiveRun& run);
// Parses such a line. False when the line is not one (another line, a field
// missing, extra or not a number, fewer or more frames than it says).
bool parseGoingLiveChildLine(const std::string& line, GoingLiveRun* run);

// ---------------------------------------------------------------------------
// The two-width table. Each width's child measures the naive look and the
// plug-in (and the --compare plug-in) frame by frame at every width size.

struct WidthRow {
    Size size;
    double naiveMs = kNaN, pluginMs = kNaN, overNaive = kNaN;
    double beforeMs = kNaN, overBefore = kNaN;  // the --compare plug-in; plug-in / it, frame by frame
};

struct WidthRun {
    int threads = 0;                             // LP_NUM_THREADS of the child
    std::string cpus;                            // the CPUs it ran on, "0-1" or "0-14"
    double loadBefore = kNaN, loadAfter = kNaN;  // 1-minute load average at its start and end
    std::vector<WidthRow> rows;
    // From the width's own pass-report child, at the first and last sizes.
    std::vector<GrowthRowStages> stages;
    // The smallest size's frame over the largest's: 0.25 when the cost grows with the pixels, 1 for a floor.
    double smallOverLarge() const;
};

// The width child's lines: "width-run THREADS CPUS LOAD LOAD" once, then
// "width-row WxH NAIVE PLUGIN RATIO BEFORE RATIO" per size ("nan" where not measured).
std::string widthRunLine(const WidthRun& run);
std::string widthRowLine(const WidthRow& row);
bool parseWidthLine(const std::string& line, WidthRun* run);  // fills the run or appends a row; false for other lines

// ---------------------------------------------------------------------------
// Results.

// Counted, not timed, over the steady frames of runs (after their warm-up).
struct Hygiene {
    uint64_t frames = 0;
    uint64_t allocations = 0;     // operator new, any form, on the calling thread
    uint64_t shaderCompiles = 0;  // glCompileShader, and glProgramBinary (a program made either way)
    uint64_t uniformLookups = 0;  // glGetUniformLocation, glGetUniformBlockIndex, glGetUniformIndices
    uint64_t glObjects = 0;       // glGen* and glCreate* names, glFenceSync
    bool clean() const { return allocations == 0 && shaderCompiles == 0 && uniformLookups == 0 && glObjects == 0; }
    Hygiene& operator+=(const Hygiene& o);
};

// Medians of one plug-in run.
struct PluginFigures {
    double frameMs = kNaN;    // process request + glFinish
    double cpuMs = kNaN;      // inside the process request
    double gpuWaitMs = kNaN;  // glFinish after the request returned
    double overFloor = kNaN;  // pairedRatio of the frames to the floor frames drawn beside them
    double overNaive = kNaN;  // the same against the naive look
};

struct SizeResult {
    Size size;
    double floorMs = kNaN;  // one full-frame textured copy
    double naiveMs = kNaN;  // the naive single-pass water look
    PluginFigures debrisOff, debrisAuto;
};

struct GrowthRow {
    Size size;
    double pixelFactor = kNaN;  // pixels / pixels of the 1x row
    double pluginMs = kNaN;     // debris off
    double floorMs = kNaN;
    double overFloor = kNaN;  // plug-in / floor, frame by frame: falls as the size grows when analysis is flat
    bool hasStages = false;
    StageTimes stages;  // from the pass report, when the plug-in printed one
    bool hasPasses = false;
    StagePasses passes;  // commands and passes per frame, from the same child
};

struct MemoryRow {
    std::string config;                 // "debris off", "Auto", "50% scale"
    uint64_t oneInstance = 0;           // bytes of texture and renderbuffer storage
    std::vector<uint64_t> perInstance;  // the stacked run, by instance in chain order
    uint64_t stackedTotal() const;
};

// What the first instance of the process showed the counters: they must see
// the plug-in's own calls, or every hygiene figure would be a silent zero.
struct Probe {
    uint64_t allocations = 0, shaderCompiles = 0, glObjects = 0;
    uint64_t programBinaries = 0;   // programs loaded from kept binaries: a warm cache compiles nothing
    bool lookupInterposed = false;  // GLEW resolved its entry points through our lookup
    bool ok() const
    {
        return lookupInterposed && allocations > 0 && shaderCompiles + programBinaries > 0 && glObjects > 0;
    }
};

struct Machine {
    std::string renderer, glVersion, cpuModel;
    int cpus = 0;
};

// The naive look is Quorl Water's, and the headline goal is that plug-in's;
// any other plug-in is measured against the same yardsticks without a goal.
constexpr const char* kNaiveLookId = "QRWT";

struct Report {
    Machine machine;
    std::string pluginName = "Quorl Water", pluginId = kNaiveLookId;  // the measured plug-in's record
    bool hasGoal() const { return pluginId == kNaiveLookId; }
    int frames = 0, warmup = 0, inputFrames = 0, inputStep = 0;
    std::vector<SizeResult> sizes;
    // The headline size measured with the other input step (1 or 15); no
    // debris. Step 0 when not measured.
    struct {
        int inputStep = 0;
        SizeResult row;
    } otherInput;
    std::vector<GrowthRow> growth;
    std::string stageNote;  // why there are no stage shares; "" when there are
    Size memorySize;
    std::vector<MemoryRow> memory;
    Hygiene hygieneOff, hygieneAuto;
    Probe probe;
    std::vector<WidthRun> widths;  // empty when not measured
    std::string widthNote;         // why there is no two-width table; "" when there is
    std::string compareName;       // the --compare plug-in's file, "" without
    double totalSeconds = kNaN;
};

// The headline row: 1920x1080 when measured, else the largest size; null when none.
const SizeResult* headlineRow(const Report& report);

// Analysis (stab + fields) at the last growth row over the first; NaN without stages.
double analysisGrowth(const Report& report);

std::string formatTable(const Report& report);
// The two-width table alone (formatTable includes it).
std::string formatWidthTable(const Report& report);
std::string toJson(const Report& report);

// Text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);
// A number as JSON: shortest round-trip-safe form of finite values, null otherwise.
std::string jsonNumber(double value);

}  // namespace qbench
