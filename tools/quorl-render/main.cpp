// quorl-render: renders frames through an FFGL effect plug-in, as a host would,
// from PNG frames, a video or the built-in demo performer, into PNG frames or a
// video. It drives the plug-in only through plugMain (via the harness).
#include <CLI/CLI.hpp>
#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Demo.h"
#include "Image.h"
#include "Inputs.h"
#include "Look.h"
#include "Outputs.h"
#include "Params.h"
#include "PluginLog.h"
#include "Png.h"
#include "Video.h"
#include "harness/Harness.h"

namespace {

using namespace qrender;

// The demo's render, and what an input with no length, rate or size of its own gets.
constexpr int kDemoFrames = 48;
constexpr double kDemoFps = 24.0;
const char* const kDemoSize = "640x360";
// How long a failed frame is asked again for the plug-in's account of it
// (going live, each frame builds a program or two).
constexpr int kMostFramesToTellWhy = 600;

struct Options {
    std::string input, out, size, plugin, background, contactSheet, look, codec;
    int frames = 0;    // 0: the input's length
    double fps = 0.0;  // 0: the input's rate
    bool premultiplied = false, wallClock = false, listParams = false, goingLive = false;
    std::vector<std::string> sets;
    int width = 0, height = 0;
    bool framesGiven = false, fpsGiven = false;
};

// The render follows its input where no option says otherwise: a video's
// size (upright), rate and length, a sequence's size and length; the demo
// and a still picture as the demo renders.
void followInput(const FrameSource& source, Options& o)
{
    if (!o.fpsGiven)
        o.fps = source.rate() > 0 ? source.rate() : kDemoFps;
    if (!o.framesGiven) {
        long long frames = kDemoFrames;
        if (source.timed() && source.duration() > 0)
            frames = std::llround(source.duration() * o.fps);
        else if (source.length() > 1)
            frames = source.length();
        o.frames = static_cast<int>(std::clamp(frames, 1LL, 10000000LL));
    }
    if (o.size.empty()) {
        if (source.width() > 0 && source.height() > 0) {
            // Within --size's bounds, and a size the output's codec takes
            // (the picture is fitted, so a pixel less keeps its aspect).
            const int m = o.out.empty() ? 1 : VideoWriter::sizeMultiple(o.out, o.codec);
            auto side = [m](int v) { return std::max(8 + (m - 8 % m) % m, std::min(8192, v) / m * m); };
            o.width = side(source.width());
            o.height = side(source.height());
        } else {
            parseSize(kDemoSize, &o.width, &o.height, nullptr);
        }
        o.size = std::to_string(o.width) + "x" + std::to_string(o.height);
    }
}

std::string rateText(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "quorl-render: error: %s\n", message.c_str());
    return 1;
}

// A failure the plug-in may have told of in its log (its programs' errors at
// their file and line): those lines first, as the plug-in wrote them, so that
// an editor can jump to them; then the tool's own line.
int failAfterPluginLog(const std::string& message, std::vector<std::string> lines = takePluginLog())
{
    for (const std::string& line : lines)
        if (classifyLogLine(line) != LogKind::Reloaded)
            std::fprintf(stderr, "%s\n", line.c_str());
    return fail(message);
}

// A one-line progress bar on stderr, only when stderr is a terminal.
class Progress {
public:
    explicit Progress(int total) : total_(total), enabled_(isatty(2) != 0), start_(Clock::now()) {}
    void update(int done)
    {
        if (!enabled_)
            return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const double fps = elapsed > 0 ? done / elapsed : 0.0;
        const int left = fps > 0 ? static_cast<int>(std::lround((total_ - done) / fps)) : 0;
        const int width = 30, filled = total_ ? width * done / total_ : width;
        std::fprintf(stderr, "\r[%s%s] %d/%d  %.1f fps  %d:%02d left ", std::string(filled, '#').c_str(),
                     std::string(width - filled, '-').c_str(), done, total_, fps, left / 60, left % 60);
        std::fflush(stderr);
    }
    void end()
    {
        if (enabled_)
            std::fprintf(stderr, "\n");
    }
    // Another line is about to be printed: end the bar's line first.
    void interrupt()
    {
        if (enabled_)
            std::fprintf(stderr, "\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool enabled_;
    Clock::time_point start_;
};

// Frame indices shown on a contact sheet: up to six, spread over the clip.
std::vector<int> sheetFrames(int frames)
{
    const int count = std::min(6, frames);
    std::vector<int> picks;
    for (int k = 0; k < count; ++k)
        picks.push_back(count == 1 ? 0 : static_cast<int>(std::lround(k * (frames - 1.0) / (count - 1))));
    return picks;
}

int run(Options& o)
{
    // Everything that can be checked is checked before any output exists.
    std::string error;
    if (!o.size.empty() && !parseSize(o.size, &o.width, &o.height, &error))
        return fail(error);
    if (o.framesGiven && o.frames < 1)
        return fail("bad --frames " + std::to_string(o.frames) + ": at least 1");
    if (o.fpsGiven && !(o.fps > 0.0 && o.fps <= 1000.0))
        return fail("bad --fps: expected a rate in (0, 1000]");
    if (!o.listParams && o.out.empty() && o.contactSheet.empty())
        return fail("nothing to write: give --out (a folder or a video name) and/or --contact-sheet FILE.png");

    Background background;
    if (!o.background.empty()) {
        std::string colourError;
        if (!parseBackgroundColour(o.background, &background, &colourError)) {
            // Not a colour: maybe a picture.
            if (access(o.background.c_str(), F_OK) != 0)
                return fail(colourError);
            if (!readPng(o.background, &background.picture, &error))
                return fail(error);
            harness::premultiply(background.picture.rgba);
            background.kind = Background::Kind::Picture;
        }
    }
    std::unique_ptr<FrameSource> source;
    if (!o.listParams) {
        // The demo is drawn at the size and rate asked for, else at its own.
        int demoWidth = o.width, demoHeight = o.height;
        if (o.size.empty())
            parseSize(kDemoSize, &demoWidth, &demoHeight, nullptr);
        source = openInput(o.input, demoWidth, demoHeight, o.fpsGiven ? o.fps : kDemoFps, &error);
        if (!source)
            return fail(error);
        followInput(*source, o);
        if (!o.out.empty() && !checkOutput(o.out, o.width, o.height, o.codec, &error))
            return fail(error);
        if (!o.contactSheet.empty() && !checkPngTarget(o.contactSheet, &error))
            return fail(error);
    }

    // The plug-in decides its frame clock when it loads: the demo clock follows
    // the host time we send, which makes a render reproducible.
    if (o.wallClock)
        unsetenv("FX_DEMO_CLOCK");
    else
        setenv("FX_DEMO_CLOCK", "1", 1);
    auto context = harness::GLContext::create(&error);
    if (!context)
        return fail("no OpenGL 4.1 context: " + error);
    const std::string pluginPath = choosePlugin(o.plugin);
    auto plugin = harness::Plugin::load(pluginPath, &error);
    if (!plugin)
        return fail(error);
    collectPluginLog(*plugin);
    if (!plugin->initialise())
        return fail("plug-in '" + pluginPath + "' refused to initialise");
    const std::vector<ParamInfo> params = readParamTable(*plugin);

    if (o.listParams) {
        std::printf("%s (%s): %zu parameters\n", plugin->name().c_str(), plugin->uniqueId().c_str(), params.size());
        std::fputs(formatParamTable(params).c_str(), stdout);
        return 0;
    }

    // A look first, then each --set over it.
    std::vector<std::pair<int, float>> settings;
    if (!o.look.empty() && !readLook(o.look, {plugin->name(), plugin->uniqueId()}, params, &settings, &error))
        return fail(error);
    for (const std::string& s : o.sets) {
        int index = 0;
        float value = 0.0f;
        if (!resolveSetting(params, s, &index, &value, &error))
            return fail(error);
        settings.emplace_back(index, value);
    }

    void* instance = plugin->instantiate(o.width, o.height);
    if (!instance)
        return failAfterPluginLog("plug-in '" + pluginPath + "' failed to instantiate at " + o.size +
                                  " (any messages it printed are above)");
    // Releases the instance on every way out, while the context is still current.
    struct InstanceGuard {
        const harness::Plugin& plugin;
        void* instance;
        ~InstanceGuard() { plugin.deinstantiate(instance); }
    } guard{*plugin, instance};
    for (const auto& [index, value] : settings)
        if (!plugin->setParam(instance, index, value))
            return fail("plug-in refused value " + std::to_string(value) + " for " + params[index].name);

    harness::HostFramebuffer host;
    if (!host.create(o.width, o.height))
        return fail("cannot create a " + o.size + " framebuffer");
    harness::InputTexture texture;

    std::unique_ptr<FrameSink> sink;
    if (!o.out.empty()) {
        sink = openOutput(o.out, o.width, o.height, o.fps, o.frames, o.codec, &error,
                          source->timed() ? o.input : std::string());
        if (!sink)
            return fail(error);
    }
    auto abandon = [&](const std::string& message, std::vector<std::string> told = takePluginLog()) {
        if (sink)
            sink->abort();
        return failAfterPluginLog(message, std::move(told));
    };

    if (isatty(2)) {
        std::fprintf(stderr, "%s -> %s: %d frames at %s through %s\n", source->describe().c_str(),
                     sink ? sink->describe().c_str() : o.contactSheet.c_str(), o.frames, o.size.c_str(),
                     plugin->name().c_str());
    }
    const std::vector<int> picks = o.contactSheet.empty() ? std::vector<int>() : sheetFrames(o.frames);
    std::vector<Image> sheet;
    Progress progress(o.frames);
    Image decoded;  // a timed source's frame due last
    for (int i = 0; i < o.frames; ++i) {
        Image picture;
        if (source->timed()) {
            // Each output frame shows the input frame due at its time.
            bool changed = false;
            if (!source->frameAt(i / o.fps, &decoded, &changed, &error))
                return abandon(error);
            picture = decoded;
        } else if (!source->frame(i, &picture, &error)) {
            return abandon(error);
        }
        const std::string warning = source->takeWarning();
        if (!warning.empty()) {
            progress.interrupt();
            std::fprintf(stderr, "quorl-render: warning: %s\n", warning.c_str());
        }
        if (!o.premultiplied)
            harness::premultiply(picture.rgba);
        picture = fitInto(picture, o.width, o.height);
        harness::flipRows(picture.rgba, picture.width, picture.height);
        const bool uploaded = i == 0 ? texture.create(picture.width, picture.height, picture.rgba.data())
                                     : texture.update(picture.rgba.data());
        if (!uploaded)
            return abandon("cannot upload input frame " + std::to_string(i + 1));

        plugin->setTime(instance, i / o.fps);
        host.bind();
        host.clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (!plugin->process(instance, {texture.record()}, host.fbo())) {
            progress.interrupt();
            // Going live on texts from a folder, the plug-in asks a failed first
            // frame's programs again as a reload and tells why when that fails,
            // frames later: the failed frame is asked again until it has.
            std::vector<std::string> told = takePluginLog();
            auto toldWhy = [&] {
                return std::any_of(told.begin(), told.end(),
                                   [](const std::string& l) { return classifyLogLine(l) == LogKind::ReloadFailed; });
            };
            for (int k = 0; o.goingLive && std::getenv("FX_SHADER_DIR") && k < kMostFramesToTellWhy && !toldWhy();
                 ++k) {
                host.bind();
                plugin->process(instance, {texture.record()}, host.fbo());
                for (std::string& line : takePluginLog())
                    told.push_back(std::move(line));
            }
            return abandon("plug-in failed to process frame " + std::to_string(i + 1), std::move(told));
        }

        Image result(o.width, o.height);
        result.rgba = host.readRGBA8();
        harness::flipRows(result.rgba, result.width, result.height);
        compositeOver(result, background);
        if (std::find(picks.begin(), picks.end(), i) != picks.end())
            sheet.push_back(result);
        if (sink && !sink->write(result, &error))
            return abandon(error);
        progress.update(i + 1);
    }
    progress.end();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (sink && !sink->finish(&error))
        return abandon(error);
    if (!o.contactSheet.empty()) {
        Image strip = contactSheet(sheet, std::min(o.height, 180), 4);
        // A preview: show transparency against a checkerboard unless a background was chosen.
        if (background.kind == Background::Kind::None) {
            Background checker;
            checker.kind = Background::Kind::Checker;
            compositeOver(strip, checker);
        }
        if (!makeFolders(parentFolder(o.contactSheet), &error) || !writePng(o.contactSheet, strip, &error))
            return abandon(error);
    }
    std::string summary =
        "wrote " + std::to_string(o.frames) + " frames, " + o.size + " at " + rateText(o.fps) + " fps";
    if (sink) {
        summary += ", " + sink->codec() + ", " + o.out;
        if (!sink->audioNote().empty())
            summary += " (" + sink->audioNote() + ")";
    }
    if (!o.contactSheet.empty())
        summary += sink ? "; contact sheet " + o.contactSheet : ", contact sheet " + o.contactSheet;
    std::printf("quorl-render: %s\n", summary.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    CLI::App app{"quorl-render: renders frames through an FFGL effect plug-in, as a video host would.\n"
                 "By default a render follows its input (a video's size, rate, length and audio); inputs\n"
                 "shorter than --frames loop; inputs are fitted into the viewport (aspect kept,\n"
                 "transparent borders).",
                 "quorl-render"};
    // As usual on the command line, a repeated option's last value counts (--set collects all).
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("-i,--input", o.input,
                   "PNG image, folder of PNG frames, pattern like frame_%04d.png, or a video file "
                   "(default: the built-in demo performer)");
    app.add_flag("--premultiplied", o.premultiplied, "The input's colour is already premultiplied by alpha");
    app.add_option("-o,--out", o.out,
                   "Folder for frame_0001.png ... (straight alpha), or a .mp4/.mov/.mkv/.webm video "
                   "(.mov and .webm keep alpha; see --codec)");
    app.add_option(
        "--codec", o.codec,
        "Video codec: h264, mpeg4 (.mp4 .mkv .mov); qtrle (.mov); vp9 (.webm .mkv); hap, hap_alpha, "
        "prores_4444 (.mov; prores_4444 also .mkv). Default: h264 for .mp4/.mkv, qtrle for .mov, vp9 for .webm");
    app.add_option("--size", o.size,
                   "Host viewport WIDTHxHEIGHT (default: the input's size, upright; 640x360 for the demo)");
    CLI::Option* frames = app.add_option("--frames", o.frames,
                                         "Number of frames to render (default: the input's length; 48 for the demo)");
    CLI::Option* fps = app.add_option(
        "--fps", o.fps,
        "Frame rate; frame i is sent host time i / fps and shows the input frame due then (default: the input's "
        "rate; 24 for the demo)");
    app.add_flag("--wall-clock", o.wallClock,
                 "Let the plug-in follow the wall clock (default: its demo clock follows host time, reproducibly)");
    app.add_flag("--going-live", o.goingLive,
                 "Render what a host shows when the effect is dropped in: the plug-in builds its programs "
                 "over the first frames and shows the input until they are made (default: it compiles at "
                 "GL initialise, so every frame is the effect's)");
    app.add_option("--set", o.sets, "NAME=VALUE: a parameter by name; option entries by label or index (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--look", o.look, "A look file (JSON, saved by quorl-preview): parameter values; --set overrides");
    app.add_flag("--list-params", o.listParams, "Print the plug-in's parameter table and exit");
    app.add_option("--plugin", o.plugin, "FFGL plug-in to render (default: QuorlWater.so beside this tool)");
    app.add_option("--background", o.background,
                   "Composite over #rrggbb, a colour name, 'checker', or a PNG picture (opaque output)");
    app.add_option("--contact-sheet", o.contactSheet, "Also write one PNG with up to six frames side by side");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    o.framesGiven = frames->count() > 0;
    o.fpsGiven = fps->count() > 0;
    // The plug-in reads the switch when an instance is made.
    // On the demo clock going live happens only when asked for.
    if (!o.goingLive) {
        setenv("FX_SYNC_COMPILE", "1", 0);
    } else {
        unsetenv("FX_SYNC_COMPILE");
        setenv("FX_ASYNC_COMPILE", "1", 1);
    }
    quietFFmpegLogs();
    return run(o);
}
