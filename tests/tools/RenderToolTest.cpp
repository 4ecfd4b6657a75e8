// End-to-end tests of quorl-render: the binary is run on tiny inputs and its
// files and messages are checked. Tests named *Fake* use a small test effect
// whose output is known exactly; the others drive the real plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ClipTable.h"
#include "Demo.h"
#include "Png.h"
#include "ShaderTree.h"
#include "ToolRunner.h"
#include "Video.h"
#include "harness/Harness.h"

using namespace tooltest;
using qrender::Image;

namespace {

// Runs the quorl-render binary as a child process and judges each run by its exit code, its merged
// output text and the files it leaves. The fixture gives a test its own scratch folder, and the
// picture helpers write inputs into it and decode results from it. Refusals go through a shared
// table runner that appends bad options to a working command line. Two tests also load a plug-in
// in this process, so that the expected names and ranges come from the plug-in instead of being
// fixed here. For that a GL context is created first, then the plug-in is loaded and initialised,
// and only then are its parameters read.
const std::string kFake = HARNESS_FAKE_PLUGIN_PATH;
const std::string kReal = QUORL_PLUGIN_PATH;

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir_ = freshFolder(name);
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        if (!HasFailure())
            removeFolder(dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Three demo frames written as name_0001.png ... into `folder`.
    void writeDemoFrames(const std::string& folder, int w, int h, int count = 3)
    {
        mkdir(folder.c_str(), 0755);
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/in_%04d.png", i + 1);
            std::string error;
            ASSERT_TRUE(qrender::writePng(folder + name, qrender::demoFrame(w, h, i * 8, 24.0), &error)) << error;
        }
    }

    static Image readImage(const std::string& file)
    {
        Image img;
        std::string error;
        EXPECT_TRUE(qrender::readPng(file, &img, &error)) << error;
        return img;
    }

    std::string dir_;
};

std::string describe(const RunResult& r)
{
    return "exit " + std::to_string(r.exitCode) + ", said:\n" + r.output;
}

// ---------------------------------------------------------------------------
// With the real plug-in.

TEST_F(ToolTest, DemoRenderWritesNumberedFramesReproducibly)
{
    for (const char* out : {"a", "b"}) {
        const RunResult r = runTool({"--size", "32x24", "--frames", "3", "-o", path(out), "--plugin", kReal});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(listFolder(path(out)),
                  (std::vector<std::string>{"frame_0001.png", "frame_0002.png", "frame_0003.png"}));
    }
    for (const char* frame : {"frame_0001.png", "frame_0002.png", "frame_0003.png"}) {
        const Image a = readImage(path("a/") + frame), b = readImage(path("b/") + frame);
        EXPECT_EQ(a.width, 32);
        EXPECT_EQ(a.height, 24);
        // The demo clock follows the host time sent, so two runs agree exactly.
        EXPECT_EQ(a.rgba, b.rgba) << frame;
    }
    // The performer comes out as water: an opaque body on a transparent frame.
    const Image last = readImage(path("a/frame_0003.png"));
    int opaque = 0, clear = 0;
    for (size_t i = 3; i < last.rgba.size(); i += 4) {
        opaque += last.rgba[i] > 200;
        clear += last.rgba[i] == 0;
    }
    EXPECT_GT(opaque, 10) << "the demo draws a water body";
    EXPECT_GT(clear, 32 * 24 / 2) << "far from the performer the frame stays transparent";
}

// --going-live renders what a host shows when the effect is dropped in: the
// input, unchanged, while the programs are built and their first draws
// rehearsed (no kept binaries here, so the first frame cannot have them),
// then exactly the frames of a render that compiled everything first; never
// anything in between. The input is opaque, so the input shown reads back to
// the bit.
TEST_F(ToolTest, GoingLiveShowsTheInputThenTheEffectsOwnFrames)
{
    Image input = qrender::demoFrame(64, 36, 0, 24.0);
    for (size_t i = 0; i < input.rgba.size(); i += 4) {
        if (input.rgba[i + 3] < 255)
            input.rgba[i] = input.rgba[i + 1] = input.rgba[i + 2] = 40;
        input.rgba[i + 3] = 255;
    }
    std::string error;
    ASSERT_TRUE(qrender::writePng(path("in.png"), input, &error)) << error;
    const std::vector<std::string> common = {"-i",       path("in.png"), "--size",   "64x36",
                                             "--frames", "90",           "--plugin", kReal};
    std::vector<std::string> live = common, whole = common;
    live.insert(live.end(), {"--going-live", "-o", path("live")});
    whole.insert(whole.end(), {"-o", path("whole")});
    const RunResult a = runProgram(QUORL_RENDER_PATH, live, {"FX_CACHE_DIR="});
    ASSERT_EQ(a.exitCode, 0) << describe(a);
    const RunResult b = runTool(whole);
    ASSERT_EQ(b.exitCode, 0) << describe(b);

    int shownInput = 0;
    bool effectStarted = false;
    for (const std::string& frame : listFolder(path("whole"))) {
        SCOPED_TRACE(frame);
        const Image shown = readImage(path("live/") + frame), effect = readImage(path("whole/") + frame);
        ASSERT_NE(effect.rgba, input.rgba) << "the effect changes every frame of this input";
        if (!effectStarted && shown.rgba == input.rgba) {
            ++shownInput;
            continue;
        }
        effectStarted = true;
        EXPECT_EQ(shown.rgba, effect.rgba) << "once live, the frames are the effect's";
    }
    EXPECT_GE(shownInput, 1);
    EXPECT_TRUE(effectStarted) << "90 frames build and rehearse every program";
}

TEST_F(ToolTest, EveryKindOfInputRenders)
{
    writeDemoFrames(path("seq"), 32, 24);
    {
        std::string error;
        qrender::VideoWriter writer;
        ASSERT_TRUE(writer.open(path("clip.mov"), 32, 24, 24.0, &error)) << error;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.write(qrender::demoFrame(32, 24, i * 8, 24.0), &error)) << error;
        ASSERT_TRUE(writer.finish(&error)) << error;
    }
    const std::vector<std::string> inputs = {path("seq"), path("seq/in_%04d.png"), path("seq/in_0002.png"),
                                             path("clip.mov")};
    int n = 0;
    for (const std::string& input : inputs) {
        const std::string out = path("out" + std::to_string(n++));
        // A 48x24 viewport also checks that a 32x24 input is fitted, not refused.
        const RunResult r = runTool({"-i", input, "--size", "48x24", "--frames", "4", "-o", out, "--plugin", kReal});
        ASSERT_EQ(r.exitCode, 0) << input << ": " << describe(r);
        const std::vector<std::string> files = listFolder(out);
        ASSERT_EQ(files.size(), 4u) << input;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(qrender::readPngSize(out + "/" + files.back(), &w, &h, &error)) << error;
        EXPECT_EQ(w, 48);
        EXPECT_EQ(h, 24);
    }
}

TEST_F(ToolTest, VideoOutputReadsBack)
{
    const RunResult r = runTool({"--size", "32x24", "--frames", "3", "-o", path("out.mp4"), "--plugin", kReal});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(listFolder(dir_), std::vector<std::string>{"out.mp4"});  // no partial file left
    qrender::VideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path("out.mp4"), &error)) << error;
    Image frame;
    int frames = 0;
    while (reader.next(&frame, &error)) {
        EXPECT_EQ(frame.width, 32);
        EXPECT_EQ(frame.height, 24);
        ++frames;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(frames, 3);
}

TEST_F(ToolTest, ListParamsShowsThePluginsOwnTable)
{
    const RunResult r = runTool({"--list-params", "--plugin", kReal});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    std::string error;
    auto context = harness::GLContext::create(&error);
    ASSERT_TRUE(context) << error;
    auto plugin = harness::Plugin::load(kReal, &error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->initialise());
    const int count = plugin->paramCount();
    ASSERT_GT(count, 0);
    // One row per parameter: "<index>  <name>  ...".
    std::vector<std::string> rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    for (int i = 0; i < count; ++i) {
        const std::string name = plugin->paramName(i);
        const std::string prefix = std::to_string(i) + "  " + name + " ";
        bool found = false;
        for (const std::string& row : rows) {
            const size_t start = row.find_first_not_of(' ');
            found = found || (start != std::string::npos && row.compare(start, prefix.size(), prefix) == 0);
        }
        EXPECT_TRUE(found) << "no row for " << i << " " << name << " in:\n" << r.output;
    }
    EXPECT_EQ(r.output.find(plugin->paramName(count - 1) + " "), r.output.rfind(plugin->paramName(count - 1) + " "));
}

TEST_F(ToolTest, ContactSheetHoldsFramesSideBySide)
{
    const RunResult r =
        runTool({"--size", "32x24", "--frames", "3", "--contact-sheet", path("sheet/s.png"), "--plugin", kReal});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image sheet = readImage(path("sheet/s.png"));
    EXPECT_EQ(sheet.width, 3 * 32 + 2 * 4);
    EXPECT_EQ(sheet.height, 24);
    for (size_t p = 3; p < sheet.rgba.size(); p += 4)
        ASSERT_EQ(sheet.rgba[p], 255);  // previewed over a checkerboard
}

// ---------------------------------------------------------------------------
// Bad input: a clear message, a non-zero exit and no output at all.

struct BadCase {
    std::vector<std::string> args;  // added after a valid command line; later options win
    std::vector<std::string> said;  // each must appear in the message
    std::string output = "out";     // must not exist afterwards
};

void expectRefused(const std::string& plugin, const std::string& dir, const std::vector<BadCase>& cases)
{
    for (const BadCase& c : cases) {
        std::vector<std::string> args = {"--size", "32x24", "--frames", "3", "--plugin", plugin, "-o", dir + "/out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runTool(args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_NE(r.exitCode, 0) << what;
        for (const std::string& s : c.said)
            EXPECT_NE(r.output.find(s), std::string::npos) << what << " said:\n" << r.output;
        EXPECT_NE(r.output.find("quorl-render: error: "), std::string::npos) << what << " said:\n" << r.output;
        EXPECT_FALSE(pathExists(dir + "/" + c.output)) << what;
        EXPECT_FALSE(pathExists(dir + "/out")) << what;
    }
}

// Checks that need no parameter table, run against the test effect.
TEST_F(ToolTest, BadInputFailsClearlyAndWritesNothing)
{
    std::ofstream(path("garbage.png")) << "not a picture";
    std::ofstream(path("garbage.mp4")) << "not a video";
    mkdir(path("empty").c_str(), 0755);
    expectRefused(
        kFake, dir_,
        {
            {{"-i", path("nope.png")}, {"input '" + path("nope.png") + "' does not exist"}},
            {{"-i", path("garbage.png")}, {"garbage.png", "not a valid PNG"}},
            {{"-i", path("garbage.mp4")}, {"cannot read video '" + path("garbage.mp4") + "'"}},
            {{"-i", path("empty")}, {"has no .png files"}},
            {{"-i", path("f_%04d.png")}, {"matches no files"}},
            {{"--size", "12x"}, {"bad --size '12x'"}},
            {{"--size", "4x4"}, {"bad --size"}},
            {{"--frames", "0"}, {"bad --frames"}},
            {{"--fps", "-3"}, {"bad --fps"}},
            {{"--size", "33x24", "-o", path("odd.mp4")}, {"even width and height"}, "odd.mp4"},
            {{"--background", "#12"}, {"bad background"}},
            {{"-o", path("x.avi")}, {"output '" + path("x.avi") + "'", "writes .mp4, .mov, .mkv or .webm"}, "x.avi"},
            {{"-o", path("x.gif")}, {"writes .mp4, .mov, .mkv or .webm"}, "x.gif"},
            {{"--plugin", "/nonexistent/Missing.so"}, {"cannot load plug-in", "/nonexistent/Missing.so"}},
        });
}

// Parameter checks against each effect, with names from its own table.
class ToolParamErrorTest : public ToolTest, public ::testing::WithParamInterface<const char*> {};

std::string formatNumber(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}

TEST_P(ToolParamErrorTest, BadSettingsFailClearlyAndWriteNothing)
{
    const std::string plugin = GetParam();
    std::string error;
    auto context = harness::GLContext::create(&error);
    ASSERT_TRUE(context) << error;
    auto loaded = harness::Plugin::load(plugin, &error);
    ASSERT_TRUE(loaded) << error;
    ASSERT_TRUE(loaded->initialise());
    int option = -1, range = -1;
    for (int i = 0; i < loaded->paramCount(); ++i) {
        if (option < 0 && loaded->paramType(i) == FF_TYPE_OPTION && loaded->paramEntryCount(i) > 0)
            option = i;
        if (range < 0 && loaded->paramType(i) == FF_TYPE_STANDARD)
            range = i;
    }
    ASSERT_GE(option, 0);
    ASSERT_GE(range, 0);
    const std::string optionName = loaded->paramName(option), rangeName = loaded->paramName(range);
    const std::string firstEntry = loaded->paramEntryName(option, 0);
    float lo = 0, hi = 0;
    ASSERT_TRUE(loaded->paramRange(range, &lo, &hi));
    loaded.reset();
    context.reset();

    expectRefused(plugin, dir_,
                  {
                      {{"--set", "No_Such_Param=1"}, {"unknown parameter 'No_Such_Param'", optionName, rangeName}},
                      {{"--set", optionName + "=NoSuchEntry"}, {"'NoSuchEntry'", optionName, "valid: " + firstEntry}},
                      {{"--set", rangeName + "=" + formatNumber(hi + 1.0f)},
                       {"out of range", formatNumber(lo) + " .. " + formatNumber(hi)}},
                      {{"--set", rangeName + "=" + formatNumber(lo - 1.0f)}, {"out of range"}},
                      {{"--set", rangeName + "=abc"}, {"expected a number"}},
                      {{"--set", rangeName}, {"expected NAME=VALUE"}},
                  });
}

INSTANTIATE_TEST_SUITE_P(Effects, ToolParamErrorTest, ::testing::Values(HARNESS_FAKE_PLUGIN_PATH, QUORL_PLUGIN_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // plug-in path cannot serve as one. Building a std::string makes this
                             // compare text and not pointers.
                             return std::string(info.param) == HARNESS_FAKE_PLUGIN_PATH ? "Fake" : "QuorlWater";
                         });

// ---------------------------------------------------------------------------
// With the test effect: exact answers.

// An 8x8 picture with distinct quadrants and translucent pixels, straight alpha.
Image quadrants()
{
    Image img(8, 8);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 128}, {200, 100, 50, 0}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* c = colours[(y / 4) * 2 + x / 4];
            std::copy(c, c + 4, img.at(x, y));
        }
    return img;
}

TEST_F(ToolTest, FakeCopyKeepsStraightAlphaAndOrientation)
{
    std::string error;
    const Image in = quadrants();
    ASSERT_TRUE(qrender::writePng(path("in.png"), in, &error)) << error;
    const RunResult r = runTool({"-i", path("in.png"), "--size", "8x8", "--frames", "1", "--set", "Mode=Copy", "-o",
                                 path("out"), "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image out = readImage(path("out/frame_0001.png"));
    ASSERT_EQ(out.width, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* want = in.at(x, y);
            const uint8_t* got = out.at(x, y);
            EXPECT_EQ(got[3], want[3]) << x << "," << y;
            for (int c = 0; c < 3; ++c) {
                // Straight colour survives premultiply + unpremultiply to within rounding;
                // invisible pixels carry no colour.
                const int expected = want[3] ? want[c] : 0;
                EXPECT_NEAR(got[c], expected, 2) << x << "," << y << " channel " << c;
            }
        }
}

// Clips of every common size and format play through (the test effect copies
// the input, fitted into the viewport): one line of error at most, never a
// crash. Three frames of a one-frame clip also loop it.
TEST_F(ToolTest, FakeCopyPlaysEveryKindOfClip)
{
    const std::vector<tooltest::Clip> clips = tooltest::clipTable();
    std::string error;
    ASSERT_TRUE(tooltest::makeClips(dir_, clips, &error)) << error;
    for (const tooltest::Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string out = path(c.name + ".out");
        const RunResult r = runTool({"-i", path(c.name), "--size", "24x24", "--frames", "3", "--set", "Mode=Copy", "-o",
                                     out, "--plugin", kFake});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        ASSERT_EQ(listFolder(out).size(), 3u);
        // The fitted clip covers the viewport's centre: opaque where the clip is.
        const Image frame = readImage(out + "/frame_0003.png");
        if (!c.alpha) {
            EXPECT_EQ(frame.at(12, 12)[3], 255);
        }
    }
    // A file that is not a video, and one cut short, end with one line each.
    {
        std::ofstream(path("noise.mp4")) << std::string(4096, 'x');
        std::ifstream whole(path(clips[0].name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        std::ofstream(path("cut.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    for (const char* name : {"noise.mp4", "cut.mp4"}) {
        SCOPED_TRACE(name);
        const RunResult r = runTool({"-i", path(name), "--size", "24x24", "--frames", "2", "-o",
                                     path(std::string(name) + ".out"), "--plugin", kFake});
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_EQ(r.output.rfind("quorl-render: error: ", 0), 0u) << describe(r);
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << describe(r);
    }
}

// Every codec writes a clip that reads back with its frame count and size;
// alpha survives where the codec keeps it (elsewhere the picture is over
// black), colours within the codec's loss. The picture's quadrants are flat
// over whole compression blocks, so only a codec's quantisation shows.
TEST_F(ToolTest, FakeCopyEveryCodecReadsBack)
{
    Image in(16, 16);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 128}, {200, 100, 50, 0}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::copy(colours[(y / 8) * 2 + x / 8], colours[(y / 8) * 2 + x / 8] + 4, in.at(x, y));
    std::string error;
    ASSERT_TRUE(qrender::writePng(path("in.png"), in, &error)) << error;
    struct Case {
        const char* codec;  // empty: the extension's default
        const char* file;
        bool alpha;
        int tolerance;
    };
    const Case cases[] = {
        {"", "default.mp4", false, 12},
        {"h264", "h264.mov", false, 12},
        {"mpeg4", "mpeg4.mkv", false, 12},
        {"", "default.mov", true, 2},
        {"vp9", "vp9.webm", true, 12},
        {"hap", "hap.mov", false, 10},
        {"hap_alpha", "hap.alpha.mov", true, 10},
        {"prores_4444", "prores.mov", true, 6},
        {"prores_4444", "prores.mkv", true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.file);
        std::vector<std::string> args = {"-i",    path("in.png"), "--size", "16x16",      "--frames", "3",
                                         "--set", "Mode=Copy",    "-o",     path(c.file), "--plugin", kFake};
        if (*c.codec)
            args.insert(args.end(), {"--codec", c.codec});
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        qrender::VideoReader reader;
        ASSERT_TRUE(reader.open(path(c.file), &error)) << error;
        Image frame;
        int frames = 0;
        while (reader.next(&frame, &error)) {
            ++frames;
            ASSERT_EQ(frame.width, 16);
            ASSERT_EQ(frame.height, 16);
            for (int q = 0; q < 4; ++q) {
                const uint8_t* want = colours[q];
                const uint8_t* got = frame.at((q % 2) * 8 + 4, (q / 2) * 8 + 4);
                const int alpha = c.alpha ? want[3] : 255;
                EXPECT_NEAR(got[3], alpha, c.alpha ? c.tolerance : 0) << "quadrant " << q;
                if (c.alpha && want[3] < 128)
                    continue;  // colour under little coverage is not kept exactly
                for (int k = 0; k < 3; ++k) {
                    const int colour = c.alpha ? want[k] : (want[k] * want[3] + 127) / 255;
                    EXPECT_NEAR(got[k], colour, c.tolerance) << "quadrant " << q << " channel " << k;
                }
            }
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(frames, 3);
    }
    // Codecs refuse what they cannot hold before anything is written.
    const RunResult odd =
        runTool({"--size", "18x16", "--frames", "1", "--codec", "hap", "-o", path("odd.mov"), "--plugin", kFake});
    EXPECT_EQ(odd.exitCode, 1);
    EXPECT_NE(odd.output.find("needs a width and height that are multiples of 4, got 18x16"), std::string::npos)
        << describe(odd);
    const RunResult wrong = runTool({"--frames", "1", "--codec", "hap", "-o", path("hap.mp4"), "--plugin", kFake});
    EXPECT_NE(wrong.output.find("--codec hap goes in .mov files, not .mp4"), std::string::npos) << describe(wrong);
    EXPECT_FALSE(pathExists(path("odd.mov")));
    EXPECT_FALSE(pathExists(path("hap.mp4")));
}

// What ffprobe says of a file's first stream of a kind ("v" or "a"), as
// "key=value" lines.
std::string probe(const std::string& file, const std::string& kind, const std::string& entries)
{
    return runProgram("/usr/bin/env", {"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-count_frames",
                                       "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1", file})
        .output;
}

// A render follows its clip where no option says otherwise: its size
// (portrait stays portrait, a phone's sideways clip upright), its rate and
// length, its audio copied unchanged; each option still overrides; one line
// says what was written.
TEST_F(ToolTest, FakeRenderFollowsTheClip)
{
    RunResult made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000", "-t", "1.5", "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path("a30.mp4")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30", "-frames:v", "3", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", path("tall.mp4")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<Clip> phone;
    for (const Clip& c : clipTable())
        if (c.name.rfind("phone", 0) == 0)
            phone.push_back(c);
    std::string error;
    ASSERT_TRUE(makeClips(dir_, phone, &error)) << error;

    struct Case {
        std::string input, out;
        std::vector<std::string> options;
        std::string video;  // what ffprobe must say of the output's video
        std::string audio;  // and of its audio (empty: it has none)
        std::string said;   // in the summary line
    };
    const std::vector<Case> cases = {
        {"a30.mp4",
         "a30.out.mp4",
         {},
         "width=64\nheight=36\nr_frame_rate=30/1\nnb_read_frames=45\n",
         "codec_name=aac\n",
         "quorl-render: wrote 45 frames, 64x36 at 30 fps, h264, " + path("a30.out.mp4") + " (audio (aac) copied)"},
        {"a30.mp4",
         "a30.mov",
         {"--fps", "10", "--frames", "5", "--size", "32x32", "--codec", "h264"},
         "width=32\nheight=32\nr_frame_rate=10/1\nnb_read_frames=5\n",
         "codec_name=aac\n",
         "wrote 5 frames, 32x32 at 10 fps, h264"},
        {"a30.mp4",
         "a30.webm",
         {"--frames", "3"},
         "width=64\nheight=36\nr_frame_rate=30/1\nnb_read_frames=3\n",
         "",
         "(audio (aac) left out: .webm files do not take it)"},
        {"tall.mp4",
         "tall.out.mp4",
         {},
         "width=1080\nheight=1920\nr_frame_rate=30/1\nnb_read_frames=3\n",
         "",
         "wrote 3 frames, 1080x1920 at 30 fps"},
        {phone[0].name,
         "phone.mp4",
         {},
         "width=360\nheight=640\nr_frame_rate=24/1\nnb_read_frames=3\n",
         "",
         "wrote 3 frames, 360x640 at 24 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"-i",    path(c.input), "-o",       path(c.out),
                                         "--set", "Mode=Copy",   "--plugin", kFake};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_NE(r.output.find(c.said), std::string::npos) << describe(r);
        EXPECT_EQ(probe(path(c.out), "v", "width,height,r_frame_rate,nb_read_frames"), c.video);
        EXPECT_EQ(probe(path(c.out), "a", "codec_name"), c.audio);
    }
    // The audio is the clip's, as long as the video: 1.5 s, or 5 frames at 10 fps.
    auto audioSeconds = [&](const std::string& file) {
        const std::string said = probe(file, "a", "duration");
        return said.rfind("duration=", 0) == 0 ? std::stod(said.substr(9)) : 0.0;
    };
    EXPECT_NEAR(audioSeconds(path("a30.out.mp4")), 1.5, 0.05);
    EXPECT_NEAR(audioSeconds(path("a30.mov")), 0.5, 0.05);
}

// A variable-rate clip (30 fps for a second, then 10 fps; frame N grey
// 16 + 3N, lossless) renders at its base rate, each output frame the clip's
// frame due at that time.
TEST_F(ToolTest, FakeVariableRateClipRendersFramesAtTheirTimes)
{
    const RunResult made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x18:rate=30", "-t", "2", "-vf",
                                   "geq=lum='16+3*N':cb=128:cr=128,select='lt(n\\,30)+not(mod(n\\,3))'", "-fps_mode",
                                   "vfr", "-c:v", "ffv1", "-pix_fmt", "yuv420p", path("vfr.mkv")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const RunResult r = runTool({"-i", path("vfr.mkv"), "-o", path("out"), "--set", "Mode=Copy", "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const std::vector<std::string> frames = listFolder(path("out"));
    ASSERT_GE(frames.size(), 57u) << describe(r);  // 1.93 s or so at 30 fps
    for (size_t k = 0; k < frames.size(); ++k) {
        const Image img = readImage(path("out/") + frames[k]);
        const int shown = static_cast<int>(std::lround(img.at(16, 9)[0] * 219.0 / 255.0 / 3.0));
        const int due = k < 30 ? static_cast<int>(k) : static_cast<int>(k - k % 3);
        EXPECT_EQ(shown, due) << frames[k];
    }
}

// Damaged clips render what decodes, the last good frame held through what
// does not, for as long as the clip says it lasts, with a warning; files
// that are no clip stop before anything is written.
TEST_F(ToolTest, FakeDamagedClipsRenderWhatDecodes)
{
    std::string error;
    const std::vector<DamagedClip> clips = makeDamagedClips(dir_, &error);
    ASSERT_FALSE(clips.empty()) << error;
    for (const DamagedClip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string out = path(c.name + ".out");
        const RunResult r =
            runTool({"-i", path(c.name), "--size", "32x18", "-o", out, "--set", "Mode=Copy", "--plugin", kFake});
        if (!c.opens) {
            EXPECT_EQ(r.exitCode, 1) << describe(r);
            EXPECT_EQ(r.output.rfind("quorl-render: error: ", 0), 0u) << describe(r);
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << describe(r);
            EXPECT_FALSE(pathExists(out));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(listFolder(out).size(), static_cast<size_t>(std::lround(c.seconds * 30))) << describe(r);
        if (c.warns) {
            EXPECT_NE(r.output.find("quorl-render: warning: damaged data in '" + path(c.name) + "'"), std::string::npos)
                << describe(r);
        }
    }
}

// YUV outputs carry the matrix, range and primaries they were made with
// (BT.709, limited range), and FFmpeg's own decoder, left to its defaults,
// gets the colours back within the codec's loss. The PNG is written without
// gAMA and cHRM chunks (libpng's reader would change the pixels by them);
// the conversion from YUV is FFmpeg's default for the tags.
TEST_F(ToolTest, FakeYuvOutputsAreTaggedAndReadBackByFFmpeg)
{
    Image in(64, 64);
    const uint8_t colours[4][3] = {{230, 40, 30}, {40, 200, 60}, {30, 50, 220}, {128, 128, 128}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* c = colours[(y / 32) * 2 + x / 32];
            uint8_t* p = in.at(x, y);
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    std::string error;
    ASSERT_TRUE(qrender::writePng(path("in.png"), in, &error)) << error;
    struct Case {
        const char* codec;
        const char* file;
        int tolerance;
    };
    for (const Case& c : {Case{"h264", "h264.mp4", 4}, Case{"mpeg4", "mpeg4.mkv", 6}, Case{"vp9", "vp9.webm", 6},
                          Case{"prores_4444", "prores.mov", 3}}) {
        SCOPED_TRACE(c.file);
        const RunResult r = runTool({"-i", path("in.png"), "--frames", "2", "--codec", c.codec, "-o", path(c.file),
                                     "--set", "Mode=Copy", "--plugin", kFake});
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(probe(path(c.file), "v", "color_range,color_space,color_primaries"),
                  "color_range=tv\ncolor_space=bt709\ncolor_primaries=bt709\n");
        const std::string png = path(c.file) + ".png";
        const RunResult decoded =
            ffmpeg({"-i", path(c.file), "-frames:v", "1", "-vf", "setparams=color_primaries=unknown:color_trc=unknown",
                    "-pix_fmt", "rgb24", png});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
        const Image out = readImage(png);
        ASSERT_EQ(out.width, 64);
        for (int q = 0; q < 4; ++q)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out.at((q % 2) * 32 + 16, (q / 2) * 32 + 16)[k], colours[q][k], c.tolerance)
                    << "quadrant " << q << " channel " << k;
    }
}

TEST_F(ToolTest, FakePremultipliedInputIsNotPremultipliedAgain)
{
    std::string error;
    Image in(2, 2);
    for (int k = 0; k < 4; ++k) {
        const uint8_t px[4] = {100, 50, 0, 128};  // premultiplied: straight (199, 100, 0)
        std::copy(px, px + 4, &in.rgba[k * 4]);
    }
    ASSERT_TRUE(qrender::writePng(path("in.png"), in, &error)) << error;
    const RunResult r = runTool({"-i", path("in.png"), "--premultiplied", "--size", "8x8", "--frames", "1", "--set",
                                 "Mode=1", "-o", path("out"), "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image out = readImage(path("out/frame_0001.png"));
    EXPECT_NEAR(out.at(3, 3)[0], 199, 1);
    EXPECT_NEAR(out.at(3, 3)[1], 100, 1);
    EXPECT_EQ(out.at(3, 3)[3], 128);
}

TEST_F(ToolTest, FakeSettingsAndHostTimeReachThePlugin)
{
    // Clear mode paints (Gain / 10, Blue_Level, time / 10); frame i is sent time i / fps.
    const RunResult r = runTool({"--size", "16x16", "--frames", "3", "--fps", "10", "--set", "Gain=5", "--set",
                                 "blue_level=0.5", "--set", "Mode=clear", "-o", path("out"), "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image first = readImage(path("out/frame_0001.png"));
    const Image third = readImage(path("out/frame_0003.png"));
    EXPECT_EQ(std::vector<uint8_t>(first.at(5, 5), first.at(5, 5) + 4), (std::vector<uint8_t>{128, 128, 0, 255}));
    EXPECT_EQ(third.at(5, 5)[2], 5);  // 0.2 s / 10 * 255
}

// A look sets what it names; --set after it wins; a look for another
// plug-in stops the render before anything is written.
TEST_F(ToolTest, FakeLookThenSetsOverIt)
{
    std::ofstream(path("look.json")) << R"({"plugin": "Fake Effect", "id": "FAKE",
        "parameters": {"Gain": 5, "Mode": "Clear", "Blue_Level": 1}})";
    const RunResult r = runTool({"--look", path("look.json"), "--set", "Blue_Level=0.5", "--size", "8x8", "--frames",
                                 "1", "-o", path("out"), "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image out = readImage(path("out/frame_0001.png"));
    EXPECT_NEAR(out.at(1, 1)[0], 128, 2);  // Gain 5 / 10 from the look
    EXPECT_NEAR(out.at(1, 1)[1], 128, 2);  // Blue_Level 0.5 from --set

    const RunResult other =
        runTool({"--look", path("look.json"), "--size", "8x8", "--frames", "1", "-o", path("real"), "--plugin", kReal});
    EXPECT_EQ(other.exitCode, 1) << describe(other);
    EXPECT_NE(other.output.find("it is for Fake Effect (FAKE), not Quorl Water"), std::string::npos) << describe(other);
    EXPECT_FALSE(pathExists(path("real")));
}

TEST_F(ToolTest, FakeBackgroundMakesOpaqueFrames)
{
    std::string error;
    ASSERT_TRUE(qrender::writePng(path("in.png"), quadrants(), &error)) << error;
    const RunResult r = runTool({"-i", path("in.png"), "--size", "8x8", "--frames", "1", "--set", "Mode=Copy",
                                 "--background", "#336699", "-o", path("out"), "--plugin", kFake});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Image out = readImage(path("out/frame_0001.png"));
    EXPECT_EQ(std::vector<uint8_t>(out.at(7, 7), out.at(7, 7) + 4), (std::vector<uint8_t>{0x33, 0x66, 0x99, 255}));
    EXPECT_EQ(std::vector<uint8_t>(out.at(0, 0), out.at(0, 0) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Blue at half coverage over the background.
    EXPECT_NEAR(out.at(0, 7)[0], 0x33 / 2, 1);
    EXPECT_NEAR(out.at(0, 7)[2], (255 + 0x99) / 2, 1);
    EXPECT_EQ(out.at(0, 7)[3], 255);

    // A picture background is scaled to cover the frame.
    Image green(3, 3);
    for (size_t p = 0; p < green.rgba.size(); p += 4)
        green.rgba[p + 1] = green.rgba[p + 3] = 200;
    ASSERT_TRUE(qrender::writePng(path("bg.png"), green, &error)) << error;
    const RunResult again = runTool({"-i", path("in.png"), "--size", "8x8", "--frames", "1", "--set", "Mode=Copy",
                                     "--background", path("bg.png"), "-o", path("out2"), "--plugin", kFake});
    ASSERT_EQ(again.exitCode, 0) << describe(again);
    const Image over = readImage(path("out2/frame_0001.png"));
    // Translucent green counts as over black: 200 * 200 / 255.
    EXPECT_EQ(std::vector<uint8_t>(over.at(7, 7), over.at(7, 7) + 4), (std::vector<uint8_t>{0, 157, 0, 255}));
}

TEST_F(ToolTest, FakeFailureMidRunRemovesWhatWasWritten)
{
    // Fail mode refuses from 0.1 s on: frames 1..3 (0, 0.04, 0.08 s) succeed first.
    for (const char* out : {"frames", "clip.mov"}) {
        const RunResult r = runTool({"--size", "16x16", "--frames", "6", "--set", "Mode=Fail", "-o", path(out),
                                     "--contact-sheet", path("sheet.png"), "--plugin", kFake});
        EXPECT_NE(r.exitCode, 0) << out;
        EXPECT_NE(r.output.find("failed to process frame 4"), std::string::npos) << r.output;
        EXPECT_FALSE(pathExists(path("frames"))) << out;
        EXPECT_FALSE(pathExists(path("clip.mov")));
        EXPECT_FALSE(pathExists(path(".clip.mov.partial")));
        EXPECT_FALSE(pathExists(path("sheet.png")));
    }
}

// Shader texts read from a folder (FX_SHADER_DIR) with a typo: the render
// prints the plug-in's one line for it at its file and line, exits 1 and
// leaves nothing behind, whether the programs fail at initialise or while
// going live (after frames of the input were written).
struct TypoCase {
    const char* name;
    const char* file;                         // under the scratch tree
    std::string (*edit)(const std::string&);  // the broken text from the file's own
    int (*line)(const std::string&);          // the line the message must name, from the file's own text
    std::vector<std::string> args;
};

void PrintTo(const TypoCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char* kCommonTypo = "float fxTypoProbe() { return heet; }\n";

const TypoCase kTypoCases[] = {
    {"EffectText", kWaterFile, typoWater, [](const std::string& t) { return lineOf(t, kWaterLast); }, {}},
    {"EffectTextGoingLive",
     kWaterFile,
     typoWater,
     [](const std::string& t) { return lineOf(t, kWaterLast); },
     {"--going-live"}},
    {"FrameworkText",
     "framework/shaders/common.glsl",
     [](const std::string& t) { return t + kCommonTypo; },
     [](const std::string& t) { return lineOf(t + kCommonTypo, "fxTypoProbe"); },
     {}},
};

class RenderTypo : public ToolTest, public ::testing::WithParamInterface<TypoCase> {};

TEST_P(RenderTypo, PrintsTheLineAtItsFileAndExitsOne)
{
    const TypoCase& c = GetParam();
    const std::string tree = path("tree");
    mkdir(tree.c_str(), 0755);
    ASSERT_TRUE(copyShaderTree(tree));
    const std::string file = tree + "/" + c.file;
    const std::string text = readWhole(file);
    const int line = c.line(text);
    ASSERT_GT(line, 0);
    ASSERT_TRUE(saveInPlace(file, c.edit(text)));

    for (const char* out : {"frames", "clip.mov"}) {
        std::vector<std::string> args = {"--size", "64x36", "--frames", "4", "-o", path(out), "--plugin", kReal};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runProgram(QUORL_RENDER_PATH, args, {"FX_SHADER_DIR=" + tree});
        EXPECT_EQ(r.exitCode, 1) << out << "\n" << r.output;
        const std::string expected = std::string(c.file) + ":" + std::to_string(line) + ": ";
        const size_t at = r.output.find("\n" + expected);
        ASSERT_NE(at, std::string::npos) << "no line starting " << expected << " in:\n" << r.output;
        const std::string said = r.output.substr(at + 1, r.output.find('\n', at + 1) - at - 1);
        EXPECT_NE(said.find("heet"), std::string::npos) << said;
        EXPECT_EQ(said.back(), ')') << "the passes that hold it end the line: " << said;
        EXPECT_NE(r.output.find("quorl-render: error: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("quorl-render: wrote"), std::string::npos) << r.output;
        EXPECT_FALSE(pathExists(path(out))) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, RenderTypo, ::testing::ValuesIn(kTypoCases),
                         [](const ::testing::TestParamInfo<TypoCase>& info) { return std::string(info.param.name); });

}  // namespace
