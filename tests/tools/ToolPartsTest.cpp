// Tests of quorl-render's pieces that need no plug-in: --set resolution,
// frame patterns, the demo performer and picture fitting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "ClipTable.h"
#include "Demo.h"
#include "Image.h"
#include "Inputs.h"
#include "Look.h"
#include "Params.h"
#include "PluginLog.h"
#include "Png.h"
#include "ToolRunner.h"
#include "Video.h"
#include "kit/FFGL.h"

namespace {

using qrender::Image;
using qrender::ParamInfo;

std::vector<ParamInfo> sampleTable()
{
    ParamInfo palette;
    palette.index = 0;
    palette.name = palette.displayName = "Palette";
    palette.type = FF_TYPE_OPTION;
    palette.entries = {"Ocean", "Aqua", "Ice"};
    palette.entryValues = {0, 1, 2};
    ParamInfo scale;
    scale.index = 1;
    scale.name = "Ripple_Scale";
    scale.displayName = "Ripple Scale";
    scale.type = FF_TYPE_STANDARD;
    scale.min = 0.5f;
    scale.max = 10.0f;
    ParamInfo toggle;
    toggle.index = 2;
    toggle.name = toggle.displayName = "Glow";
    toggle.type = FF_TYPE_BOOLEAN;
    ParamInfo text;
    text.index = 3;
    text.name = text.displayName = "Caption";
    text.type = FF_TYPE_TEXT;
    return {palette, scale, toggle, text};
}

TEST(ResolveSetting, AcceptsNamesLabelsIndicesAndValuesInRange)
{
    struct Case {
        const char* setting;
        int index;
        float value;
    };
    const Case cases[] = {
        {"Palette=Ice", 0, 2.0f},        {"Palette=aqua", 0, 1.0f},     {"Palette=0", 0, 0.0f},
        {"palette=Aqua", 0, 1.0f},       {"Ripple_Scale=10", 1, 10.0f}, {"Ripple Scale=0.5", 1, 0.5f},
        {"Ripple_Scale=2.25", 1, 2.25f}, {"Glow=on", 2, 1.0f},          {"Glow=0", 2, 0.0f},
    };
    const std::vector<ParamInfo> table = sampleTable();
    for (const Case& c : cases) {
        int index = -1;
        float value = -1.0f;
        std::string error;
        EXPECT_TRUE(qrender::resolveSetting(table, c.setting, &index, &value, &error)) << c.setting << ": " << error;
        EXPECT_EQ(index, c.index) << c.setting;
        EXPECT_FLOAT_EQ(value, c.value) << c.setting;
    }
}

TEST(ResolveSetting, RefusesWithTheValidChoices)
{
    struct Case {
        const char* setting;
        const char* said;
    };
    const Case cases[] = {
        {"Nope=1", "unknown parameter 'Nope'; valid names: Palette, Ripple_Scale, Glow, Caption"},
        {"Palette=Lava", "valid: Ocean, Aqua, Ice (or an index 0..2)"},
        {"Palette=3", "valid: Ocean, Aqua, Ice"},
        {"Palette=1.5", "valid: Ocean, Aqua, Ice"},
        {"Ripple_Scale=10.5", "out of range 0.5 .. 10"},
        {"Ripple_Scale=0.49", "out of range 0.5 .. 10"},
        {"Ripple_Scale=nan", "expected a number in 0.5 .. 10"},
        {"Ripple_Scale=", "expected a number"},
        {"Glow=maybe", "expected on/off"},
        {"Caption=hello", "cannot be set"},
        {"=3", "expected NAME=VALUE"},
        {"Palette", "expected NAME=VALUE"},
    };
    const std::vector<ParamInfo> table = sampleTable();
    for (const Case& c : cases) {
        int index = -1;
        float value = -1.0f;
        std::string error;
        EXPECT_FALSE(qrender::resolveSetting(table, c.setting, &index, &value, &error)) << c.setting;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.setting << ": " << error;
    }
}

TEST(ParamTable, ShowsEntriesRangesAndDefaultsByLabel)
{
    std::vector<ParamInfo> table = sampleTable();
    table[0].defaultValue = 1.0f;
    table[1].defaultValue = 3.0f;
    const std::string text = qrender::formatParamTable(table);
    EXPECT_NE(text.find("0  Palette       Palette       option   Ocean, Aqua, Ice  Aqua"), std::string::npos) << text;
    EXPECT_NE(text.find("1  Ripple_Scale  Ripple Scale  range    0.5 .. 10         3"), std::string::npos) << text;
}

// A look names every parameter a look holds, options by label, switches as
// true/false, and reads back to the same values; a look naming only some
// parameters sets only those.
TEST(Looks, WriteAndReadBackByName)
{
    std::vector<ParamInfo> table = sampleTable();
    ParamInfo fire;
    fire.index = 4;
    fire.name = fire.displayName = "Fire";
    fire.type = FF_TYPE_EVENT;
    table.push_back(fire);
    const qrender::PluginIdentity plugin{"Quorl Water", "QRWT"};
    const std::vector<float> values = {2.0f, 0.7f, 1.0f, 0.0f, 1.0f};
    const std::string text = qrender::lookText(plugin, table, values);
    EXPECT_EQ(text, "{\n  \"plugin\": \"Quorl Water\",\n  \"id\": \"QRWT\",\n  \"parameters\": {\n"
                    "    \"Palette\": \"Ice\",\n    \"Ripple_Scale\": 0.7,\n    \"Glow\": true\n  }\n}\n");
    const std::string dir = tooltest::freshFolder("looks");
    std::string error;
    ASSERT_TRUE(qrender::writeLook(dir + "/a.json", plugin, table, values, &error)) << error;
    std::vector<std::pair<int, float>> read;
    ASSERT_TRUE(qrender::readLook(dir + "/a.json", plugin, table, &read, &error)) << error;
    EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{0, 2.0f}, {1, 0.7f}, {2, 1.0f}}));
    std::ofstream(dir + "/part.json") << R"({"id": "QRWT", "parameters": {"ripple_scale": 7, "Palette": 1}})";
    ASSERT_TRUE(qrender::readLook(dir + "/part.json", plugin, table, &read, &error)) << error;
    EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{1, 7.0f}, {0, 1.0f}}));
    tooltest::removeFolder(dir);
}

// Whatever a file holds, reading it ends in one line naming the file and
// what is wrong (with the line and column where that is known), never an
// exception or a crash, and nothing half-applied.
TEST(Looks, RefuseWithAMessageNamingWhatIsWrong)
{
    const std::vector<ParamInfo> table = sampleTable();
    const qrender::PluginIdentity plugin{"Quorl Water", "QRWT"};
    auto values = [](const std::string& inside) { return "{\"id\": \"QRWT\", \"parameters\": {" + inside + "}}"; };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepValue = values("\"Ripple_Scale\": " + std::string(14, '[') + "1" + std::string(14, ']'));
    struct Case {
        std::string text;  // kNoFile, kFolder or the file's bytes
        std::string message;
    };
    const std::string kNoFile = "\x01no file", kFolder = "\x01folder";
    const std::vector<Case> cases = {
        {kNoFile, "cannot read it: No such file or directory"},
        {kFolder, "it is a folder, not a look file"},
        {"", "not valid JSON: parse error at line 1, column 1"},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not valid JSON: parse error at line 1, column 1"},
        {std::string(2 << 20, ' '), "larger than 1024 kB"},
        {"{\"id\": \"QRWT\", \"parameters\": {\"Palette\": \"Aqua\",}}", "not valid JSON: parse error at line 1"},
        {"[1, 2]", "no \"parameters\" object"},
        {deep, "nested deeper than 16 levels at line 1, column 17"},
        {"{\"id\": \"QRWT\",\n \"parameters\": {\"Ripple_Scale\": 1e400}}",
         "number 1e400 at line 2, column 33 is out of range"},
        {values("\"Ripple_Scale\": 1e39"), "value 1e+39 for Ripple_Scale is out of range 0.5 .. 10"},
        {values("\"Ripple_Scale\": -1e39"), "out of range 0.5 .. 10"},
        {values("\"Ripple_Scale\": 10.1"), "value 10.1 for Ripple_Scale is out of range"},
        {values("\"Ripple_Scale\": true"), "bad value 'true' for Ripple_Scale: expected a number"},
        {values("\"Palette\": false"), "bad value 'false' for option Palette"},
        {values("\"Glow\": \"maybe\""), "bad value 'maybe' for Glow"},
        {values("\"Glow\": 2"), "bad value '2' for Glow"},
        {values("\"Ripple_Scale\": \"wide\""), "bad value 'wide' for Ripple_Scale"},
        {values("\"Ripple_Scale\": \"" + std::string(5000, 'w') + "\""), "(5000 characters)"},
        {values("\"Ripple_Scale\": null"), "bad value null for Ripple_Scale"},
        {deepValue, "bad value [[[[[[[[[[[[[[1]]]]]]]]]]]]]] for Ripple_Scale"},
        {values("\"Ripple_Scale\": [" + std::string(3000, '7') + "]"), "number 77777777"},
        {values("\"Ripple_Scale\": [" + std::string(3000, '[') + "]"), "nested deeper than 16 levels"},
        {values("\"Ripple_Scale\": {\"a\": \"" + std::string(3000, 'x') + "\"}"), "bad value {\"a\":\"xxxx"},
        {values("\"" + std::string(3000, 'k') + "\": 1"), "unknown parameter 'kkkk"},
        {"{\"plugin\": \"Quorl Echo\", \"id\": \"QREC\", \"parameters\": {}}",
         "it is for Quorl Echo (QREC), not Quorl Water (QRWT)"},
        {"{\"plugin\": \"Other\", \"parameters\": {}}", "it is for Other, not Quorl Water (QRWT)"},
        {"{\"parameters\": {\"Ripple_Scale\": 2}}", "it names no plug-in: give \"id\": \"QRWT\""},
        {"{\"id\": 7, \"parameters\": {}}", "it names no plug-in"},
        {values("\"Wobble\": 1"), "unknown parameter 'Wobble'"},
        {values("\"Palette\": \"Mauve\""), "bad value 'Mauve' for option Palette"},
        {values("\"Ripple_Scale\": 11"), "value 11 for Ripple_Scale is out of range"},
        {values("\"Caption\": \"hi\""), "Caption (text) cannot be set"},
    };
    const std::string dir = tooltest::freshFolder("badlooks");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/look" + std::to_string(n++) + ".json";
        if (c.text == kFolder) {
            mkdir(path.c_str(), 0755);
        } else if (c.text != kNoFile) {
            std::ofstream(path, std::ios::binary) << c.text;
        }
        SCOPED_TRACE(c.message);
        std::vector<std::pair<int, float>> read = {{9, 9.0f}};
        std::string error;
        EXPECT_FALSE(qrender::readLook(path, plugin, table, &read, &error));
        EXPECT_EQ(error.rfind("look '" + path + "': ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error.substr(0, 400);
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_LT(error.size(), 400u) << error.substr(0, 400);
        EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{9, 9.0f}}));  // nothing half-applied
    }
    tooltest::removeFolder(dir);
}

// Numbers reach the plug-in as the file spells them, the edges of a range
// included.
TEST(Looks, ReadNumbersAsWritten)
{
    const std::vector<ParamInfo> table = sampleTable();
    const qrender::PluginIdentity plugin{"Quorl Water", "QRWT"};
    std::vector<std::pair<int, float>> read;
    std::string error;
    ASSERT_TRUE(qrender::parseLook(R"({"id": "QRWT", "parameters": {"Ripple_Scale": 1.9, "Glow": false}})", "t.json",
                                   plugin, table, &read, &error))
        << error;
    EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{1, 1.9f}, {2, 0.0f}}));
    ASSERT_TRUE(qrender::parseLook(R"({"id": "QRWT", "parameters": {"Ripple_Scale": 10.0, "Palette": 2}})", "t.json",
                                   plugin, table, &read, &error))
        << error;
    EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{1, 10.0f}, {0, 2.0f}}));
}

// Which plug-in a look is for: the id decides where the look has one (a
// plug-in may be renamed); a look without one goes by the plug-in's name.
TEST(Looks, MatchedByIdElseByName)
{
    const std::vector<ParamInfo> table = sampleTable();
    const qrender::PluginIdentity plugin{"Quorl Water", "QRWT"};
    struct Case {
        const char* who;  // the look's "plugin" and "id" members
        bool accepted;
    };
    const Case cases[] = {
        {R"("plugin": "Quorl Water", "id": "QRWT")", true},
        {R"("plugin": "Water, renamed", "id": "QRWT")", true},
        {R"("id": "QRWT")", true},
        {R"("plugin": "Quorl Water")", true},
        {R"("plugin": "Quorl Water", "id": "")", true},
        {R"("plugin": "Quorl Water", "id": 7)", true},  // an id that is no text is none
        {R"("plugin": "Quorl Water", "id": "QREC")", false},
        {R"("plugin": "Quorl Echo")", false},
        {R"("plugin": "quorl water")", false},
        {"", false},
    };
    const std::string dir = tooltest::freshFolder("lookmatch");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string path = dir + "/look" + std::to_string(n++) + ".json";
        std::ofstream(path) << "{" << c.who << (c.who[0] ? ", " : "") << R"("parameters": {"Glow": true}})";
        std::vector<std::pair<int, float>> read;
        std::string error;
        EXPECT_EQ(qrender::readLook(path, plugin, table, &read, &error), c.accepted) << error;
        if (c.accepted)
            EXPECT_EQ(read, (std::vector<std::pair<int, float>>{{2, 1.0f}}));
        else
            EXPECT_NE(error.find(c.who[0] ? "it is for " : "it names no plug-in"), std::string::npos) << error;
    }
    tooltest::removeFolder(dir);
}

// The plug-in's live-shader lines as the tools tell them apart: a line that
// looks like an error but is not (a path with a space, no line number) must
// not show as one, and every marked line is told by its start only.
TEST(PluginLogLines, ToldApartByTheirForm)
{
    using qrender::LogKind;
    const struct {
        const char* line;
        LogKind kind;
    } cases[] = {
        {"shaders reloaded: effects/water/water.glsl", LogKind::Reloaded},
        {"shaders reloaded: effects/water/water.glsl, framework/shaders/common.glsl", LogKind::Reloaded},
        {"shaders reload failed: effects/water/water.glsl", LogKind::ReloadFailed},
        {"effects/water/water.glsl:140: 'heet' undeclared (main, state)", LogKind::ShaderError},
        {"framework/shaders/common.glsl:7: syntax error, unexpected IDENTIFIER (main)", LogKind::ShaderError},
        {"shader file missing: effects/water/water.glsl (keeping the last text)", LogKind::FileNote},
        {"shader file empty: effects/water/water.glsl (keeping the last text)", LogKind::FileNote},
        {"shader file not found: effects/water/water.glsl (using the built-in text)", LogKind::FileNote},
        {"effects/water/water.glsl: 'heet' undeclared", LogKind::Other},
        {"effects/water/water.glsl:140:", LogKind::Other},
        {"effects/water/water.glsl:14a: x", LogKind::Other},
        {"my effects/water.glsl:140: x", LogKind::Other},
        {"error: linking with uncompiled/unspecialized shader", LogKind::Other},
        {":140: x", LogKind::Other},
        {"Quorl Water: shaders reloaded: effects/water/water.glsl", LogKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qrender::classifyLogLine(c.line), c.kind) << c.line;
}

TEST(ExpandPattern, StartsAtZeroOrOneAndStopsAtTheFirstGap)
{
    const std::string dir = tooltest::freshFolder("pattern");
    const Image tiny(2, 2);
    std::string error;
    for (int i : {1, 2, 3, 5}) {
        char name[64];
        std::snprintf(name, sizeof name, "/f_%03d.png", i);
        ASSERT_TRUE(qrender::writePng(dir + name, tiny, &error)) << error;
    }
    const std::vector<std::string> files = qrender::expandPattern(dir + "/f_%03d.png");
    EXPECT_EQ(files, (std::vector<std::string>{dir + "/f_001.png", dir + "/f_002.png", dir + "/f_003.png"}));
    EXPECT_TRUE(qrender::expandPattern(dir + "/g_%03d.png").empty());
    EXPECT_TRUE(qrender::expandPattern(dir + "/f_%03d_%d.png").empty());  // two numbers: not a pattern
    EXPECT_TRUE(qrender::expandPattern(dir + "/f_%s.png").empty());
    tooltest::removeFolder(dir);
}

// Played past its last frame, every kind of sequence starts over at its first
// frame and keeps the order: frame i is picture i mod n, however far on.
TEST(FrameSources, LoopPastTheirLastFrame)
{
    const std::string dir = tooltest::freshFolder("loop");
    const int count = 3;
    std::vector<Image> pictures;
    std::string error;
    mkdir((dir + "/seq").c_str(), 0755);
    qrender::VideoWriter writer;
    ASSERT_TRUE(writer.open(dir + "/clip.mov", 6, 4, 24.0, &error)) << error;  // lossless
    for (int i = 0; i < count; ++i) {
        Image p(6, 4);
        for (size_t k = 0; k < p.rgba.size(); k += 4)
            p.rgba[k] = static_cast<uint8_t>(60 * (i + 1)), p.rgba[k + 3] = 255;
        char name[64];
        std::snprintf(name, sizeof name, "/seq/f_%02d.png", i + 1);
        ASSERT_TRUE(qrender::writePng(dir + name, p, &error)) << error;
        ASSERT_TRUE(writer.write(p, &error)) << error;
        pictures.push_back(p);
    }
    ASSERT_TRUE(writer.finish(&error)) << error;
    for (const std::string& input : {dir + "/seq", dir + "/seq/f_%02d.png", dir + "/clip.mov"}) {
        SCOPED_TRACE(input);
        auto source = qrender::openInput(input, 6, 4, 24.0, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->length(), count);
        for (int i = 0; i < 3 * count + 1; ++i) {
            Image frame;
            ASSERT_TRUE(source->frame(i, &frame, &error)) << "frame " << i << ": " << error;
            EXPECT_EQ(frame.rgba, pictures[i % count].rgba) << "frame " << i;
        }
    }
    tooltest::removeFolder(dir);
}

// A clip whose frame N is grey 16 + 3N (luma, lossless), 30 fps for a
// second and then every third frame: 10 fps, its timestamps saying so.
// The frame shown at a time is the last one due by then, in the clip's
// first pass and after it loops; the count of frames is estimated from the
// duration where the container keeps none (Matroska, WebM).
TEST(FrameSources, VideoPlaysByItsTimestamps)
{
    const std::string dir = tooltest::freshFolder("vfr");
    const std::string clip = dir + "/vfr.mkv", webm = dir + "/cfr.webm";
    tooltest::RunResult made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-t", "2", "-vf",
                                                 "geq=lum='16+3*N':cb=128:cr=128,select='lt(n\\,30)+not(mod(n\\,3))'",
                                                 "-fps_mode", "vfr", "-c:v", "ffv1", "-pix_fmt", "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-t", "2", "-c:v", "libvpx-vp9",
                             "-deadline", "realtime", webm});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string error;
    auto source = qrender::openInput(clip, 64, 36, 24.0, &error);
    ASSERT_TRUE(source) << error;
    ASSERT_TRUE(source->timed());
    EXPECT_EQ(source->rate(), 30.0);
    ASSERT_GT(source->duration(), 1.9);
    // Which source frame is due at t (30 fps, then only every third).
    auto due = [](double t) {
        const int n = static_cast<int>(std::floor(t * 30.0 + 1e-6));
        return n < 30 ? n : n - n % 3;
    };
    auto shown = [](const Image& img) { return static_cast<int>(std::lround(img.at(8, 8)[0] * 219.0 / 255.0 / 3.0)); };
    Image frame;
    for (int k = 0; k < 58; ++k) {
        const double t = k / 30.0;
        bool changed = false;
        ASSERT_TRUE(source->frameAt(t, &frame, &changed, &error)) << error;
        EXPECT_EQ(shown(frame), due(t)) << "at " << t << " s";
        EXPECT_EQ(changed, k < 30 || k % 3 == 0) << "at " << t << " s";
    }
    // The preview's case: the frame due at 0.83 s is the 25th (index 24), not the 17th of an average rate.
    bool changed = false;
    ASSERT_TRUE(source->frameAt(0.83, &frame, &changed, &error)) << error;
    EXPECT_EQ(source->frameIndex(), 24);
    // Looped: a second pass from its first frame.
    const double pass = source->duration();
    ASSERT_TRUE(source->frameAt(pass + 0.5, &frame, &changed, &error)) << error;
    EXPECT_EQ(shown(frame), 15);
    EXPECT_EQ(source->frameIndex(), 15);
    ASSERT_TRUE(source->frameAt(pass + 1.5, &frame, &changed, &error)) << error;
    EXPECT_EQ(shown(frame), 45);
    EXPECT_EQ(source->frameIndex(), 35);

    auto vp9 = qrender::openInput(webm, 64, 36, 24.0, &error);
    ASSERT_TRUE(vp9) << error;
    EXPECT_EQ(vp9->length(), 60);  // WebM counts no frames: 2 s at 30 fps
    ASSERT_TRUE(vp9->frameAt(2.5, &frame, &changed, &error)) << error;
    EXPECT_EQ(vp9->frameIndex(), 15);
    tooltest::removeFolder(dir);
}

// Damaged clips play what decodes, as FFmpeg does: frame after frame by
// time to past their end and around again, never an error, the damage told
// in one line; files that are no clip are refused in one line.
TEST(FrameSources, DamagedClipsPlayWhatDecodes)
{
    const std::string dir = tooltest::freshFolder("damaged");
    std::string error;
    const std::vector<tooltest::DamagedClip> clips = tooltest::makeDamagedClips(dir, &error);
    ASSERT_FALSE(clips.empty()) << error;
    for (const tooltest::DamagedClip& c : clips) {
        SCOPED_TRACE(c.name);
        auto source = qrender::openInput(dir + "/" + c.name, 64, 36, 24.0, &error);
        if (!c.opens) {
            EXPECT_FALSE(source);
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->width(), 320);
        if (c.seconds > 0) {
            EXPECT_NEAR(source->duration(), c.seconds, 0.05);
        }
        std::vector<std::string> warnings;
        int changes = 0;
        long long last = -1;
        Image frame;
        for (int k = 0; k < 4 * 30; ++k) {
            bool changed = false;
            ASSERT_TRUE(source->frameAt(k / 30.0, &frame, &changed, &error)) << "at frame " << k << ": " << error;
            ASSERT_EQ(frame.width, 320);
            changes += changed;
            if (k < 80) {
                EXPECT_GE(source->frameIndex(), last) << "at frame " << k;
                last = source->frameIndex();
            }
            const std::string w = source->takeWarning();
            if (!w.empty())
                warnings.push_back(w);
        }
        EXPECT_GE(changes, 30);
        if (c.warns) {
            EXPECT_GE(warnings.size(), 1u);
        }
        EXPECT_LE(warnings.size(), 8u) << "damage close together makes one line";
        for (const std::string& w : warnings) {
            EXPECT_EQ(w.find('\n'), std::string::npos) << w;
            EXPECT_EQ(w.rfind("damaged data in '" + dir + "/" + c.name + "' ", 0), 0u) << w;
        }
    }
    if (!::testing::Test::HasFailure())
        tooltest::removeFolder(dir);
}

// Centre of coverage of a straight-alpha picture, or (-1, -1) when empty.
std::pair<double, double> centroid(const Image& img)
{
    double sx = 0, sy = 0, sa = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double a = img.at(x, y)[3];
            sx += a * x;
            sy += a * y;
            sa += a;
        }
    return sa > 0 ? std::make_pair(sx / sa, sy / sa) : std::make_pair(-1.0, -1.0);
}

TEST(DemoPerformer, DeterministicKeyedFigureThatMoves)
{
    const Image a = qrender::demoFrame(160, 90, 0, 24.0);
    EXPECT_EQ(a.rgba, qrender::demoFrame(160, 90, 0, 24.0).rgba);
    int opaque = 0, soft = 0;
    for (size_t p = 0; p < a.rgba.size(); p += 4) {
        const uint8_t alpha = a.rgba[p + 3];
        if (alpha == 255)
            ++opaque;
        if (alpha > 0 && alpha < 255)
            ++soft;
        // Fully transparent background: no stray colour where nothing is.
        if (alpha == 0) {
            ASSERT_EQ(a.rgba[p] | a.rgba[p + 1] | a.rgba[p + 2], 0);
        }
    }
    EXPECT_GT(opaque, 160 * 90 / 40);  // a body, not a speck
    EXPECT_LT(opaque, 160 * 90 / 3);   // and mostly background
    EXPECT_GT(soft, 0);                // soft edges
    EXPECT_EQ(a.at(0, 0)[3], 0);
    EXPECT_EQ(a.at(159, 0)[3], 0);

    // Half a second later the figure has walked right, and the waving arm moved.
    const Image b = qrender::demoFrame(160, 90, 12, 24.0);
    EXPECT_GT(centroid(b).first, centroid(a).first + 10.0);
    const Image c = qrender::demoFrame(160, 90, 1, 24.0);
    EXPECT_NE(a.rgba, c.rgba);
}

TEST(Fitting, KeepsAspectOnATransparentCanvas)
{
    Image wide(4, 2);
    for (size_t p = 0; p < wide.rgba.size(); p += 4)
        wide.rgba[p + 3] = wide.rgba[p] = 255;  // opaque red
    const Image fitted = qrender::fitInto(wide, 8, 8);
    ASSERT_EQ(fitted.width, 8);
    ASSERT_EQ(fitted.height, 8);
    EXPECT_EQ(fitted.at(4, 0)[3], 0);  // band above
    EXPECT_EQ(fitted.at(4, 7)[3], 0);  // band below
    EXPECT_EQ(std::vector<uint8_t>(fitted.at(0, 3), fitted.at(0, 3) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(fitted.at(7, 4), fitted.at(7, 4) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Every clip of the table decodes, frame after frame, to the picture FFmpeg's
// own command line shows for it: the upright size, the colours, the alpha.
TEST(VideoReader, DecodesEveryClipAsAPlayerShowsIt)
{
    const std::string dir = tooltest::freshFolder("clips");
    const std::vector<tooltest::Clip> clips = tooltest::clipTable();
    std::string error;
    ASSERT_TRUE(tooltest::makeClips(dir, clips, &error)) << error;
    for (const tooltest::Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string clip = dir + "/" + c.name, reference = clip + ".png";
        std::vector<std::string> args;
        if (!c.decoder.empty())
            args = {"-c:v", c.decoder};
        // The PNG without gAMA and cHRM chunks (FFmpeg writes them for a
        // tagged clip; libpng's reader would convert the pixels by them).
        args.insert(args.end(), {"-i", clip, "-frames:v", "1", "-vf",
                                 "setparams=color_primaries=unknown:color_trc=unknown", "-pix_fmt", "rgba", reference});
        const tooltest::RunResult made = tooltest::ffmpeg(args);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Image want;
        ASSERT_TRUE(qrender::readPng(reference, &want, &error)) << error;
        ASSERT_EQ(want.width, c.width);
        ASSERT_EQ(want.height, c.height);

        qrender::VideoReader reader;
        ASSERT_TRUE(reader.open(clip, &error)) << error;
        EXPECT_EQ(reader.width(), c.width);
        EXPECT_EQ(reader.height(), c.height);
        Image first, frame;
        int frames = 0;
        while (reader.next(&frame, &error)) {
            ASSERT_EQ(frame.width, c.width);
            ASSERT_EQ(frame.height, c.height);
            if (frames++ == 0)
                first = frame;
        }
        EXPECT_EQ(error, "");
        ASSERT_GE(frames, 1);

        // Converters differ a little in how they fill in chroma between
        // samples: a small mean difference, no pixel far off on average.
        double sum[4] = {0, 0, 0, 0};
        long transparent = 0, opaque = 0;
        for (size_t i = 0; i < want.rgba.size(); i += 4) {
            for (int k = 0; k < 4; ++k)
                sum[k] += std::abs(int(first.rgba[i + k]) - int(want.rgba[i + k]));
            transparent += first.rgba[i + 3] == 0;
            opaque += first.rgba[i + 3] == 255;
        }
        const double pixels = static_cast<double>(want.rgba.size() / 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(sum[k] / pixels, 4.0) << "channel " << k;
        if (c.alpha) {
            EXPECT_GT(transparent, pixels / 4);
            EXPECT_GT(opaque, pixels / 4);
        } else {
            EXPECT_EQ(opaque, static_cast<long>(pixels));
        }
    }
    if (!::testing::Test::HasFailure())
        tooltest::removeFolder(dir);
}

// Mean difference of two pictures of one size, over all four channels.
double meanDifference(const Image& a, const Image& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / static_cast<double>(a.rgba.size());
}

// Clips with B-frames: the decoder holds frames back to put them in order,
// so the last ones come out only when it is flushed at the end of the clip.
// Every frame decodes, in order, to what FFmpeg's command line decodes, and a
// loop shows each once a turn.
TEST(VideoReader, ClipsWithBFramesDecodeEveryFrameAndLoopWhole)
{
    const std::string dir = tooltest::freshFolder("bframes");
    const int width = 64, height = 36, count = 10;
    const std::vector<std::pair<std::string, std::vector<std::string>>> clips = {
        {"x264-bf2.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p"}},
        {"mpeg4-bf2.mkv", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3"}},
    };
    for (const auto& [name, codec] : clips) {
        SCOPED_TRACE(name);
        const std::string clip = dir + "/" + name, raw = clip + ".rgba";
        // Each frame's brightness a step of 23 levels on from the last, so
        // no two frames can be taken for each other.
        std::vector<std::string> make = {
            "-f",
            "lavfi",
            "-i",
            "testsrc2=size=64x36:rate=24,format=yuv420p,geq=lum='mod(N*23+X\\,256)':cb='cb(X\\,Y)':cr='cr(X\\,Y)'",
            "-frames:v",
            std::to_string(count)};
        make.insert(make.end(), codec.begin(), codec.end());
        make.push_back(clip);
        tooltest::RunResult made = tooltest::ffmpeg(make);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        made = tooltest::ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgba", raw});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::ifstream in(raw, std::ios::binary);
        std::vector<Image> want;
        for (Image p(width, height); in.read(reinterpret_cast<char*>(p.rgba.data()), std::streamsize(p.rgba.size()));)
            want.push_back(p);
        ASSERT_EQ(static_cast<int>(want.size()), count);
        // The frame of the reference a decoded picture is nearest to.
        auto which = [&want](const Image& frame) {
            int best = -1;
            double nearest = 1e9;
            for (int j = 0; j < static_cast<int>(want.size()); ++j)
                if (const double d = meanDifference(frame, want[static_cast<size_t>(j)]); d < nearest)
                    nearest = d, best = j;
            return nearest < 4.0 ? best : -1;
        };

        std::string error;
        qrender::VideoReader reader;
        ASSERT_TRUE(reader.open(clip, &error)) << error;
        std::vector<int> decoded;
        for (Image frame; reader.next(&frame, &error);) {
            ASSERT_EQ(frame.width, width);
            ASSERT_EQ(frame.height, height);
            decoded.push_back(which(frame));
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(decoded, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

        auto source = qrender::openInput(clip, width, height, 24.0, &error);
        ASSERT_TRUE(source) << error;
        std::vector<int> shown, expected;
        for (int i = 0; i < 2 * count + 3; ++i) {
            Image frame;
            ASSERT_TRUE(source->frame(i, &frame, &error)) << "frame " << i << ": " << error;
            shown.push_back(which(frame));
            expected.push_back(i % count);
        }
        EXPECT_EQ(shown, expected);
    }
    if (!::testing::Test::HasFailure())
        tooltest::removeFolder(dir);
}

}  // namespace
