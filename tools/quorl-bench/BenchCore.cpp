#include "BenchCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numeric>
#include <sstream>

namespace qbench {

const char* const kStageNames[kStageCount] = {
    perf::stageLabel(0), perf::stageLabel(1), perf::stageLabel(2), perf::stageLabel(3),
    perf::stageLabel(4), perf::stageLabel(5), perf::stageLabel(6), perf::stageLabel(7),
};

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0)
        return "";
    return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// Strict decimal integer: digits only (no sign, no blanks), no overflow.
bool parseInt(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text[0] == '-' || text[0] == '+')
        return false;
    *out = value;
    return true;
}

bool parseCount(const std::string& option, const std::string& text, int lo, int hi, int* out, std::string* error)
{
    int value = 0;
    if (!parseInt(text, &value) || value < lo || value > hi) {
        *error =
            option + ": '" + text + "' is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    *out = value;
    return true;
}

std::string milli(double ms, const char* fmt = "%.2f")
{
    return std::isfinite(ms) ? format(fmt, ms) : std::string("-");
}

std::string mebibytes(uint64_t bytes)
{
    return format("%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

std::string Size::text() const
{
    return std::to_string(width) + "x" + std::to_string(height);
}

bool parseSize(const std::string& text, Size* out, std::string* error)
{
    const size_t x = text.find('x');
    Size s;
    if (x == std::string::npos || !parseInt(text.substr(0, x), &s.width) || !parseInt(text.substr(x + 1), &s.height)) {
        *error = "'" + text + "' is not a size WIDTHxHEIGHT (for example 1920x1080)";
        return false;
    }
    if (s.width < 16 || s.height < 16 || s.width > kMaxSide || s.height > kMaxSide) {
        *error = "size " + text + " is out of range: each side from 16 to " + std::to_string(kMaxSide);
        return false;
    }
    *out = s;
    return true;
}

bool parseArguments(const std::vector<std::string>& args, Options* options, std::string* error)
{
    Options& o = *options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto flag = [&](bool* target) -> bool {
            if (hasValue) {
                *error = name + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };

        if (name == "--help" || name == "-h") {
            if (!flag(&o.help))
                return false;
        } else if (name == "--smoke") {
            if (!flag(&o.smoke))
                return false;
            o.sizes = {{160, 90}};
            o.growthBase = {80, 45};
            o.memorySize = {160, 90};
            o.goingLiveSize = {160, 90};
            o.goingLiveFrames = 20;
            o.widthSizes = {{80, 45}, {160, 90}};
            o.frames = 3;
            o.warmup = 3;
        } else if (name == "--sizes" || name == "--width-sizes") {
            if (!takeValue())
                return false;
            std::vector<Size> sizes;
            if (!parseSizeList(value, &sizes, error)) {
                *error = name + ": " + *error;
                return false;
            }
            (name == "--sizes" ? o.sizes : o.widthSizes) = sizes;
        } else if (name == "--growth" || name == "--memory-size") {
            if (!takeValue())
                return false;
            Size s;
            if (!parseSize(value, &s, error)) {
                *error = name + ": " + *error;
                return false;
            }
            if (name == "--growth") {
                const Size largest = growthSizes(s).back();
                if (largest.width > kMaxSide || largest.height > kMaxSide) {
                    *error = "--growth: the 4x size of " + s.text() + " is out of range";
                    return false;
                }
                o.growthBase = s;
            } else {
                o.memorySize = s;
            }
        } else if (name == "--frames") {
            if (!takeValue() || !parseCount(name, value, 1, 1000, &o.frames, error))
                return false;
        } else if (name == "--input-step") {
            if (!takeValue() || !parseCount(name, value, 1, 120, &o.inputStep, error))
                return false;
        } else if (name == "--warmup") {
            if (!takeValue() || !parseCount(name, value, 0, 1000, &o.warmup, error))
                return false;
        } else if (name == "--stacked") {
            if (!takeValue() || !parseCount(name, value, 1, 16, &o.stacked, error))
                return false;
        } else if (name == "--json") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--json needs a file name";
                return false;
            }
            o.jsonPath = value;
        } else if (name == "--plugin") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--plugin needs a path";
                return false;
            }
            o.pluginPath = value;
        } else if (name == "--no-stage-report") {
            bool set = false;
            if (!flag(&set))
                return false;
            o.stageReport = false;
        } else if (name == "--widths") {
            if (!flag(&o.widthsOnly))
                return false;
        } else if (name == "--no-widths") {
            bool set = false;
            if (!flag(&set))
                return false;
            o.widths = false;
        } else if (name == "--compare") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--compare needs a path";
                return false;
            }
            o.comparePath = value;
        } else if (name == "--pin") {
            if (!takeValue() || !parseCount(name, value, 1, 1024, &o.pin, error))
                return false;
        } else if (name == "--width-child") {
            if (!flag(&o.widthChild))
                return false;
        } else if (name == "--check-hygiene") {
            if (!flag(&o.checkHygiene))
                return false;
        } else if (name == "--trace-allocations") {
            if (!flag(&o.traceAllocations))
                return false;
        } else if (name == "--going-live") {
            if (!flag(&o.goingLive))
                return false;
        } else if (name == "--stage-child") {
            if (!flag(&o.stageChild))
                return false;
        } else if (name == "--going-live-child") {
            if (!flag(&o.goingLiveChild))
                return false;
        } else {
            *error = "unknown option '" + args[i] + "' (see --help)";
            return false;
        }
    }
    return true;
}

std::string usage()
{
    return "usage: quorl-bench [options]\n"
           "\n"
           "Measures a plug-in (Quorl Water unless --plugin names another) through plugMain, as a\n"
           "host runs it, side by side with one full-frame copy (the floor) and a naive\n"
           "single-pass water look (Quorl Water's, whose goal it sets), on an\n"
           "animated keyed performer at default parameters. Prints a table; never fails on\n"
           "timing.\n"
           "\n"
           "  --sizes LIST         sizes of the cost table (default 640x360,1280x720,1920x1080,3840x2160)\n"
           "  --width-sizes LIST   sizes of the two-width table (default 960x540,1280x720,1920x1080)\n"
           "  --widths             only the two-width table: llvmpipe with 2 threads pinned to 2 CPUs\n"
           "                       and with a thread for every CPU, each in a process of its own\n"
           "                       (LP_NUM_THREADS), with each width's stage times and passes\n"
           "  --no-widths          the full run without the two-width table\n"
           "  --compare PATH       also measure the plug-in at PATH (a build before a change) beside\n"
           "                       the measured one in the two-width table, frame by frame\n"
           "  --pin N              run on the first N CPUs this process may use (as taskset does)\n"
           "  --growth WxH         1x size of the growth run; 2x and 4x follow (default 960x540)\n"
           "  --memory-size WxH    size of the GPU memory figures (default 1920x1080)\n"
           "  --stacked N          instances of the stacked memory figure (default 4)\n"
           "  --frames N           timed frames per run, after the warm-up (default 7)\n"
           "  --warmup N           untimed frames first in every run (default 3)\n"
           "  --input-step N       demo frames (30 fps) between the 8 cycled input frames: 15 spreads\n"
           "                       them over the performer's 4 s walk (default), 1 plays it as video\n"
           "  --json FILE          also write every figure to FILE as JSON\n"
           "  --plugin PATH        the plug-in to measure (default $FX_PLUGIN_PATH or the built one)\n"
           "  --no-stage-report    skip the per-stage shares (a child process with FX_PASS_TIMES)\n"
           "  --check-hygiene      exit 3 when a steady frame allocates, compiles a shader, looks\n"
           "                       up a uniform name or creates a GL object\n"
           "  --trace-allocations  print a stack trace for every allocation of a steady frame\n"
           "  --going-live         only the going-live figures: instantiation and each of the first\n"
           "                       60 frames at 1920x1080 (160x90 with --smoke) as multiples of a\n"
           "                       steady frame, with cold caches (the program cache and Mesa's),\n"
           "                       warm ones, the program cache alone cold, and compiling at GL\n"
           "                       initialise, each in a process of its own, and the programs\n"
           "                       linked from source in each\n"
           "  --smoke              tiny sizes and few frames, for CI (160x90; growth from 80x45)\n"
           "  --help               this text\n"
           "\n"
           "Exit status: 0 done, 1 the plug-in or GL could not be run, 2 bad arguments,\n"
           "3 --check-hygiene found work in a steady frame.\n";
}

bool parseSizeList(const std::string& text, std::vector<Size>* out, std::string* error)
{
    std::vector<Size> sizes;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        Size s;
        if (!parseSize(item, &s, error))
            return false;
        if (std::find(sizes.begin(), sizes.end(), s) != sizes.end()) {
            *error = s.text() + " is listed twice";
            return false;
        }
        sizes.push_back(s);
    }
    if (sizes.empty() || text.back() == ',') {
        *error = "give one or more sizes separated by commas, for example 640x360,1920x1080";
        return false;
    }
    *out = sizes;
    return true;
}

std::string sizeListText(const std::vector<Size>& sizes)
{
    std::string text;
    for (const Size& s : sizes)
        text += (text.empty() ? "" : ",") + s.text();
    return text;
}

std::vector<Size> growthSizes(Size base)
{
    const double root2 = std::sqrt(2.0);
    return {base,
            {static_cast<int>(std::lround(base.width * root2)), static_cast<int>(std::lround(base.height * root2))},
            {base.width * 2, base.height * 2}};
}

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty())
        return kNaN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ratio(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b) || b <= 0.0)
        return kNaN;
    return a / b;
}

double pairedRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(ratio(a[i], b[i]));
    return median(ratios);
}

// ---------------------------------------------------------------------------
// Pass report

double StageTimes::total() const
{
    double sum = 0.0;
    for (double v : ms)
        sum += v;
    return sum;
}

double StageTimes::analysis() const
{
    return ms[0] + ms[1];
}

double StageTimes::share(int stage) const
{
    const double t = total();
    return t > 0.0 && stage >= 0 && stage < kStageCount ? ms[stage] / t : kNaN;
}

bool parsePassReport(const std::string& lineIn, StageTimes* out)
{
    std::string line = lineIn;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    static const char kPrefix[] = "passes ms:";
    if (line.rfind(kPrefix, 0) != 0)
        return false;
    StageTimes t;
    size_t pos = sizeof kPrefix - 1;
    for (int i = 0; i < kStageCount; ++i) {
        // " name value", single blanks as the plug-in prints them.
        const std::string name = std::string(" ") + kStageNames[i] + " ";
        if (line.compare(pos, name.size(), name) != 0)
            return false;
        pos += name.size();
        const size_t end = line.find(' ', pos);
        const std::string number = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0]))))
            return false;
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value))
            return false;
        t.ms[i] = value;
        pos += number.size();
    }
    if (pos != line.size())
        return false;
    *out = t;
    return true;
}

std::vector<StageTimes> findPassReports(const std::string& text)
{
    std::vector<StageTimes> reports;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        StageTimes t;
        if (parsePassReport(line, &t))
            reports.push_back(t);
    }
    return reports;
}

std::string stageChildLine(Size size, const StageTimes* times)
{
    std::string line = "stage-report " + size.text() + " ";
    if (!times)
        return line + "none";
    line += "passes ms:";
    for (int i = 0; i < kStageCount; ++i)
        line += format(" %s %.3f", kStageNames[i], times->ms[i]);
    return line;
}

bool parseStageChildLine(const std::string& line, Size* size, bool* hasTimes, StageTimes* times)
{
    static const char kPrefix[] = "stage-report ";
    if (line.rfind(kPrefix, 0) != 0)
        return false;
    const size_t sizeStart = sizeof kPrefix - 1;
    const size_t blank = line.find(' ', sizeStart);
    if (blank == std::string::npos)
        return false;
    std::string error;
    Size s;
    if (!parseSize(line.substr(sizeStart, blank - sizeStart), &s, &error))
        return false;
    const std::string rest = line.substr(blank + 1);
    if (rest == "none") {
        *size = s;
        *hasTimes = false;
        return true;
    }
    StageTimes t;
    if (!parsePassReport(rest, &t))
        return false;
    *size = s;
    *hasTimes = true;
    *times = t;
    return true;
}

std::string goingLiveChildLine(const GoingLiveRun& run)
{
    const size_t frames = std::min(run.frameMs.size(), run.floorMs.size());
    std::string line =
        format("going-live-run steady %.6f %.6f inst %.6f %.6f linked %llu %llu %llu cut-in %d frames %zu",
               run.steadyMs, run.steadyOverFloor, run.instantiateMs, run.floorBeforeInstantiateMs,
               static_cast<unsigned long long>(run.linkedAtInstantiation), static_cast<unsigned long long>(run.linked),
               static_cast<unsigned long long>(run.fromCache), run.cutIn, frames);
    for (size_t i = 0; i < frames; ++i)
        line += format(" %.6f %.6f", run.frameMs[i], run.floorMs[i]);
    return line;
}

bool parseGoingLiveChildLine(const std::string& line, GoingLiveRun* run)
{
    std::istringstream in(line);
    auto word = [&](const char* expected) {
        std::string w;
        return static_cast<bool>(in >> w) && w == expected;
    };
    GoingLiveRun r;
    unsigned long long counts[3] = {};
    size_t frames = 0;
    if (!word("going-live-run") || !word("steady") || !(in >> r.steadyMs >> r.steadyOverFloor) || !word("inst") ||
        !(in >> r.instantiateMs >> r.floorBeforeInstantiateMs) || !word("linked") ||
        !(in >> counts[0] >> counts[1] >> counts[2]) || !word("cut-in") || !(in >> r.cutIn) || r.cutIn < 0 ||
        !word("frames") || !(in >> frames) || frames > 100000 || static_cast<size_t>(r.cutIn) > frames)
        return false;
    r.frameMs.resize(frames);
    r.floorMs.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        if (!(in >> r.frameMs[i] >> r.floorMs[i]))
            return false;
    }
    std::string extra;
    if (in >> extra)
        return false;
    r.linkedAtInstantiation = counts[0];
    r.linked = counts[1];
    r.fromCache = counts[2];
    *run = r;
    return true;
}

double GoingLiveRun::worstAfterCutIn(int* at) const
{
    double worst = kNaN;
    *at = 0;
    if (cutIn <= 0)
        return worst;
    for (size_t i = static_cast<size_t>(cutIn); i < frameMs.size() && i < floorMs.size(); ++i) {
        const double m = multiple(frameMs[i], floorMs[i]);
        if (*at == 0 || m > worst) {
            worst = m;
            *at = static_cast<int>(i) + 1;
        }
    }
    return worst;
}

// ---------------------------------------------------------------------------
// Passes by stage

double StagePasses::totalCommands() const
{
    return std::accumulate(std::begin(commands), std::end(commands), 0.0);
}

double StagePasses::totalPasses() const
{
    return std::accumulate(std::begin(passes), std::end(passes), 0.0);
}

std::string stagePassesLine(Size size, const StagePasses& passes)
{
    std::string line = "stage-passes " + size.text();
    for (int i = 0; i < kStageCount; ++i)
        line += format(" %s %.3f %.3f", kStageNames[i], passes.commands[i], passes.passes[i]);
    return line;
}

bool parseStagePassesLine(const std::string& line, Size* size, StagePasses* passes)
{
    std::istringstream in(line);
    std::string word, sizeText, error;
    Size s;
    if (!(in >> word) || word != "stage-passes" || !(in >> sizeText) || !parseSize(sizeText, &s, &error))
        return false;
    StagePasses p;
    for (int i = 0; i < kStageCount; ++i) {
        if (!(in >> word) || word != kStageNames[i] || !(in >> p.commands[i] >> p.passes[i]) ||
            !std::isfinite(p.commands[i]) || !std::isfinite(p.passes[i]) || p.commands[i] < 0 || p.passes[i] < 0)
            return false;
    }
    if (in >> word)
        return false;
    *size = s;
    *passes = p;
    return true;
}

std::string passClockLine(Size size, const std::vector<PassLap>& laps)
{
    std::string line = "pass-clock " + size.text() + " " + std::to_string(laps.size());
    for (const PassLap& lap : laps)
        line += format(" %s %.4f", lap.stage >= 0 && lap.stage < kStageCount ? kStageNames[lap.stage] : "-", lap.ms);
    return line;
}

bool parsePassClockLine(const std::string& line, Size* size, std::vector<PassLap>* laps)
{
    std::istringstream in(line);
    std::string word, sizeText, error;
    Size s;
    size_t count = 0;
    if (!(in >> word) || word != "pass-clock" || !(in >> sizeText) || !parseSize(sizeText, &s, &error) ||
        !(in >> count) || count > 1000)
        return false;
    std::vector<PassLap> found(count);
    for (PassLap& lap : found) {
        if (!(in >> word) || !(in >> lap.ms) || !std::isfinite(lap.ms) || lap.ms < 0)
            return false;
        lap.stage = kStageCount;
        for (int i = 0; i < kStageCount; ++i)
            if (word == kStageNames[i])
                lap.stage = i;
        if (lap.stage == kStageCount && word != "-")
            return false;
    }
    if (in >> word)
        return false;
    *size = s;
    *laps = found;
    return true;
}

// ---------------------------------------------------------------------------
// The two-width table

double WidthRun::smallOverLarge() const
{
    if (rows.size() < 2)
        return kNaN;
    return ratio(rows.front().pluginMs, rows.back().pluginMs);
}

namespace {

// "nan" for what was not measured, so the line keeps its fields.
std::string field(double value)
{
    return std::isfinite(value) ? format("%.6f", value) : std::string("nan");
}

bool readField(std::istream& in, double* value)
{
    std::string text;
    if (!(in >> text))
        return false;
    if (text == "nan") {
        *value = kNaN;
        return true;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(*value);
}

}  // namespace

std::string widthRunLine(const WidthRun& run)
{
    return format("width-run %d %s %s %s", run.threads, run.cpus.empty() ? "-" : run.cpus.c_str(),
                  field(run.loadBefore).c_str(), field(run.loadAfter).c_str());
}

std::string widthRowLine(const WidthRow& row)
{
    return "width-row " + row.size.text() + " " + field(row.naiveMs) + " " + field(row.pluginMs) + " " +
           field(row.overNaive) + " " + field(row.beforeMs) + " " + field(row.overBefore);
}

bool parseWidthLine(const std::string& line, WidthRun* run)
{
    std::istringstream in(line);
    std::string word, extra;
    if (!(in >> word))
        return false;
    if (word == "width-run") {
        WidthRun r = *run;
        if (!(in >> r.threads) || r.threads < 1 || !(in >> r.cpus) || !readField(in, &r.loadBefore) ||
            !readField(in, &r.loadAfter) || (in >> extra))
            return false;
        *run = r;
        return true;
    }
    if (word != "width-row")
        return false;
    WidthRow row;
    std::string sizeText, error;
    if (!(in >> sizeText) || !parseSize(sizeText, &row.size, &error) || !readField(in, &row.naiveMs) ||
        !readField(in, &row.pluginMs) || !readField(in, &row.overNaive) || !readField(in, &row.beforeMs) ||
        !readField(in, &row.overBefore) || (in >> extra))
        return false;
    run->rows.push_back(row);
    return true;
}

// ---------------------------------------------------------------------------
// Results

Hygiene& Hygiene::operator+=(const Hygiene& o)
{
    frames += o.frames;
    allocations += o.allocations;
    shaderCompiles += o.shaderCompiles;
    uniformLookups += o.uniformLookups;
    glObjects += o.glObjects;
    return *this;
}

uint64_t MemoryRow::stackedTotal() const
{
    uint64_t sum = 0;
    for (uint64_t b : perInstance)
        sum += b;
    return sum;
}

const SizeResult* headlineRow(const Report& report)
{
    const SizeResult* best = nullptr;
    for (const SizeResult& r : report.sizes) {
        if (r.size == Size{1920, 1080})
            return &r;
        if (!best || r.size.pixels() > best->size.pixels())
            best = &r;
    }
    return best;
}

double analysisGrowth(const Report& report)
{
    if (report.growth.size() < 2 || !report.growth.front().hasStages || !report.growth.back().hasStages)
        return kNaN;
    return ratio(report.growth.back().stages.analysis(), report.growth.front().stages.analysis());
}

namespace {

std::string stageHeader(const char* title, int labelWidth)
{
    std::string out = title;
    out += "\n" + std::string(static_cast<size_t>(labelWidth), ' ');
    for (const char* name : kStageNames)
        out += format(" %6s", name);
    return out;
}

std::string passesHeader()
{
    return stageHeader("passes per frame by stage (a pass: the drawing commands into one framebuffer, after one into "
                       "another), /commands where more",
                       16) +
           "    passes  commands\n";
}

std::string passesRow(const std::string& label, const StagePasses& p)
{
    auto count = [](double v) { return format(v == std::floor(v) ? "%.0f" : "%.1f", v); };
    std::string out = format("%-16s", label.c_str());
    for (int i = 0; i < kStageCount; ++i) {
        const std::string passes = count(p.passes[i]), commands = count(p.commands[i]);
        out += format(" %6s", (passes == commands ? passes : passes + "/" + commands).c_str());
    }
    return out + format(" %9.1f %9.1f\n", p.totalPasses(), p.totalCommands());
}

std::string loadText(double before, double after)
{
    if (!std::isfinite(before) || !std::isfinite(after))
        return "load unknown";
    return format("load %.1f-%.1f", before, after);
}

}  // namespace

std::string trimLineEnds(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool newline = end != std::string::npos;
        if (!newline)
            end = text.size();
        size_t last = end;
        while (last > start && text[last - 1] == ' ')
            --last;
        out.append(text, start, last - start);
        if (newline)
            out += '\n';
        start = end + 1;
    }
    return out;
}

std::string widthTable(const Report& r);

// Each pass alone at every width and size measured, one row per pass.
std::string lapTable(const Report& r)
{
    size_t passes = 0;
    for (const WidthRun& w : r.widths)
        for (const GrowthRowStages& g : w.stages)
            passes = std::max(passes, g.laps.size());
    if (passes == 0)
        return "";
    std::string out = "each pass alone, ms (a child per width; the pipeline drained by glFinish before and after "
                      "every pass)\n  pass  stage ";
    for (const WidthRun& w : r.widths)
        for (const GrowthRowStages& g : w.stages)
            out += format(" %16s", format("%dt %s", w.threads, g.size.text().c_str()).c_str());
    out += "\n";
    for (size_t k = 0; k < passes; ++k) {
        const char* stage = "";
        for (const WidthRun& w : r.widths)
            for (const GrowthRowStages& g : w.stages)
                if (k < g.laps.size() && !*stage)
                    stage = g.laps[k].stage < kStageCount ? kStageNames[g.laps[k].stage] : "-";
        out += format("  %4zu  %-6s", k + 1, stage);
        for (const WidthRun& w : r.widths)
            for (const GrowthRowStages& g : w.stages)
                out += format(" %16s", k < g.laps.size() ? milli(g.laps[k].ms).c_str() : "-");
        out += "\n";
    }
    out += "  total       ";
    for (const WidthRun& w : r.widths)
        for (const GrowthRowStages& g : w.stages) {
            double sum = 0.0;
            for (const PassLap& lap : g.laps)
                sum += lap.ms;
            out += format(" %16s", g.laps.empty() ? "-" : milli(sum).c_str());
        }
    return out + "\n";
}

std::string formatWidthTable(const Report& r)
{
    return trimLineEnds(widthTable(r));
}

std::string widthTable(const Report& r)
{
    if (!r.widthNote.empty())
        return "\ntwo-width table: " + r.widthNote + "\n";
    if (r.widths.empty())
        return "";
    std::string out =
        "\nframe cost at two widths of llvmpipe (LP_NUM_THREADS), debris off; each width a process of its own, "
        "one after the other\n";
    constexpr int kColumn = 44;
    auto cell = [](const std::string& text) { return format("%-*s", kColumn, text.c_str()); };
    out += std::string(16, ' ');
    for (const WidthRun& w : r.widths)
        out += cell(format("  %d threads on CPUs %s, %s", w.threads, w.cpus.c_str(),
                           loadText(w.loadBefore, w.loadAfter).c_str()));
    out += "\n" + std::string(16, ' ');
    for (size_t k = 0; k < r.widths.size(); ++k)
        out += cell("  plug-in ms  naive ms  plug-in/naive");
    out += "\n";
    const size_t rows = r.widths.front().rows.size();
    for (size_t i = 0; i < rows; ++i) {
        out += format("%-16s", r.widths.front().rows[i].size.text().c_str());
        for (const WidthRun& w : r.widths) {
            const WidthRow* row = i < w.rows.size() ? &w.rows[i] : nullptr;
            out += cell(row ? format("  %10s %9s %14s", milli(row->pluginMs).c_str(), milli(row->naiveMs).c_str(),
                                     milli(row->overNaive).c_str())
                            : std::string("  -"));
        }
        out += "\n";
    }
    if (rows >= 2) {
        out += format("%s / %s plug-in frame:", r.widths.front().rows.front().size.text().c_str(),
                      r.widths.front().rows.back().size.text().c_str());
        for (const WidthRun& w : r.widths)
            out += format(" %s at %d threads;", milli(w.smallOverLarge()).c_str(), w.threads);
        out.back() = '\n';
        out += format("  (%.2f when the cost grows with the pixels, 1.00 for a fixed floor)\n",
                      r.widths.front().rows.front().size.pixels() / r.widths.front().rows.back().size.pixels());
    }
    if (!r.compareName.empty()) {
        out += "against " + r.compareName + ", drawn beside the plug-in frame by frame in the same process\n";
        out += std::string(16, ' ');
        for (size_t k = 0; k < r.widths.size(); ++k)
            out += cell(format("  %d threads: other ms  plug-in/other", r.widths[k].threads));
        out += "\n";
        for (size_t i = 0; i < rows; ++i) {
            out += format("%-16s", r.widths.front().rows[i].size.text().c_str());
            for (const WidthRun& w : r.widths) {
                const WidthRow* row = i < w.rows.size() ? &w.rows[i] : nullptr;
                out += cell(row ? format("  %20s %14s", milli(row->beforeMs).c_str(), milli(row->overBefore).c_str())
                                : std::string("  -"));
            }
            out += "\n";
        }
    }
    bool anyStages = false;
    for (const WidthRun& w : r.widths)
        for (const GrowthRowStages& g : w.stages)
            anyStages = anyStages || g.hasTimes;
    if (anyStages) {
        out +=
            stageHeader("stage ms per frame at each width, from the plug-in's pass report (30 frames per size)", 22) +
            "    total  analysis\n";
        for (const WidthRun& w : r.widths) {
            for (const GrowthRowStages& g : w.stages) {
                if (!g.hasTimes)
                    continue;
                out += format("%-22s", format("%2d threads %s", w.threads, g.size.text().c_str()).c_str());
                for (int i = 0; i < kStageCount; ++i)
                    out += format(" %6s", milli(g.times.ms[i]).c_str());
                out += format(" %8s %9s\n", milli(g.times.total()).c_str(), milli(g.times.analysis()).c_str());
            }
        }
        // The passes are the plug-in's, the same at either width.
        const WidthRun& w = r.widths.front();
        bool anyPasses = false;
        for (const GrowthRowStages& g : w.stages)
            anyPasses = anyPasses || g.hasPasses;
        if (anyPasses) {
            out += passesHeader();
            for (const GrowthRowStages& g : w.stages)
                if (g.hasPasses)
                    out += passesRow(g.size.text(), g.passes);
        }
        out += lapTable(r);
    } else {
        out += "stage times: none (--no-stage-report, or the plug-in printed no pass report)\n";
    }
    return out;
}

std::string formatTable(const Report& r)
{
    std::string out;
    out += "quorl-bench: " + r.pluginName + " (" + r.pluginId + ") frame cost through plugMain\n";
    out += "machine: " + r.machine.renderer + "; " + r.machine.glVersion + "; " + std::to_string(r.machine.cpus) +
           " CPUs" + (r.machine.cpuModel.empty() ? "" : " (" + r.machine.cpuModel + ")") + "\n";
    out += format("input: animated keyed performer, %d frames %d apart (at 30 fps) cycled; default parameters; per "
                  "run %d warm-up + %d timed frames; medians, glFinish after every frame\n\n",
                  r.inputFrames, r.inputStep, r.warmup, r.frames);

    out += "frame cost, ms        floor    naive  plug-in  (cpu  gpu wait)     Auto   plug-in/floor  plug-in/naive\n";
    for (const SizeResult& s : r.sizes) {
        out += format("%-16s %10s %8s %8s  (%5s %8s) %8s %15s %14s\n", s.size.text().c_str(), milli(s.floorMs).c_str(),
                      milli(s.naiveMs).c_str(), milli(s.debrisOff.frameMs).c_str(), milli(s.debrisOff.cpuMs).c_str(),
                      milli(s.debrisOff.gpuWaitMs).c_str(), milli(s.debrisAuto.frameMs).c_str(),
                      milli(s.debrisOff.overFloor, "%.1f").c_str(), milli(s.debrisOff.overNaive).c_str());
    }
    out += "  floor: one full-frame textured copy; naive: the water look in one pass over every pixel, no analysis;\n"
           "  plug-in: debris off (default), cpu = inside the process request, gpu wait = glFinish after it;\n"
           "  Auto: Material \"Auto\"; ratios: medians of frame-by-frame ratios (each frame beside its yardsticks)\n";
    if (const SizeResult* h = headlineRow(r)) {
        const double q = h->debrisOff.overNaive;
        if (r.hasGoal())
            out += format("headline: plug-in / naive at %s = %s (goal <= %.2f: %s)\n", h->size.text().c_str(),
                          milli(q).c_str(), kHeadlineGoal,
                          !std::isfinite(q) ? "unknown" : (q <= kHeadlineGoal ? "met" : "not met"));
        else
            out += format("headline: %s / naive water look at %s = %s (the goal is Quorl Water's: none here)\n",
                          r.pluginName.c_str(), h->size.text().c_str(), milli(q).c_str());
    }
    if (r.otherInput.inputStep > 0) {
        const SizeResult& o = r.otherInput.row;
        out += format("same size, input frames %d apart (%s): floor %s, naive %s, plug-in %s ms; plug-in / naive %s\n",
                      r.otherInput.inputStep,
                      r.otherInput.inputStep == 1 ? "the performer played as video" : "a pose jump every frame",
                      milli(o.floorMs).c_str(), milli(o.naiveMs).c_str(), milli(o.debrisOff.frameMs).c_str(),
                      milli(o.debrisOff.overNaive).c_str());
    }

    if (!r.growth.empty()) {
        out += "\ngrowth, debris off   pixels  plug-in ms  x 1x   floor ms  x 1x   plug-in/floor\n";
        const GrowthRow& base = r.growth.front();
        for (const GrowthRow& g : r.growth) {
            out += format("%-18s %8.2f %11s %5s %10s %5s %15s\n", g.size.text().c_str(), g.pixelFactor,
                          milli(g.pluginMs).c_str(), milli(ratio(g.pluginMs, base.pluginMs)).c_str(),
                          milli(g.floorMs).c_str(), milli(ratio(g.floorMs, base.floorMs)).c_str(),
                          milli(g.overFloor, "%.1f").c_str());
        }
        if (r.stageNote.empty()) {
            out += "stage shares of the GPU time, %, from the plug-in's pass report (30 frames per size)\n";
            out += "                ";
            for (const char* name : kStageNames)
                out += format(" %6s", name);
            out += "   total ms  analysis ms\n";
            for (const GrowthRow& g : r.growth) {
                out += format("%-16s", g.size.text().c_str());
                for (int i = 0; i < kStageCount; ++i)
                    out += format(" %6s", g.hasStages ? milli(g.stages.share(i) * 100.0, "%.1f").c_str() : "-");
                out += format(" %10s %12s\n", g.hasStages ? milli(g.stages.total(), "%.3f").c_str() : "-",
                              g.hasStages ? milli(g.stages.analysis(), "%.3f").c_str() : "-");
            }
            out += format("analysis (stab + fields) at 4x / 1x the pixels: %s (flat is 1.00)\n",
                          milli(analysisGrowth(r)).c_str());
            bool anyPasses = false;
            for (const GrowthRow& g : r.growth)
                anyPasses = anyPasses || g.hasPasses;
            if (anyPasses) {
                out += passesHeader();
                for (const GrowthRow& g : r.growth)
                    if (g.hasPasses)
                        out += passesRow(g.size.text(), g.passes);
            }
        } else {
            out += "stage shares: " + r.stageNote + "\n";
        }
    }

    out += formatWidthTable(r);

    out += "\nsteady-frame hygiene, totals over the timed frames (all must be 0)\n";
    out += "              frames  allocations  shader compiles  uniform lookups  GL objects\n";
    const std::pair<const char*, const Hygiene*> hygiene[] = {{"debris off", &r.hygieneOff}, {"Auto", &r.hygieneAuto}};
    for (const auto& [label, h] : hygiene) {
        out +=
            format("%-12s %7llu %12llu %16llu %16llu %11llu\n", label, static_cast<unsigned long long>(h->frames),
                   static_cast<unsigned long long>(h->allocations), static_cast<unsigned long long>(h->shaderCompiles),
                   static_cast<unsigned long long>(h->uniformLookups), static_cast<unsigned long long>(h->glObjects));
    }
    out += format(
        "counters checked on the first instance (instantiate + first frame): %llu allocations, %llu shader "
        "compiles, %llu programs loaded from kept binaries, %llu GL objects\n",
        static_cast<unsigned long long>(r.probe.allocations), static_cast<unsigned long long>(r.probe.shaderCompiles),
        static_cast<unsigned long long>(r.probe.programBinaries), static_cast<unsigned long long>(r.probe.glObjects));

    if (!r.memory.empty()) {
        const int stacked = static_cast<int>(r.memory.front().perInstance.size());
        out += format("\nGPU memory held at %s (texture and renderbuffer storage the plug-in created)\n",
                      r.memorySize.text().c_str());
        out += format("              1 instance   %d stacked   / 1 instance   per instance in the stack\n", stacked);
        for (const MemoryRow& m : r.memory) {
            std::string per;
            for (size_t k = 0; k < m.perInstance.size(); ++k)
                per += (k ? ", " : "") + format("%.1f", static_cast<double>(m.perInstance[k]) / (1024.0 * 1024.0));
            out +=
                format("%-12s %11s %11s %14s   %s MiB\n", m.config.c_str(), mebibytes(m.oneInstance).c_str(),
                       mebibytes(m.stackedTotal()).c_str(),
                       milli(ratio(static_cast<double>(m.stackedTotal()), static_cast<double>(m.oneInstance))).c_str(),
                       per.c_str());
        }
    }
    if (std::isfinite(r.totalSeconds))
        out += format("\ntotal run time %.1f s\n", r.totalSeconds);
    return out;
}

// ---------------------------------------------------------------------------
// JSON

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += format("\\u%04x", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return "null";
    return std::string(buffer, ptr);
}

namespace {

// Milliseconds rounded to 0.1 microsecond: more digits would be noise.
std::string ms(double value)
{
    return jsonNumber(std::isfinite(value) ? std::round(value * 1e4) / 1e4 : value);
}

std::string u64(uint64_t value)
{
    return std::to_string(value);
}

std::string sizeJson(Size s)
{
    return "{\"width\": " + std::to_string(s.width) + ", \"height\": " + std::to_string(s.height) + "}";
}

std::string pluginJson(const PluginFigures& p)
{
    return "{\"frame_ms\": " + ms(p.frameMs) + ", \"cpu_ms\": " + ms(p.cpuMs) +
           ", \"gpu_wait_ms\": " + ms(p.gpuWaitMs) + ", \"over_floor\": " + jsonNumber(p.overFloor) +
           ", \"over_naive\": " + jsonNumber(p.overNaive) + "}";
}

std::string hygieneJson(const Hygiene& h)
{
    const double frames = static_cast<double>(h.frames);
    auto per = [&](uint64_t v) { return jsonNumber(frames > 0 ? static_cast<double>(v) / frames : kNaN); };
    return "{\"frames\": " + u64(h.frames) + ", \"allocations\": " + u64(h.allocations) +
           ", \"shader_compiles\": " + u64(h.shaderCompiles) + ", \"uniform_lookups\": " + u64(h.uniformLookups) +
           ", \"gl_objects\": " + u64(h.glObjects) + ", \"per_frame\": {\"allocations\": " + per(h.allocations) +
           ", \"shader_compiles\": " + per(h.shaderCompiles) + ", \"uniform_lookups\": " + per(h.uniformLookups) +
           ", \"gl_objects\": " + per(h.glObjects) + "}, \"clean\": " + (h.clean() ? "true" : "false") + "}";
}

std::string stagesJson(const StageTimes& t);

std::string passesJson(const StagePasses& p)
{
    std::string commands = "{", passes = "{";
    for (int i = 0; i < kStageCount; ++i) {
        const std::string key = (i ? ", " : "") + jsonString(kStageNames[i]) + ": ";
        commands += key + jsonNumber(p.commands[i]);
        passes += key + jsonNumber(p.passes[i]);
    }
    return "{\"passes\": " + passes + "}, \"commands\": " + commands +
           "}, \"total_passes\": " + jsonNumber(p.totalPasses()) +
           ", \"total_commands\": " + jsonNumber(p.totalCommands()) + "}";
}

std::string widthsJson(const Report& r)
{
    std::string j =
        "  \"widths\": {\"note\": " + (r.widthNote.empty() ? std::string("null") : jsonString(r.widthNote)) +
        ", \"other_plugin\": " + (r.compareName.empty() ? std::string("null") : jsonString(r.compareName)) +
        ", \"runs\": [";
    for (size_t k = 0; k < r.widths.size(); ++k) {
        const WidthRun& w = r.widths[k];
        j += std::string(k ? "," : "") + "\n    {\"threads\": " + std::to_string(w.threads) +
             ", \"cpus\": " + jsonString(w.cpus) + ", \"load_before\": " + jsonNumber(w.loadBefore) +
             ", \"load_after\": " + jsonNumber(w.loadAfter) +
             ", \"small_over_large\": " + jsonNumber(w.smallOverLarge()) + ", \"rows\": [";
        for (size_t i = 0; i < w.rows.size(); ++i) {
            const WidthRow& row = w.rows[i];
            j += std::string(i ? ", " : "") + "{\"size\": " + sizeJson(row.size) +
                 ", \"naive_ms\": " + ms(row.naiveMs) + ", \"plugin_ms\": " + ms(row.pluginMs) +
                 ", \"plugin_over_naive\": " + jsonNumber(row.overNaive) + ", \"other_ms\": " + ms(row.beforeMs) +
                 ", \"plugin_over_other\": " + jsonNumber(row.overBefore) + "}";
        }
        j += "], \"stages\": [";
        for (size_t i = 0; i < w.stages.size(); ++i) {
            const GrowthRowStages& g = w.stages[i];
            j += std::string(i ? ", " : "") + "{\"size\": " + sizeJson(g.size) +
                 ", \"times\": " + (g.hasTimes ? stagesJson(g.times) : "null") +
                 ", \"passes\": " + (g.hasPasses ? passesJson(g.passes) : "null") + ", \"laps\": [";
            for (size_t k = 0; k < g.laps.size(); ++k)
                j += std::string(k ? ", " : "") + "{\"stage\": " +
                     (g.laps[k].stage < kStageCount ? jsonString(kStageNames[g.laps[k].stage]) : "null") +
                     ", \"ms\": " + ms(g.laps[k].ms) + "}";
            j += "]}";
        }
        j += "]}";
    }
    return j + std::string(r.widths.empty() ? "" : "\n  ") + "]},\n";
}

std::string stagesJson(const StageTimes& t)
{
    std::string ms_ = "{", share = "{";
    for (int i = 0; i < kStageCount; ++i) {
        const std::string key = (i ? ", " : "") + jsonString(kStageNames[i]) + ": ";
        ms_ += key + ms(t.ms[i]);
        share += key + jsonNumber(t.share(i));
    }
    return "{\"ms\": " + ms_ + "}, \"share\": " + share + "}, \"analysis_ms\": " + ms(t.analysis()) + "}";
}

}  // namespace

std::string toJson(const Report& r)
{
    std::string j = "{\n";
    j += "  \"tool\": \"quorl-bench\",\n  \"format\": 1,\n";
    j += "  \"machine\": {\"renderer\": " + jsonString(r.machine.renderer) +
         ", \"gl_version\": " + jsonString(r.machine.glVersion) + ", \"cpu_model\": " + jsonString(r.machine.cpuModel) +
         ", \"cpus\": " + std::to_string(r.machine.cpus) + "},\n";
    j += "  \"method\": {\"warmup_frames\": " + std::to_string(r.warmup) +
         ", \"timed_frames\": " + std::to_string(r.frames) + ", \"input_frames\": " + std::to_string(r.inputFrames) +
         ", \"input_step\": " + std::to_string(r.inputStep) +
         ", \"statistic\": \"median\", \"ratios\": \"median of frame-by-frame ratios\", \"sync\": \"glFinish\"},\n";

    const SizeResult* h = headlineRow(r);
    const double q = h ? h->debrisOff.overNaive : kNaN;
    j += "  \"plugin\": {\"name\": " + jsonString(r.pluginName) + ", \"id\": " + jsonString(r.pluginId) + "},\n";
    j += "  \"headline\": {\"size\": " + (h ? sizeJson(h->size) : std::string("null")) +
         ", \"plugin_over_naive\": " + jsonNumber(q) +
         ", \"goal\": " + (r.hasGoal() ? jsonNumber(kHeadlineGoal) : std::string("null")) +
         ", \"met\": " + (r.hasGoal() && std::isfinite(q) ? (q <= kHeadlineGoal ? "true" : "false") : "null") + "},\n";
    if (r.otherInput.inputStep > 0) {
        const SizeResult& o = r.otherInput.row;
        j += "  \"other_input\": {\"input_step\": " + std::to_string(r.otherInput.inputStep) +
             ", \"size\": " + sizeJson(o.size) + ", \"floor_ms\": " + ms(o.floorMs) +
             ", \"naive_ms\": " + ms(o.naiveMs) + ", \"plugin_ms\": " + ms(o.debrisOff.frameMs) +
             ", \"plugin_over_naive\": " + jsonNumber(o.debrisOff.overNaive) + "},\n";
    }

    j += "  \"sizes\": [";
    for (size_t k = 0; k < r.sizes.size(); ++k) {
        const SizeResult& s = r.sizes[k];
        j += std::string(k ? "," : "") + "\n    {\"size\": " + sizeJson(s.size) + ", \"floor_ms\": " + ms(s.floorMs) +
             ", \"naive_ms\": " + ms(s.naiveMs) + ",\n     \"plugin\": {\"debris_off\": " + pluginJson(s.debrisOff) +
             ",\n                \"debris_auto\": " + pluginJson(s.debrisAuto) + "}}";
    }
    j += "\n  ],\n";

    j += "  \"growth\": {\"rows\": [";
    for (size_t k = 0; k < r.growth.size(); ++k) {
        const GrowthRow& g = r.growth[k];
        j += std::string(k ? "," : "") + "\n    {\"size\": " + sizeJson(g.size) +
             ", \"pixel_factor\": " + jsonNumber(std::round(g.pixelFactor * 1e4) / 1e4) +
             ", \"plugin_ms\": " + ms(g.pluginMs) + ", \"floor_ms\": " + ms(g.floorMs) +
             ", \"over_floor\": " + jsonNumber(g.overFloor) +
             ", \"stages\": " + (g.hasStages ? stagesJson(g.stages) : "null") +
             ", \"passes\": " + (g.hasPasses ? passesJson(g.passes) : "null") + "}";
    }
    j += std::string(r.growth.empty() ? "" : "\n  ") + "], \"analysis_growth\": " + jsonNumber(analysisGrowth(r)) +
         ", \"stage_report\": " + (r.stageNote.empty() ? "\"available\"" : jsonString(r.stageNote)) + "},\n";

    j += "  \"hygiene\": {\"debris_off\": " + hygieneJson(r.hygieneOff) +
         ",\n              \"debris_auto\": " + hygieneJson(r.hygieneAuto) +
         ",\n              \"probe\": {\"allocations\": " + u64(r.probe.allocations) +
         ", \"shader_compiles\": " + u64(r.probe.shaderCompiles) +
         ", \"program_binaries\": " + u64(r.probe.programBinaries) + ", \"gl_objects\": " + u64(r.probe.glObjects) +
         ", \"lookup_interposed\": " + (r.probe.lookupInterposed ? "true" : "false") + "}},\n";

    j += widthsJson(r);
    j += "  \"memory\": {\"size\": " + sizeJson(r.memorySize) + ", \"rows\": [";
    for (size_t k = 0; k < r.memory.size(); ++k) {
        const MemoryRow& m = r.memory[k];
        std::string per;
        for (size_t i = 0; i < m.perInstance.size(); ++i)
            per += (i ? ", " : "") + u64(m.perInstance[i]);
        j += std::string(k ? "," : "") + "\n    {\"config\": " + jsonString(m.config) +
             ", \"one_instance_bytes\": " + u64(m.oneInstance) +
             ", \"stacked_instances\": " + std::to_string(m.perInstance.size()) +
             ", \"stacked_bytes\": " + u64(m.stackedTotal()) + ", \"stacked_per_instance_bytes\": [" + per + "]}";
    }
    j += std::string(r.memory.empty() ? "" : "\n  ") + "]},\n";
    j += "  \"total_seconds\": " +
         jsonNumber(std::isfinite(r.totalSeconds) ? std::round(r.totalSeconds * 10) / 10 : kNaN) + "\n}\n";
    return j;
}

}  // namespace qbench
