// quorl-bench: the plug-in's frame cost as a host sees it, side by side with
// the floor (one full-frame copy) and the naive single-pass water look, plus
// growth with output size, steady-frame hygiene and GPU memory. See
// usage() in BenchCore.cpp and the README's "Measuring the frame" section.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchCore.h"
#include "Interpose.h"
#include "Measure.h"

extern char** environ;

namespace {

using namespace qbench;

const Settings kDebrisOff = {{"Material", "None"}};
const Settings kDebrisAuto = {{"Material", "Auto"}};
const Settings kHalfScale = {{"Material", "None"}, {"Render_Scale", "50%"}};

struct Series {
    std::vector<double> frameMs, cpuMs, gpuWaitMs;
    void add(const Bench::FrameCost& c)
    {
        frameMs.push_back(c.totalMs);
        cpuMs.push_back(c.cpuMs);
        gpuWaitMs.push_back(c.totalMs - c.cpuMs);
    }
    // Medians, and the frame-by-frame ratios to the yardsticks drawn beside each frame.
    PluginFigures figures(const std::vector<double>& floorMs, const std::vector<double>& naiveMs) const
    {
        return {median(frameMs), median(cpuMs), median(gpuWaitMs), pairedRatio(frameMs, floorMs),
                pairedRatio(frameMs, naiveMs)};
    }
};

void progress(const std::string& text)
{
    std::fprintf(stderr, "quorl-bench: %s\n", text.c_str());
}

int fail(const std::string& error)
{
    std::fprintf(stderr, "quorl-bench: %s\n", error.c_str());
    return 1;
}

// Runs this executable again with `args` (after the program name) and the
// environment with `changes` applied (a null value removes the variable);
// *output gets its standard output.
enum class ChildEnd { NotStarted, Failed, Succeeded };
ChildEnd runSelf(const std::vector<std::string>& args, const std::vector<std::pair<std::string, const char*>>& changes,
                 std::string* output)
{
    std::vector<std::string> argStore = {"/proc/self/exe"};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool changed = false;
        for (const auto& [name, value] : changes)
            changed = changed || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
        if (!changed)
            env.emplace_back(*e);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env.push_back(name + "=" + value);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return ChildEnd::NotStarted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    std::fflush(nullptr);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (spawned != 0)
        return ChildEnd::NotStarted;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Succeeded : ChildEnd::Failed;
}

// The lines of a child's output; those `keep` refuses are printed on
// standard error (whatever else the plug-in printed).
template <typename Keep>
void forEachLine(const std::string& output, Keep keep)
{
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!keep(line) && !line.empty())
            std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Runs this executable again as the pass-report child, with FX_PASS_TIMES set
// before the plug-in is loaded (the plug-in reads it once, at load), and
// fills the growth rows' stages from its answer. Returns "" when every row
// got its stages, else the reason there are none.
// The environment of a child at a given llvmpipe width (0: as this process has it).
std::vector<std::pair<std::string, const char*>> widthEnvironment(const std::string& threads)
{
    if (threads.empty())
        return {};
    return {{"LP_NUM_THREADS", threads.c_str()}};
}

// The pass-report child at `sizes`, pinned to `pin` CPUs (0: as this process
// runs) with llvmpipe at `threads` ("" : as this process has it); *stages
// gets one entry per size it answered.
ChildEnd runStageChildAt(const Options& o, const std::vector<Size>& sizes, int pin, const std::string& threads,
                         std::vector<GrowthRowStages>* stages)
{
    std::vector<std::string> args = {"--stage-child",          "--sizes",      sizeListText(sizes),        "--warmup",
                                     std::to_string(o.warmup), "--input-step", std::to_string(o.inputStep)};
    if (pin > 0) {
        args.push_back("--pin");
        args.push_back(std::to_string(pin));
    }
    if (!o.pluginPath.empty()) {
        args.push_back("--plugin");
        args.push_back(o.pluginPath);
    }
    auto changes = widthEnvironment(threads);
    changes.push_back({"FX_PASS_TIMES", "1"});
    std::string output;
    const ChildEnd end = runSelf(args, changes, &output);
    auto entry = [&](Size size) -> GrowthRowStages& {
        for (GrowthRowStages& g : *stages)
            if (g.size == size)
                return g;
        stages->push_back({});
        stages->back().size = size;
        return stages->back();
    };
    forEachLine(output, [&](const std::string& line) {
        Size size;
        bool hasTimes = false;
        StageTimes times;
        StagePasses passes;
        if (parseStageChildLine(line, &size, &hasTimes, &times)) {
            if (hasTimes) {
                entry(size).hasTimes = true;
                entry(size).times = times;
            }
            return true;
        }
        if (parseStagePassesLine(line, &size, &passes)) {
            entry(size).hasPasses = true;
            entry(size).passes = passes;
            return true;
        }
        std::vector<PassLap> laps;
        if (parsePassClockLine(line, &size, &laps)) {
            entry(size).laps = laps;
            return true;
        }
        return false;
    });
    return end;
}

std::string runStageReport(const Options& o, std::vector<GrowthRow>& growth)
{
    std::vector<Size> sizes;
    for (const GrowthRow& row : growth)
        sizes.push_back(row.size);
    std::vector<GrowthRowStages> stages;
    const ChildEnd end = runStageChildAt(o, sizes, 0, "", &stages);
    if (end == ChildEnd::NotStarted)
        return "unavailable (cannot start the pass-report run)";

    int withStages = 0;
    for (const GrowthRowStages& g : stages) {
        for (GrowthRow& row : growth) {
            if (row.size == g.size && g.hasTimes) {
                row.hasStages = true;
                row.stages = g.times;
                row.hasPasses = g.hasPasses;
                row.passes = g.passes;
                ++withStages;
            }
        }
    }
    if (end != ChildEnd::Succeeded)
        return "unavailable (the pass-report run failed)";
    if (withStages == 0)
        return "unavailable (plug-in printed no pass report)";
    if (withStages < static_cast<int>(growth.size()))
        return "partial (plug-in printed no pass report at some sizes)";
    return "";
}

// The CPUs this process may run on.
std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

// "0-1", "0-3,8": the CPUs as taskset lists them.
std::string cpuListText(const std::vector<int>& cpus)
{
    std::string text;
    for (size_t i = 0; i < cpus.size();) {
        size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
        i = j + 1;
    }
    return text;
}

// Keeps this process (and the threads it makes from now on, llvmpipe's
// among them) on the first `count` CPUs it may use.
bool pinTo(int count, std::string* error)
{
    const std::vector<int> cpus = allowedCpus();
    if (static_cast<int>(cpus.size()) < count) {
        *error =
            "--pin " + std::to_string(count) + ": this process may use only " + std::to_string(cpus.size()) + " CPUs";
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < count; ++i)
        CPU_SET(cpus[static_cast<size_t>(i)], &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        *error = "--pin: cannot keep the process on CPUs " + cpuListText(cpus);
        return false;
    }
    return true;
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = kNaN;
    if (!(in >> load))
        return kNaN;
    return load;
}

// The two widths, each a child at its width: 2 threads on 2 CPUs, and a
// thread for every CPU this process may use; then each width's pass-report
// child at the first and last sizes. Returns "" or why there is no table.
std::string runWidths(const Options& o, std::vector<WidthRun>* runs)
{
    const int every = static_cast<int>(allowedCpus().size());
    if (every < 1)
        return "unavailable (cannot read the CPUs this process may use)";
    const int widths[] = {std::min(2, every), every};
    for (int threads : widths) {
        progress("two-width table: " + std::to_string(threads) + " llvmpipe threads on " + std::to_string(threads) +
                 " CPUs");
        const std::string count = std::to_string(threads);
        std::vector<std::string> args = {"--width-child",
                                         "--width-sizes",
                                         sizeListText(o.widthSizes),
                                         "--frames",
                                         std::to_string(o.frames),
                                         "--warmup",
                                         std::to_string(o.warmup),
                                         "--input-step",
                                         std::to_string(o.inputStep),
                                         "--pin",
                                         count};
        if (!o.pluginPath.empty()) {
            args.push_back("--plugin");
            args.push_back(o.pluginPath);
        }
        if (!o.comparePath.empty()) {
            args.push_back("--compare");
            args.push_back(o.comparePath);
        }
        std::string output;
        const ChildEnd end = runSelf(args, widthEnvironment(count), &output);
        WidthRun run;
        forEachLine(output, [&](const std::string& line) { return parseWidthLine(line, &run); });
        if (end == ChildEnd::NotStarted)
            return "unavailable (cannot start the run at " + count + " threads)";
        if (end != ChildEnd::Succeeded || run.rows.size() != o.widthSizes.size())
            return "unavailable (the run at " + count + " threads failed)";
        if (o.stageReport) {
            const std::vector<Size> ends = {o.widthSizes.front(), o.widthSizes.back()};
            runStageChildAt(o, o.widthSizes.size() > 1 ? ends : o.widthSizes, threads, count, &run.stages);
        }
        runs->push_back(run);
    }
    return "";
}

// One width's rows, at the width the parent set (LP_NUM_THREADS, --pin).
int runWidthChild(const Options& o)
{
    setenv("FX_SYNC_COMPILE", "1", 0);
    WidthRun run;
    const char* threads = std::getenv("LP_NUM_THREADS");
    run.threads = threads ? std::atoi(threads) : 0;
    run.cpus = cpuListText(allowedCpus());
    run.loadBefore = loadAverage();
    Bench bench;
    std::string error;
    if (!bench.setUp(o.pluginPath, &error) || (!o.comparePath.empty() && !bench.setUpOther(o.comparePath, &error)))
        return fail(error);
    if (run.threads <= 0)
        run.threads = static_cast<int>(allowedCpus().size());
    if (!bench.widthRows(o.widthSizes, o.warmup, o.frames, o.inputStep, !o.comparePath.empty(), &run.rows, &error))
        return fail(error);
    run.loadAfter = loadAverage();
    std::printf("%s\n", widthRunLine(run).c_str());
    for (const WidthRow& row : run.rows)
        std::printf("%s\n", widthRowLine(row).c_str());
    return 0;
}

// A folder of its own under /tmp, removed with everything in it at the end.
struct TempFolder {
    std::string path;
    explicit TempFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Instantiation and the first frames as multiples of a steady frame, each
// run in a process of its own (the going-live child) with the caches the
// run is about.
int runGoingLive(const Options& o)
{
    progress("going live at " + o.goingLiveSize.text());
    // A cold start compiles: the driver's cache (Mesa's; switched off, Mesa
    // would offer no program binaries) is an empty folder for the cold run,
    // kept for the runs after it, and another for the run that compiles at
    // initialise.
    TempFolder driver("quorl-bench-mesa"), driverAtInitialise("quorl-bench-mesa"), programs("quorl-bench-cache"),
        morePrograms("quorl-bench-cache");
    if (driver.path.empty() || driverAtInitialise.path.empty() || programs.path.empty() || morePrograms.path.empty())
        return fail("cannot make folders for the caches");
    const char* given = std::getenv("MESA_SHADER_CACHE_DIR");
    if (given)
        progress(
            "MESA_SHADER_CACHE_DIR is set: every run uses that driver cache, and the cold runs may find code there");
    struct Plan {
        const char* name;
        std::string driverCache, programCache;
        bool sync;
    };
    const Plan plans[] = {
        {"cold cache", given ? given : driver.path, programs.path + "/", false},
        {"warm cache", given ? given : driver.path, programs.path + "/", false},
        {"driver warm", given ? given : driver.path, morePrograms.path + "/", false},
        {"at initialise", given ? given : driverAtInitialise.path, "", true},
    };
    std::vector<std::string> args = {"--going-live-child",     "--frames",     std::to_string(o.frames),   "--warmup",
                                     std::to_string(o.warmup), "--input-step", std::to_string(o.inputStep)};
    if (o.smoke)
        args.insert(args.begin(), "--smoke");  // the going-live size and frame count; the options after it hold
    if (!o.pluginPath.empty()) {
        args.push_back("--plugin");
        args.push_back(o.pluginPath);
    }
    GoingLiveRun runs[std::size(plans)];
    for (size_t k = 0; k < std::size(plans); ++k) {
        const Plan& p = plans[k];
        progress(std::string("going live: ") + p.name);
        std::string output;
        const ChildEnd end = runSelf(args,
                                     {{"MESA_SHADER_CACHE_DIR", p.driverCache.c_str()},
                                      {"FX_CACHE_DIR", p.programCache.c_str()},
                                      {"FX_SYNC_COMPILE", p.sync ? "1" : nullptr}},
                                     &output);
        bool answered = false;
        forEachLine(output, [&](const std::string& line) {
            const bool mine = !answered && parseGoingLiveChildLine(line, &runs[k]);
            answered = answered || mine;
            return mine;
        });
        if (end == ChildEnd::NotStarted)
            return fail("cannot start the going-live run");
        if (end != ChildEnd::Succeeded || !answered)
            return fail(std::string("the going-live run \"") + p.name + "\" failed");
    }

    double fastest = runs[0].steadyMs, slowest = runs[0].steadyMs;
    for (const GoingLiveRun& r : runs) {
        fastest = std::min(fastest, r.steadyMs);
        slowest = std::max(slowest, r.steadyMs);
    }
    std::string out;
    char line[320];
    std::snprintf(line, sizeof line,
                  "Going live at %s, Water at its defaults; multiples of a steady frame (%.2f to %.2f ms, measured\n"
                  "after each run in its process), each through the floor copy timed right before it\n"
                  "  run            inst  frame 1  inst+1  worst of %d (at)  over 1.5  cut-in (cost)  worst after "
                  "(at)  linked (at inst)  from cache\n",
                  o.goingLiveSize.text().c_str(), fastest, slowest, o.goingLiveFrames);
    out += line;
    for (size_t k = 0; k < std::size(plans); ++k) {
        const GoingLiveRun& r = runs[k];
        double worst = 0.0;
        int at = 0, over = 0;
        for (size_t i = 0; i < r.frameMs.size(); ++i) {
            const double m = r.multiple(r.frameMs[i], r.floorMs[i]);
            if (m > worst) {
                worst = m;
                at = static_cast<int>(i) + 1;
            }
            over += m > 1.5 ? 1 : 0;
        }
        const double inst = r.multiple(r.instantiateMs, r.floorBeforeInstantiateMs);
        const double first = r.frameMs.empty() ? kNaN : r.multiple(r.frameMs.front(), r.floorMs.front());
        const double cutInCost = r.cutIn > 0 ? r.multiple(r.frameMs[static_cast<size_t>(r.cutIn - 1)],
                                                          r.floorMs[static_cast<size_t>(r.cutIn - 1)])
                                             : kNaN;
        int after = 0;
        const double worstAfter = r.worstAfterCutIn(&after);
        char cutIn[32] = "  none", afterText[32] = "       -";
        if (r.cutIn > 0)
            std::snprintf(cutIn, sizeof cutIn, "%2d (%6.2f)", r.cutIn, cutInCost);
        if (after > 0)
            std::snprintf(afterText, sizeof afterText, "%6.2f (%2d)", worstAfter, after);
        std::snprintf(
            line, sizeof line, "  %-13s %5.2f  %7.2f  %6.2f  %10.2f (%2d)  %8d  %13s  %16s  %6llu (%2llu)     %6llu\n",
            plans[k].name, inst, first, inst + first, worst, at, over, cutIn, afterText,
            static_cast<unsigned long long>(r.linked), static_cast<unsigned long long>(r.linkedAtInstantiation),
            static_cast<unsigned long long>(r.fromCache));
        out += line;
    }
    out += "  (cold: the program cache and the driver's shader cache empty, as at a first launch; warm: both\n"
           "   as the cold run left them, a host's next launch; driver warm: the program cache empty and the\n"
           "   driver's as the warm run left it, so no frame waits for the driver to generate a program's\n"
           "   code; these make the programs over the first frames, which show the input until they are\n"
           "   made. \"at initialise\" is FX_SYNC_COMPILE, both caches empty: everything compiled while\n"
           "   instantiating. cut-in: the first frame whose picture is not the input, and its cost; worst\n"
           "   after: the costliest frame after it)\n";
    // Every frame, so a VJ can see where the cost of going live lands.
    out += "  each frame, from frame 1:\n";
    for (size_t k = 0; k < std::size(plans); ++k) {
        const GoingLiveRun& r = runs[k];
        for (size_t i = 0; i < r.frameMs.size(); i += 15) {
            std::snprintf(line, sizeof line, "  %-13s", i == 0 ? plans[k].name : "");
            out += line;
            for (size_t j = i; j < std::min(i + 15, r.frameMs.size()); ++j) {
                std::snprintf(line, sizeof line, " %4.2f", r.multiple(r.frameMs[j], r.floorMs[j]));
                out += line;
            }
            out += "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// One going-live run with the environment the parent set, then its yardstick.
int runGoingLiveChild(const Options& o)
{
    Bench bench;
    std::string error;
    GoingLiveRun run;
    if (!bench.setUp(o.pluginPath, &error) || !bench.prepare(o.goingLiveSize, o.inputStep, &error) ||
        !bench.goingLiveRun(o.goingLiveFrames, o.warmup, o.frames, &run, &error))
        return fail(error);
    std::printf("%s\n", goingLiveChildLine(run).c_str());
    return 0;
}

int runStageChild(const Options& o)
{
    setenv("FX_SYNC_COMPILE", "1", 0);
    Bench bench;
    std::string error;
    if (!bench.setUp(o.pluginPath, &error))
        return fail(error);
    if (!bench.runStageChild(o.sizes, o.warmup, o.inputStep, &error))
        return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    Options o;
    std::string error;
    if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), &o, &error)) {
        std::fprintf(stderr, "quorl-bench: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (o.pin > 0 && !pinTo(o.pin, &error)) {
        std::fprintf(stderr, "quorl-bench: %s\n", error.c_str());
        return 2;
    }
    if (o.stageChild)
        return runStageChild(o);
    if (o.widthChild)
        return runWidthChild(o);
    if (o.goingLiveChild)
        return runGoingLiveChild(o);
    if (o.goingLive)
        return runGoingLive(o);
    if (o.widthsOnly) {
        Report widthsOnly;
        widthsOnly.compareName = o.comparePath;
        widthsOnly.widthNote = runWidths(o, &widthsOnly.widths);
        std::fputs(formatWidthTable(widthsOnly).c_str(), stdout);
        if (!o.jsonPath.empty()) {
            std::ofstream json(o.jsonPath, std::ios::binary | std::ios::trunc);
            json << toJson(widthsOnly);
            if (!json.good())
                return fail("cannot write " + o.jsonPath);
        }
        return widthsOnly.widthNote.empty() ? 0 : 1;
    }
    if (std::getenv("FX_PASS_TIMES")) {
        // Its report waits for the GPU inside the process request: no CPU
        // figure would mean anything. The stage shares have their own process.
        unsetenv("FX_PASS_TIMES");
        progress("FX_PASS_TIMES is ignored in the measuring process; the stage shares come from a child process");
    }

    // The steady frames are measured on instances that compiled at GL
    // initialise; going live has its own run (--going-live).
    setenv("FX_SYNC_COMPILE", "1", 0);
    Bench bench;
    if (!bench.setUp(o.pluginPath, &error))
        return fail(error);
    Report report;
    report.machine = bench.machine();
    report.pluginName = bench.pluginName();
    report.pluginId = bench.pluginId();
    report.frames = o.frames;
    report.warmup = o.warmup;
    report.inputFrames = Bench::kInputFrames;
    report.inputStep = o.inputStep;

    // The counters must see the plug-in's own calls before any zero means anything.
    if (!bench.prepare(o.sizes.front(), o.inputStep, &error) || !bench.probe(&report.probe, &error))
        return fail(error);
    if (!report.probe.ok()) {
        return fail(std::string("the counters do not see the plug-in's calls (") +
                    (report.probe.lookupInterposed ? "" : "GLEW did not resolve through our lookup; ") +
                    std::to_string(report.probe.allocations) + " allocations, " +
                    std::to_string(report.probe.shaderCompiles) + " shader compiles, " +
                    std::to_string(report.probe.programBinaries) + " programs loaded from kept binaries, " +
                    std::to_string(report.probe.glObjects) +
                    " GL objects at the first instance), so no hygiene figure could be trusted");
    }

    // The yardsticks and the instances take turns frame by frame, so a load
    // change on the machine moves every series alike and the ratios hold.
    // `naive` adds the naive look, `debris` the instance with debris on.
    auto measureSize = [&](Size size, int inputStep, bool naive, bool debris, SizeResult* out) -> bool {
        progress("measuring " + size.text() +
                 (inputStep != o.inputStep ? " (input step " + std::to_string(inputStep) + ")" : ""));
        if (!bench.prepare(size, inputStep, &error))
            return false;
        void* off = bench.open(kDebrisOff, &error);
        void* withDebris = off && debris ? bench.open(kDebrisAuto, &error) : nullptr;
        bool ok = off && (!debris || withDebris);
        std::vector<double> floorMs, naiveMs;
        Series offSeries, autoSeries;
        for (int i = 0; i < o.warmup + o.frames && ok; ++i) {
            const bool timed = i >= o.warmup;
            const double floor = bench.floorFrame(i);
            const double naiveCost = naive ? bench.naiveFrame(i) : kNaN;
            Bench::FrameCost offCost, autoCost;
            setAllocationTracing(timed && o.traceAllocations);
            ok = bench.pluginFrame(off, i, &offCost) && (!debris || bench.pluginFrame(withDebris, i, &autoCost));
            setAllocationTracing(false);
            if (!ok)
                error = "the plug-in failed a frame at " + size.text();
            if (!timed || !ok)
                continue;
            floorMs.push_back(floor);
            naiveMs.push_back(naiveCost);
            offSeries.add(offCost);
            report.hygieneOff += offCost.counts;
            if (debris) {
                autoSeries.add(autoCost);
                report.hygieneAuto += autoCost.counts;
            }
        }
        bench.close(off);
        bench.close(withDebris);
        out->size = size;
        out->floorMs = median(floorMs);
        out->naiveMs = median(naiveMs);
        out->debrisOff = offSeries.figures(floorMs, naiveMs);
        out->debrisAuto = autoSeries.figures(floorMs, naiveMs);
        return ok;
    };

    for (Size size : o.sizes) {
        SizeResult row;
        if (!measureSize(size, o.inputStep, true, true, &row))
            return fail(error);
        report.sizes.push_back(row);
    }
    // The headline size again with the other input: the performer played as
    // video, or with a pose jump every frame when that was the input asked for.
    if (const SizeResult* h = headlineRow(report)) {
        report.otherInput.inputStep = o.inputStep == 1 ? 15 : 1;
        if (!measureSize(h->size, report.otherInput.inputStep, true, false, &report.otherInput.row))
            return fail(error);
    }

    const std::vector<Size> growth = growthSizes(o.growthBase);
    for (Size size : growth) {
        GrowthRow row;
        row.size = size;
        row.pixelFactor = size.pixels() / growth.front().pixels();
        const SizeResult* known = nullptr;
        for (const SizeResult& s : report.sizes)
            if (s.size == size)
                known = &s;
        SizeResult measured;
        if (!known) {
            if (!measureSize(size, o.inputStep, false, false, &measured))
                return fail(error);
            known = &measured;
        }
        row.pluginMs = known->debrisOff.frameMs;
        row.floorMs = known->floorMs;
        row.overFloor = known->debrisOff.overFloor;
        report.growth.push_back(row);
    }

    progress("GPU memory at " + o.memorySize.text());
    if (!bench.prepare(o.memorySize, o.inputStep, &error))
        return fail(error);
    report.memorySize = o.memorySize;
    const std::pair<const char*, const Settings*> memoryConfigs[] = {
        {"debris off", &kDebrisOff}, {"Auto", &kDebrisAuto}, {"50% scale", &kHalfScale}};
    for (const auto& [label, settings] : memoryConfigs) {
        MemoryRow row;
        row.config = label;
        if (!bench.measureMemory(*settings, o.stacked, o.warmup, &row, &error))
            return fail(error);
        report.memory.push_back(row);
    }

    if (o.stageReport) {
        progress("stage shares (a child process with FX_PASS_TIMES set)");
        report.stageNote = runStageReport(o, report.growth);
    } else {
        report.stageNote = "not measured (--no-stage-report)";
    }
    if (o.widths) {
        report.compareName = o.comparePath;
        report.widthNote = runWidths(o, &report.widths);
    }

    report.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fputs(formatTable(report).c_str(), stdout);
    std::fflush(stdout);
    if (!o.jsonPath.empty()) {
        std::ofstream json(o.jsonPath, std::ios::binary | std::ios::trunc);
        json << toJson(report);
        if (!json.good())
            return fail("cannot write " + o.jsonPath);
    }
    if (o.checkHygiene && !(report.hygieneOff.clean() && report.hygieneAuto.clean())) {
        std::fprintf(stderr, "quorl-bench: a steady frame allocated, compiled, looked up a uniform or created a GL "
                             "object (--trace-allocations shows where allocations come from)\n");
        return 3;
    }
    return 0;
}
