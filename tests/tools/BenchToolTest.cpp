// quorl-bench: its logic (command line, medians, the plug-in's pass report,
// the JSON record), and the binary end to end against a stand-in plug-in
// whose every figure is known (BenchStandIn.cpp).
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "BenchCore.h"
#include "MiniJson.h"
#include "ToolRunner.h"

namespace {

using namespace qbench;

TEST(BenchMedian, OddEvenEmptyAndNaN)
{
    EXPECT_DOUBLE_EQ(median({3.0, 1.0, 2.0}), 2.0);
    EXPECT_DOUBLE_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_DOUBLE_EQ(median({7.5}), 7.5);
    EXPECT_TRUE(std::isnan(median({})));
    EXPECT_DOUBLE_EQ(median({kNaN, 5.0, kNaN, 1.0, 3.0}), 3.0);  // NaN samples do not count
    EXPECT_TRUE(std::isnan(median({kNaN})));
    // One outlier frame does not move the median.
    EXPECT_DOUBLE_EQ(median({10.0, 11.0, 500.0, 10.5, 10.2}), 10.5);

    EXPECT_DOUBLE_EQ(ratio(1.0, 4.0), 0.25);
    EXPECT_TRUE(std::isnan(ratio(1.0, 0.0)));
    EXPECT_TRUE(std::isnan(ratio(kNaN, 1.0)));
}

TEST(BenchMedian, PairedRatioFollowsTheFramesDrawnSideBySide)
{
    // The median of the per-pair ratios, not the ratio of the two medians.
    const std::vector<double> plugin = {10.0, 30.0, 100.0}, naive = {20.0, 200.0, 210.0};
    EXPECT_NEAR(ratio(median(plugin), median(naive)), 0.15, 1e-12);
    EXPECT_NEAR(pairedRatio(plugin, naive), 100.0 / 210.0, 1e-12);
    EXPECT_DOUBLE_EQ(pairedRatio({1.0, 2.0, 3.0}, {2.0, 4.0}), 0.5);  // only the pairs both have
    EXPECT_DOUBLE_EQ(pairedRatio({1.0, 2.0}, {0.0, 4.0}), 0.5);       // an unusable pair is skipped
    EXPECT_TRUE(std::isnan(pairedRatio({}, {1.0})));
}

TEST(BenchArguments, DefaultsSmokeAndOverrides)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parseArguments({}, &o, &error)) << error;
    // The sizes VJs run, up to LED walls and 4K outputs.
    EXPECT_EQ(o.sizes, (std::vector<Size>{{640, 360}, {1280, 720}, {1920, 1080}, {3840, 2160}}));
    EXPECT_EQ(o.memorySize, (Size{1920, 1080}));
    EXPECT_TRUE(o.stageReport);
    EXPECT_EQ(o.widthSizes, (std::vector<Size>{{960, 540}, {1280, 720}, {1920, 1080}}));
    EXPECT_TRUE(o.widths);
    EXPECT_FALSE(o.widthsOnly);
    EXPECT_EQ(o.pin, 0);

    Options smoke;
    ASSERT_TRUE(parseArguments({"--smoke", "--frames", "5", "--json=out.json"}, &smoke, &error)) << error;
    EXPECT_TRUE(smoke.smoke);
    EXPECT_EQ(smoke.sizes, (std::vector<Size>{{160, 90}}));
    EXPECT_EQ(smoke.frames, 5);  // an option after --smoke still applies
    EXPECT_EQ(smoke.jsonPath, "out.json");

    Options custom;
    ASSERT_TRUE(parseArguments({"--sizes", "640x360,16x16", "--growth", "320x180", "--memory-size=1280x720", "--warmup",
                                "0", "--stacked", "2", "--plugin", "/x/y.so", "--no-stage-report", "--input-step", "1",
                                "--check-hygiene"},
                               &custom, &error))
        << error;
    EXPECT_EQ(custom.sizes, (std::vector<Size>{{640, 360}, {16, 16}}));
    EXPECT_EQ(custom.growthBase, (Size{320, 180}));
    EXPECT_EQ(custom.memorySize, (Size{1280, 720}));
    EXPECT_EQ(custom.warmup, 0);
    EXPECT_EQ(custom.inputStep, 1);
    EXPECT_EQ(custom.stacked, 2);
    EXPECT_EQ(custom.pluginPath, "/x/y.so");
    EXPECT_FALSE(custom.stageReport);
    EXPECT_TRUE(custom.checkHygiene);

    Options widths;
    ASSERT_TRUE(parseArguments({"--widths", "--width-sizes", "320x180,640x360", "--compare", "/old/y.so", "--pin", "2"},
                               &widths, &error))
        << error;
    EXPECT_TRUE(widths.widthsOnly);
    EXPECT_EQ(widths.widthSizes, (std::vector<Size>{{320, 180}, {640, 360}}));
    EXPECT_EQ(widths.comparePath, "/old/y.so");
    EXPECT_EQ(widths.pin, 2);
    Options without;
    ASSERT_TRUE(parseArguments({"--no-widths"}, &without, &error)) << error;
    EXPECT_FALSE(without.widths);
    EXPECT_EQ(sizeListText(widths.widthSizes), "320x180,640x360");
}

TEST(BenchArguments, RefusesWithAMessageNamingTheProblem)
{
    struct Case {
        std::vector<std::string> args;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "--frames: '0'"},
        {{"--frames", "-3"}, "--frames: '-3'"},
        {{"--frames", "2x"}, "--frames: '2x'"},
        {{"--frames", "99999999999"}, "--frames: '99999999999'"},
        {{"--warmup", ""}, "--warmup: ''"},
        {{"--stacked", "17"}, "from 1 to 16"},
        {{"--input-step", "0"}, "--input-step: '0'"},
        {{"--sizes", "1920*1080"}, "not a size WIDTHxHEIGHT"},
        {{"--sizes", "640x360,"}, "one or more sizes"},
        {{"--sizes", "640x360,640x360"}, "listed twice"},
        {{"--sizes", "15x100"}, "out of range"},
        {{"--sizes", "100x16385"}, "out of range"},
        {{"--sizes", "x360"}, "not a size"},
        {{"--growth", "10000x10000"}, "4x size"},
        {{"--memory-size", "abc"}, "--memory-size: 'abc'"},
        {{"--json"}, "--json needs a value"},
        {{"--json="}, "--json needs a file name"},
        {{"--smoke=1"}, "--smoke takes no value"},
        {{"--width-sizes", "640x360,640x360"}, "--width-sizes: 640x360 is listed twice"},
        {{"--pin", "0"}, "--pin: '0'"},
        {{"--compare="}, "--compare needs a path"},
        {{"--widths=yes"}, "--widths takes no value"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parseArguments(c.args, &o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
    }
}

TEST(BenchGrowth, OneTwoAndFourTimesThePixels)
{
    const std::vector<Size> g = growthSizes({960, 540});
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0], (Size{960, 540}));
    EXPECT_EQ(g[1], (Size{1358, 764}));
    EXPECT_EQ(g[2], (Size{1920, 1080}));
    EXPECT_NEAR(g[1].pixels() / g[0].pixels(), 2.0, 0.01);
    EXPECT_DOUBLE_EQ(g[2].pixels() / g[0].pixels(), 4.0);
}

// The line exactly as the plug-in's pass timer prints it.
std::string reportLine(const double v[kStageCount])
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return line;
}

TEST(BenchPassReport, ParsesThePluginsLine)
{
    const double v[kStageCount] = {0.5, 1.25, 0.0, 3.0, 4.125, 12.5, 0.001, 1234.567};
    StageTimes t;
    ASSERT_TRUE(parsePassReport(reportLine(v), &t));
    for (int i = 0; i < kStageCount; ++i)
        EXPECT_DOUBLE_EQ(t.ms[i], v[i]) << kStageNames[i];
    EXPECT_DOUBLE_EQ(t.analysis(), 1.75);
    double sum = 0.0;
    for (double x : v)
        sum += x;
    EXPECT_NEAR(t.total(), sum, 1e-9);
    EXPECT_NEAR(t.share(5), 12.5 / sum, 1e-12);

    std::string noNewline = reportLine(v);
    noNewline.pop_back();
    EXPECT_TRUE(parsePassReport(noNewline, &t));

    StageTimes zero;
    EXPECT_TRUE(std::isnan(zero.share(0)));
}

TEST(BenchPassReport, RefusesEverythingElse)
{
    const std::string good = "passes ms: stab 0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit "
                             "0.700 debris 0.800";
    StageTimes t;
    ASSERT_TRUE(parsePassReport(good, &t));
    const char* const bad[] = {
        "",
        "passes ms:",
        "passes ms: stab 0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700",  // one short
        "passes ms: stab 0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800 x 1",
        "passes ms: fields 0.200 stab 0.100 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        "passes ms: stab -0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        "passes ms: stab nan fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        "passes ms: stab 0.1x fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        "passes ms: stab 0.100  fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        " passes ms: stab 0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800",
        "passes ms: stab 0.100 fields 0.200 hist 0.300 pre 0.400 state 0.500 main 0.600 blit 0.700 debris 0.800 ",
    };
    for (const char* line : bad)
        EXPECT_FALSE(parsePassReport(line, &t)) << "'" << line << "'";
}

TEST(BenchPassReport, FindsReportsAmongOtherOutputAndRoundTripsThroughTheChildLine)
{
    const double a[kStageCount] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double b[kStageCount] = {0.25, 0, 0, 0, 0, 9.5, 0, 0};
    const std::string text = "Fragment Shader error: whatever\n" + reportLine(a) + "passes ms: broken\n" +
                             reportLine(b) + "passes ms: stab 1.000";  // cut off mid-line: not a report
    const std::vector<StageTimes> found = findPassReports(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_DOUBLE_EQ(found[0].ms[7], 8.0);
    EXPECT_DOUBLE_EQ(found[1].ms[5], 9.5);

    Size size;
    bool hasTimes = false;
    StageTimes t;
    ASSERT_TRUE(parseStageChildLine(stageChildLine({1358, 764}, &found[1]), &size, &hasTimes, &t));
    EXPECT_EQ(size, (Size{1358, 764}));
    EXPECT_TRUE(hasTimes);
    EXPECT_DOUBLE_EQ(t.ms[0], 0.25);
    ASSERT_TRUE(parseStageChildLine(stageChildLine({80, 45}, nullptr), &size, &hasTimes, &t));
    EXPECT_FALSE(hasTimes);
    EXPECT_FALSE(parseStageChildLine("stage-report 80x45", &size, &hasTimes, &t));
    EXPECT_FALSE(parseStageChildLine("stage-report 80x45 passes ms: nonsense", &size, &hasTimes, &t));
    EXPECT_FALSE(parseStageChildLine(reportLine(a), &size, &hasTimes, &t));
}

TEST(BenchGoingLive, TheChildLineRoundTripsAndNothingElseParses)
{
    GoingLiveRun run;
    run.steadyMs = 151.25;
    run.steadyOverFloor = 20.5;
    run.instantiateMs = 3.5;
    run.floorBeforeInstantiateMs = 7.25;
    run.linkedAtInstantiation = 2;
    run.linked = 21;
    run.fromCache = 1;
    run.frameMs = {8.5, 1002.75, 150.0};
    run.floorMs = {7.0, 7.5, 7.25};
    run.cutIn = 2;
    const std::string line = goingLiveChildLine(run);
    GoingLiveRun back;
    ASSERT_TRUE(parseGoingLiveChildLine(line, &back)) << line;
    EXPECT_DOUBLE_EQ(back.steadyMs, 151.25);
    EXPECT_DOUBLE_EQ(back.steadyOverFloor, 20.5);
    EXPECT_DOUBLE_EQ(back.instantiateMs, 3.5);
    EXPECT_DOUBLE_EQ(back.floorBeforeInstantiateMs, 7.25);
    EXPECT_EQ(back.linkedAtInstantiation, 2u);
    EXPECT_EQ(back.linked, 21u);
    EXPECT_EQ(back.fromCache, 1u);
    EXPECT_EQ(back.frameMs, run.frameMs);
    EXPECT_EQ(back.floorMs, run.floorMs);
    EXPECT_EQ(back.cutIn, 2);
    EXPECT_DOUBLE_EQ(back.multiple(150.0, 7.5), 150.0 / 7.5 / 20.5);

    run.frameMs.clear();
    run.floorMs.clear();
    run.cutIn = 0;
    ASSERT_TRUE(parseGoingLiveChildLine(goingLiveChildLine(run), &back));  // no frames
    EXPECT_TRUE(back.frameMs.empty());

    const std::string cut = line.substr(0, line.rfind(' '));  // the last floor missing
    const std::vector<std::string> others = {cut,
                                             line + " 9.0",
                                             "",
                                             "stage-report 80x45 none",
                                             "going-live-run steady 1 1 inst 1 1 linked 0 0 frames 0",
                                             "going-live-run steady 1 1 inst 1 1 linked 0 0 0 frames 0",
                                             "going-live-run steady 1 1 inst 1 1 linked 0 0 0 cut-in 2 frames 1 5 5",
                                             "going-live-run steady 1 1 inst 1 1 linked 0 0 0 cut-in 0 frames 1 5.0 x"};
    for (const std::string& other : others)
        EXPECT_FALSE(parseGoingLiveChildLine(other, &back)) << "'" << other << "'";
}

// The stall going live that matters most after the input gives way: the
// worst frame after the cut-in, not counting the cut-in frame itself.
TEST(BenchGoingLive, TheWorstFrameAfterTheCutIn)
{
    GoingLiveRun run;
    run.steadyOverFloor = 1.0;
    run.frameMs = {1, 1, 20, 2, 9, 2};
    run.floorMs = {1, 1, 1, 1, 1, 1};
    int at = -1;
    run.cutIn = 3;
    EXPECT_DOUBLE_EQ(run.worstAfterCutIn(&at), 9.0);
    EXPECT_EQ(at, 5);
    run.cutIn = 1;  // the effect from the first frame: everything after it counts
    EXPECT_DOUBLE_EQ(run.worstAfterCutIn(&at), 20.0);
    EXPECT_EQ(at, 3);
    run.cutIn = 6;  // cut in on the last frame: nothing after it
    EXPECT_TRUE(std::isnan(run.worstAfterCutIn(&at)));
    EXPECT_EQ(at, 0);
    run.cutIn = 0;  // never cut in
    EXPECT_TRUE(std::isnan(run.worstAfterCutIn(&at)));
    EXPECT_EQ(at, 0);
}

TEST(BenchWidths, ChildLinesRoundTripAndNothingElseParses)
{
    WidthRun run;
    run.threads = 2;
    run.cpus = "0-1";
    run.loadBefore = 5.25;
    run.loadAfter = 6.5;
    WidthRow row;
    row.size = {960, 540};
    row.naiveMs = 10.5;
    row.pluginMs = 52.25;
    row.overNaive = 4.75;
    WidthRun back;
    ASSERT_TRUE(parseWidthLine(widthRunLine(run), &back));
    ASSERT_TRUE(parseWidthLine(widthRowLine(row), &back));
    row.size = {1920, 1080};
    row.beforeMs = 100.0;
    row.overBefore = 0.875;
    ASSERT_TRUE(parseWidthLine(widthRowLine(row), &back));
    EXPECT_EQ(back.threads, 2);
    EXPECT_EQ(back.cpus, "0-1");
    EXPECT_DOUBLE_EQ(back.loadAfter, 6.5);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(back.rows[0].pluginMs, 52.25);
    EXPECT_TRUE(std::isnan(back.rows[0].beforeMs));  // not measured travels as such
    EXPECT_DOUBLE_EQ(back.rows[1].overBefore, 0.875);
    EXPECT_DOUBLE_EQ(back.smallOverLarge(), 1.0);  // the same frame at both sizes: a pure floor

    for (const char* other : {"", "width-run", "width-run 0 0-1 1 1", "width-run 2 0-1 1", "width-run 2 0-1 1 1 x",
                              "width-row 960x540 1 2 3 4", "width-row 96x 1 2 3 4 5", "width-row 960x540 1 2 3 4 inf",
                              "stage-report 80x45 none"}) {
        WidthRun untouched;
        EXPECT_FALSE(parseWidthLine(other, &untouched)) << "'" << other << "'";
        EXPECT_TRUE(untouched.rows.empty());
    }
}

TEST(BenchWidths, PassesLineRoundTripsAndNothingElseParses)
{
    StagePasses p;
    p.commands[1] = 12;
    p.passes[1] = 9;
    p.commands[5] = 8.5;
    p.passes[5] = 1;
    Size size;
    StagePasses back;
    const std::string line = stagePassesLine({960, 540}, p);
    ASSERT_TRUE(parseStagePassesLine(line, &size, &back)) << line;
    EXPECT_EQ(size, (Size{960, 540}));
    EXPECT_DOUBLE_EQ(back.commands[5], 8.5);
    EXPECT_DOUBLE_EQ(back.totalPasses(), 10.0);
    EXPECT_DOUBLE_EQ(back.totalCommands(), 20.5);
    EXPECT_FALSE(parseStagePassesLine(line + " 1", &size, &back));
    EXPECT_FALSE(parseStagePassesLine(line.substr(0, line.rfind(' ')), &size, &back));
    EXPECT_FALSE(parseStagePassesLine("stage-report 960x540 none", &size, &back));
    std::string swapped = line;
    swapped.replace(swapped.find("fields"), 6, "stab  ");
    EXPECT_FALSE(parseStagePassesLine(swapped, &size, &back));

    // Each pass alone: its stage (or none) and its time, in frame order.
    const std::vector<PassLap> laps = {{0, 1.5}, {1, 2.25}, {kStageCount, 0.5}};
    std::vector<PassLap> lapsBack;
    const std::string clock = passClockLine({480, 270}, laps);
    ASSERT_TRUE(parsePassClockLine(clock, &size, &lapsBack)) << clock;
    ASSERT_EQ(lapsBack.size(), 3u);
    EXPECT_EQ(lapsBack[1].stage, 1);
    EXPECT_DOUBLE_EQ(lapsBack[1].ms, 2.25);
    EXPECT_EQ(lapsBack[2].stage, kStageCount);
    for (const std::string& other :
         {clock + " main", clock.substr(0, clock.rfind(' ')), std::string("pass-clock 480x270 1 bogus 1.0"),
          std::string("pass-clock 480x270 1 main -1"), line})
        EXPECT_FALSE(parsePassClockLine(other, &size, &lapsBack)) << other;
}

TEST(BenchWidths, TableSetsTheWidthsSideBySide)
{
    Report r;
    for (int threads : {2, 15}) {
        WidthRun w;
        w.threads = threads;
        w.cpus = threads == 2 ? "0-1" : "0-14";
        w.loadBefore = 1.0;
        w.loadAfter = 2.0;
        for (int k = 0; k < 3; ++k) {
            WidthRow row;
            row.size = std::vector<Size>{{960, 540}, {1280, 720}, {1920, 1080}}[static_cast<size_t>(k)];
            row.pluginMs = (threads == 2 ? 50.0 : 20.0) + 10.0 * k;
            row.naiveMs = 10.0 * (k + 1);
            row.overNaive = row.pluginMs / row.naiveMs;
            row.beforeMs = row.pluginMs * 2;
            row.overBefore = 0.5;
            w.rows.push_back(row);
        }
        GrowthRowStages g;
        g.size = {960, 540};
        g.hasTimes = g.hasPasses = true;
        g.times.ms[1] = 17.0;
        g.passes.passes[1] = 9;
        g.passes.commands[1] = 9;
        g.passes.passes[5] = 1;
        g.passes.commands[5] = 8;
        w.stages.push_back(g);
        r.widths.push_back(w);
    }
    std::string table = formatWidthTable(r);
    EXPECT_NE(table.find("2 threads on CPUs 0-1, load 1.0-2.0"), std::string::npos) << table;
    EXPECT_NE(table.find("15 threads on CPUs 0-14"), std::string::npos) << table;
    EXPECT_NE(table.find("960x540 / 1920x1080 plug-in frame: 0.71 at 2 threads; 0.50 at 15 threads\n"),
              std::string::npos)
        << table;
    // One row per size: frame, naive and ratio at 2 threads, then the same at 15.
    const size_t row = table.find("\n1920x1080 ");
    ASSERT_NE(row, std::string::npos) << table;
    std::istringstream cells(table.substr(row + 1, table.find('\n', row + 1) - row - 1));
    std::vector<std::string> words{std::istream_iterator<std::string>(cells), {}};
    EXPECT_EQ(words, (std::vector<std::string>{"1920x1080", "70.00", "30.00", "2.33", "40.00", "30.00", "1.33"}));
    EXPECT_EQ(table.find(" \n"), std::string::npos) << table;  // no blanks at line ends
    EXPECT_NE(table.find("15 threads 960x540"), std::string::npos) << table;
    EXPECT_NE(table.find("      9      0      0      0    1/8      0"), std::string::npos)
        << table;                                              // /commands where more
    EXPECT_EQ(table.find("drawn beside"), std::string::npos);  // no other plug-in named

    r.compareName = "/old/QuorlWater.so";
    table = formatWidthTable(r);
    EXPECT_NE(table.find("against /old/QuorlWater.so"), std::string::npos) << table;
    EXPECT_NE(table.find("0.50"), std::string::npos) << table;
    minijson::Value doc;
    ASSERT_TRUE(minijson::Reader::parse(toJson(r), &doc)) << toJson(r);
    ASSERT_EQ(doc["widths"]["runs"].items.size(), 2u);
    EXPECT_EQ(doc["widths"]["runs"][1]["threads"].number, 15);
    EXPECT_EQ(doc["widths"]["runs"][0]["rows"][2]["plugin_ms"].number, 70.0);
    EXPECT_EQ(doc["widths"]["runs"][0]["rows"][2]["plugin_over_other"].number, 0.5);
    EXPECT_EQ(doc["widths"]["runs"][0]["stages"][0]["passes"]["passes"]["fields"].number, 9);
    EXPECT_EQ(doc["widths"]["other_plugin"].text, "/old/QuorlWater.so");

    r.widths.clear();
    r.widthNote = "unavailable (the run at 2 threads failed)";
    EXPECT_NE(formatTable(r).find("two-width table: unavailable (the run at 2 threads failed)"), std::string::npos);
}

TEST(BenchJson, StringsAndNumbers)
{
    EXPECT_EQ(jsonString("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
    EXPECT_EQ(jsonString("llvmpipe (LLVM 15.0.6, 256 bits)"), "\"llvmpipe (LLVM 15.0.6, 256 bits)\"");
    EXPECT_EQ(jsonNumber(kNaN), "null");
    EXPECT_EQ(jsonNumber(INFINITY), "null");
    EXPECT_EQ(jsonNumber(0.5), "0.5");
    EXPECT_EQ(jsonNumber(3), "3");
    double back = 0.0;
    std::istringstream(jsonNumber(0.1 + 0.2)) >> back;
    EXPECT_EQ(back, 0.1 + 0.2);
}

Report sampleReport()
{
    Report r;
    r.machine = {"llvmpipe \"quoted\"", "4.5 (Core Profile) Mesa 22.3.6", "CPU", 2};
    r.frames = 7;
    r.warmup = 3;
    r.inputFrames = 8;
    SizeResult small;
    small.size = {640, 360};
    small.floorMs = 1.0;
    small.naiveMs = 40.0;
    small.debrisOff = {30.0, 0.5, 29.5, 30.0, 0.75};
    small.debrisAuto = {31.0, 0.6, 30.4, 31.0, 31.0 / 40.0};
    SizeResult big = small;
    big.size = {1920, 1080};
    big.floorMs = 14.0;
    big.naiveMs = 380.0;
    big.debrisOff = {250.0, 1.0, 249.0, 250.0 / 14.0, 250.0 / 380.0};
    big.debrisAuto = {};  // e.g. not measured
    r.sizes = {small, big};
    for (int k = 0; k < 3; ++k) {
        GrowthRow g;
        g.size = growthSizes({960, 540})[static_cast<size_t>(k)];
        g.pixelFactor = 1 << k;
        g.pluginMs = 100.0 * (1 << k);
        g.floorMs = 3.0 * (1 << k);
        r.growth.push_back(g);
    }
    r.stageNote = "unavailable (plug-in printed no pass report)";
    r.memorySize = {1920, 1080};
    MemoryRow m;
    m.config = "debris off";
    m.oneInstance = 1000;
    m.perInstance = {1000, 1000, 1000, 1000};
    r.memory = {m};
    r.hygieneOff = {21, 0, 0, 0, 0};
    r.hygieneAuto = {21, 3, 0, 0, 0};
    r.probe = {100, 6, 30, true};
    r.totalSeconds = 12.34;
    return r;
}

TEST(BenchJson, RecordIsWellFormedAndCarriesTheHeadlineRatio)
{
    Report r = sampleReport();
    minijson::Value doc;
    ASSERT_TRUE(minijson::Reader::parse(toJson(r), &doc)) << toJson(r);
    EXPECT_EQ(doc["tool"].text, "quorl-bench");
    EXPECT_EQ(doc["machine"]["renderer"].text, "llvmpipe \"quoted\"");
    EXPECT_EQ(doc["machine"]["cpus"].number, 2);

    const minijson::Value& headline = doc["headline"];
    EXPECT_EQ(headline["size"]["width"].number, 1920);
    EXPECT_NEAR(headline["plugin_over_naive"].number, 250.0 / 380.0, 1e-12);
    EXPECT_EQ(headline["goal"].number, 0.4);
    EXPECT_EQ(headline["met"].type, minijson::Value::Type::Bool);
    EXPECT_FALSE(headline["met"].boolean);
    EXPECT_EQ(doc["other_input"].type, minijson::Value::Type::Null);  // not measured

    ASSERT_EQ(doc["sizes"].items.size(), 2u);
    const minijson::Value& big = doc["sizes"][1];
    EXPECT_EQ(big["floor_ms"].number, 14.0);
    EXPECT_EQ(big["naive_ms"].number, 380.0);
    EXPECT_EQ(big["plugin"]["debris_off"]["frame_ms"].number, 250.0);
    EXPECT_EQ(big["plugin"]["debris_off"]["cpu_ms"].number, 1.0);
    EXPECT_NEAR(big["plugin"]["debris_off"]["over_floor"].number, 250.0 / 14.0, 1e-12);
    EXPECT_EQ(big["plugin"]["debris_auto"]["frame_ms"].type, minijson::Value::Type::Null);

    const minijson::Value& growth = doc["growth"];
    ASSERT_EQ(growth["rows"].items.size(), 3u);
    EXPECT_EQ(growth["rows"][2]["pixel_factor"].number, 4.0);
    EXPECT_EQ(growth["rows"][0]["stages"].type, minijson::Value::Type::Null);
    EXPECT_EQ(growth["analysis_growth"].type, minijson::Value::Type::Null);
    EXPECT_EQ(growth["stage_report"].text, "unavailable (plug-in printed no pass report)");

    EXPECT_TRUE(doc["hygiene"]["debris_off"]["clean"].boolean);
    EXPECT_FALSE(doc["hygiene"]["debris_auto"]["clean"].boolean);
    EXPECT_NEAR(doc["hygiene"]["debris_auto"]["per_frame"]["allocations"].number, 3.0 / 21.0, 1e-12);
    EXPECT_EQ(doc["hygiene"]["probe"]["shader_compiles"].number, 6);
    EXPECT_EQ(doc["memory"]["rows"][0]["stacked_bytes"].number, 4000);
    EXPECT_EQ(doc["memory"]["rows"][0]["stacked_per_instance_bytes"].items.size(), 4u);

    // With stages, the record carries them and the analysis growth.
    for (GrowthRow& g : r.growth) {
        g.hasStages = true;
        g.stages.ms[0] = 0.5;
        g.stages.ms[1] = 1.5;
        g.stages.ms[5] = 10.0 * g.pixelFactor;
    }
    r.growth.back().stages.ms[1] = 2.5;
    r.stageNote.clear();
    minijson::Value staged;
    ASSERT_TRUE(minijson::Reader::parse(toJson(r), &staged));
    EXPECT_EQ(staged["growth"]["stage_report"].text, "available");
    EXPECT_DOUBLE_EQ(staged["growth"]["analysis_growth"].number, 1.5);
    EXPECT_EQ(staged["growth"]["rows"][2]["stages"]["ms"]["main"].number, 40.0);
    EXPECT_DOUBLE_EQ(staged["growth"]["rows"][0]["stages"]["share"]["stab"].number, 0.5 / 12.0);

    // The headline size measured with the other input as well.
    r.otherInput.inputStep = 1;
    r.otherInput.row = r.sizes.back();
    r.otherInput.row.debrisOff.overNaive = 0.45;
    minijson::Value other;
    ASSERT_TRUE(minijson::Reader::parse(toJson(r), &other));
    EXPECT_EQ(other["other_input"]["input_step"].number, 1);
    EXPECT_EQ(other["other_input"]["size"]["height"].number, 1080);
    EXPECT_EQ(other["other_input"]["plugin_over_naive"].number, 0.45);
}

TEST(BenchTable, SaysWhatIsMissingAndTheHeadline)
{
    Report r = sampleReport();
    const std::string table = formatTable(r);
    EXPECT_NE(table.find("stage shares: unavailable (plug-in printed no pass report)"), std::string::npos);
    EXPECT_NE(table.find("headline: plug-in / naive at 1920x1080 = 0.66 (goal <= 0.40: not met)"), std::string::npos)
        << table;
    EXPECT_EQ(table.find("same size, input frames"), std::string::npos);  // not measured
    r.otherInput.inputStep = 1;
    r.otherInput.row = r.sizes.back();
    EXPECT_NE(formatTable(r).find("same size, input frames 1 apart (the performer played as video): floor 14.00, "
                                  "naive 380.00, plug-in 250.00 ms; plug-in / naive 0.66"),
              std::string::npos)
        << formatTable(r);
    r.sizes.pop_back();  // without 1920x1080 the largest size is the headline
    EXPECT_NE(formatTable(r).find("headline: plug-in / naive at 640x360 = 0.75"), std::string::npos);
    EXPECT_EQ(table.rfind("quorl-bench: Quorl Water (QRWT) frame cost through plugMain\n", 0), 0u) << table;
}

// Another plug-in of the family is titled by its own record, and the water
// look's goal is not held against it.
TEST(BenchTable, TitlesByTheMeasuredPlugin)
{
    Report r = sampleReport();
    r.pluginName = "Quorl Echo";
    r.pluginId = "QREC";
    const std::string table = formatTable(r);
    EXPECT_EQ(table.rfind("quorl-bench: Quorl Echo (QREC) frame cost through plugMain\n", 0), 0u) << table;
    // Quorl Water is named only as the owner of the goal.
    EXPECT_EQ(table.find("Quorl Water"), table.find("the goal is Quorl Water's") + std::string("the goal is ").size())
        << table;
    EXPECT_NE(table.find("headline: Quorl Echo / naive water look at 1920x1080 = 0.66"), std::string::npos) << table;
    EXPECT_EQ(table.find("goal <="), std::string::npos) << table;
    minijson::Value doc;
    ASSERT_TRUE(minijson::Reader::parse(toJson(r), &doc));
    EXPECT_EQ(doc["plugin"]["name"].text, "Quorl Echo");
    EXPECT_EQ(doc["headline"]["met"].type, minijson::Value::Type::Null);
}

// ---------------------------------------------------------------------------
// The binary, end to end, against the stand-in plug-in.

minijson::Value readJson(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    minijson::Value doc;
    EXPECT_TRUE(minijson::Reader::parse(text.str(), &doc)) << text.str();
    return doc;
}

TEST(BenchTool, MeasuresAStandInWithKnownFigures)
{
    const std::string folder = tooltest::freshFolder("bench");
    const std::string json = folder + "/bench.json";
    // --check-hygiene fails the run: the stand-in allocates in every "Auto" frame.
    const tooltest::RunResult run =
        tooltest::runProgram(QUORL_BENCH_PATH, {"--smoke", "--plugin", BENCH_STAND_IN_PATH, "--stacked", "3", "--json",
                                                json, "--check-hygiene"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("quorl-bench: Bench Stand-In (BSTI) frame cost"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("headline: Bench Stand-In / naive water look at 160x90"), std::string::npos)
        << run.output;

    const minijson::Value doc = readJson(json);
    // The counters saw the stand-in's own calls: one compile and one texture
    // in instantiate, the instance's allocation.
    EXPECT_EQ(doc["hygiene"]["probe"]["shader_compiles"].number, 1);
    EXPECT_GE(doc["hygiene"]["probe"]["gl_objects"].number, 2);  // the shader and the texture
    EXPECT_GE(doc["hygiene"]["probe"]["allocations"].number, 1);
    // Steady frames: nothing with debris off, one allocation per "Auto" frame.
    const minijson::Value& off = doc["hygiene"]["debris_off"];
    const minijson::Value& withDebris = doc["hygiene"]["debris_auto"];
    EXPECT_TRUE(off["clean"].boolean);
    EXPECT_GT(off["frames"].number, 0);
    EXPECT_EQ(withDebris["allocations"].number, withDebris["frames"].number);
    EXPECT_EQ(withDebris["shader_compiles"].number, 0);

    // Memory: one 160x90 RGBA8 texture per instance, three in the stack.
    for (const minijson::Value& row : doc["memory"]["rows"].items) {
        EXPECT_EQ(row["one_instance_bytes"].number, 160 * 90 * 4) << row["config"].text;
        EXPECT_EQ(row["stacked_bytes"].number, 3 * 160 * 90 * 4) << row["config"].text;
    }

    // The pass report came through the child process at every growth size.
    EXPECT_EQ(doc["growth"]["stage_report"].text, "available") << run.output;
    ASSERT_EQ(doc["growth"]["rows"].items.size(), 3u);
    for (const minijson::Value& row : doc["growth"]["rows"].items) {
        EXPECT_EQ(row["stages"]["ms"]["stab"].number, 0.25);
        EXPECT_EQ(row["stages"]["ms"]["main"].number, 2.0);
        EXPECT_EQ(row["stages"]["analysis_ms"].number, 1.0);
    }
    EXPECT_EQ(doc["growth"]["analysis_growth"].number, 1.0);
    // Its two clears of its own texture in "fields", one of the host's in "main".
    for (const minijson::Value& row : doc["growth"]["rows"].items) {
        EXPECT_EQ(row["passes"]["passes"]["fields"].number, 1);
        EXPECT_EQ(row["passes"]["commands"]["fields"].number, 2);
        EXPECT_EQ(row["passes"]["passes"]["main"].number, 1);
        EXPECT_EQ(row["passes"]["total_commands"].number, 3);
    }
    // The full run has the two-width table too.
    EXPECT_EQ(doc["widths"]["runs"].items.size(), 2u);
    EXPECT_GT(doc["sizes"][0]["naive_ms"].number, 0.0);
    EXPECT_GT(doc["sizes"][0]["floor_ms"].number, 0.0);
    tooltest::removeFolder(folder);
}

// Each going-live run has a process of its own and its own caches: the cold
// run and the one compiling at initialise a driver cache that no earlier
// instance drew with, the warm run the caches the cold run filled, the
// driver-warm run the cold run's driver cache with an empty program cache.
TEST(BenchTool, GoingLiveRunsEachCaseWithItsOwnCaches)
{
    const tooltest::RunResult run = tooltest::runProgram(
        QUORL_BENCH_PATH, {"--smoke", "--going-live", "--plugin", BENCH_STAND_IN_PATH}, {"FX_STAND_IN_CACHES=1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* row : {"cold cache", "warm cache", "driver warm", "at initialise"})
        EXPECT_NE(run.output.find(std::string("\n  ") + row + " "), std::string::npos) << row << "\n" << run.output;

    struct Made {
        int sync = -1;
        std::string programs, driver;
    };
    // In order: each run's instance, then its yardstick (whose settings its
    // process makes; the stand-in tells those the process started with).
    std::vector<Made> made;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        char programs[512], driver[512];
        Made m;
        if (std::sscanf(line.c_str(), "stand-in made: sync %d programs %511s driver %511s", &m.sync, programs,
                        driver) == 3) {
            m.programs = programs;
            m.driver = driver;
            made.push_back(m);
        }
    }
    ASSERT_EQ(made.size(), 8u) << run.output;
    const Made &cold = made[0], &warm = made[2], &driverWarm = made[4], &atInitialise = made[6];
    EXPECT_EQ(cold.sync, 0);
    EXPECT_EQ(warm.sync, 0);
    EXPECT_EQ(driverWarm.sync, 0);
    EXPECT_EQ(atInitialise.sync, 1);
    EXPECT_NE(cold.driver, "-");
    EXPECT_NE(cold.programs, "-");
    EXPECT_EQ(warm.driver, cold.driver);
    EXPECT_EQ(warm.programs, cold.programs);
    EXPECT_EQ(driverWarm.driver, cold.driver);
    EXPECT_NE(driverWarm.programs, cold.programs);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NE(made[i].driver, atInitialise.driver) << "instance " << i;
    EXPECT_EQ(atInitialise.programs, "\"\"");
    // No folder of the runs outlives them.
    for (const std::string& folder : {cold.driver, cold.programs, driverWarm.programs, atInitialise.driver})
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

int allowedCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Each width in a child of its own: llvmpipe's thread count and the CPUs the
// child ran on are what the table says, and the plug-in measured beside
// another is the same stand-in here, so every figure is there.
TEST(BenchTool, TwoWidthsEachInAProcessOfItsOwn)
{
    const std::string folder = tooltest::freshFolder("bench-widths");
    const std::string json = folder + "/widths.json";
    const tooltest::RunResult run =
        tooltest::runProgram(QUORL_BENCH_PATH, {"--smoke", "--widths", "--plugin", BENCH_STAND_IN_PATH, "--compare",
                                                BENCH_STAND_IN_PATH, "--json", json});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("80x45 / 160x90 plug-in frame:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("steady-frame hygiene"), std::string::npos) << run.output;  // the table alone
    const minijson::Value doc = readJson(json);
    const std::vector<minijson::Value>& runs = doc["widths"]["runs"].items;
    ASSERT_EQ(runs.size(), 2u);
    const int every = allowedCpuCount();
    EXPECT_EQ(runs[0]["threads"].number, std::min(2, every));
    EXPECT_EQ(runs[1]["threads"].number, every);
    const std::string pinned = runs[0]["cpus"].text;
    EXPECT_TRUE(every < 2 || pinned.find('-') != std::string::npos || pinned.find(',') != std::string::npos) << pinned;
    for (const minijson::Value& w : runs) {
        ASSERT_EQ(w["rows"].items.size(), 2u);
        EXPECT_EQ(w["rows"][1]["size"]["width"].number, 160);
        EXPECT_GT(w["rows"][0]["plugin_ms"].number, 0.0);
        EXPECT_GT(w["rows"][0]["other_ms"].number, 0.0);
        EXPECT_GT(w["load_before"].number, 0.0 - 1e-9);
        ASSERT_EQ(w["stages"].items.size(), 2u);
        EXPECT_EQ(w["stages"][0]["times"]["ms"]["main"].number, 2.0);
        EXPECT_EQ(w["stages"][1]["passes"]["commands"]["fields"].number, 2);
    }
    // Each of its two passes timed alone, in the stage it began in.
    EXPECT_NE(run.output.find("\n     1  fields "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n     2  main "), std::string::npos) << run.output;
    tooltest::removeFolder(folder);
}

TEST(BenchTool, GoingLiveFindsTheFrameTheEffectCutsIn)
{
    const tooltest::RunResult run = tooltest::runProgram(
        QUORL_BENCH_PATH, {"--smoke", "--going-live", "--plugin", BENCH_STAND_IN_PATH}, {"FX_STAND_IN_CUT_IN=4"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Every run: the input shown for three frames, the stand-in's own picture from frame 4.
    std::istringstream lines(run.output);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        for (const char* name : {"cold cache", "warm cache", "driver warm", "at initialise"}) {
            if (line.rfind(std::string("  ") + name + " ", 0) == 0 && line.find('(') != std::string::npos) {
                ++rows;
                EXPECT_NE(line.find("   4 ("), std::string::npos) << line;
            }
        }
    }
    EXPECT_EQ(rows, 4) << run.output;
}

TEST(BenchTool, BadArgumentsAndAMissingPluginAreReportedNotMeasured)
{
    tooltest::RunResult run = tooltest::runProgram(QUORL_BENCH_PATH, {"--frames", "zero"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("--frames: 'zero'"), std::string::npos) << run.output;

    run = tooltest::runProgram(QUORL_BENCH_PATH, {"--smoke", "--plugin", "/nonexistent/Plugin.so"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("/nonexistent/Plugin.so"), std::string::npos) << run.output;

    run = tooltest::runProgram(QUORL_BENCH_PATH, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("--check-hygiene"), std::string::npos);
}

}  // namespace
