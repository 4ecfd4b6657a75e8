// The performance switch on test time: what turns measurement on, which
// folder the log goes to, how often the folders are looked at.
#include "PerfFolders.h"
#include "PerfRig.h"

namespace {

using namespace perftest;

class PerfSwitchTest : public ::testing::Test {
protected:
    void SetUp() override { testNow() = 1000.0; }
    ScopedEnvironment env_;
};

TEST_F(PerfSwitchTest, NeitherVariableNorMarkerLeavesMeasurementOff)
{
    UserFolderSet folders(env_);
    folders.makeAllFolders();
    Rig rig;
    rig.runUntil(1030.0);
    EXPECT_FALSE(rig.timer->active());
    EXPECT_EQ(rig.gpu.generated, 0) << "no query object is ever made while off";
    EXPECT_FALSE(rig.timer->frameStats().queriesCreated());
    EXPECT_EQ(rig.timer->logFolder(), "");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(folders.logExists(i));
}

TEST_F(PerfSwitchTest, VariableOrMarkerSwitchesOnAndChoosesTheFolder)
{
    struct Case {
        const char* what;
        bool variable;
        std::vector<int> markers;
        bool markerIsFolder;
        int expectedFolder;
    } cases[] = {
        {"FX_PERF with an empty value, no marker: first candidate", true, {}, false, 0},
        {"marker only in the third candidate", false, {2}, false, 2},
        {"markers in two candidates: the earlier wins", false, {3, 1}, false, 1},
        {"a folder named perf_on counts", false, {3}, true, 3},
        {"FX_PERF and a marker: the marker chooses", true, {2}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment env;
        UserFolderSet folders(env);
        folders.makeAllFolders();
        if (c.variable)
            env.set("FX_PERF", "");
        for (int i : c.markers)
            folders.placeMarker(i, c.markerIsFolder);
        Rig rig;
        rig.frame();
        EXPECT_TRUE(rig.timer->active()) << "the first frame polls";
        EXPECT_EQ(rig.timer->logFolder(), folders.candidate(c.expectedFolder));
        EXPECT_EQ(rig.gpu.generated, 8);
        rig.runUntil(testNow() + 6.0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(folders.logExists(i), i == c.expectedFolder) << "candidate " << i;
    }
}

TEST_F(PerfSwitchTest, NonAsciiFolderNamesFindTheMarkerAndTakeTheLog)
{
    // UTF-8, and Latin-1 bytes (what an ANSI code page gives): file names here are bytes.
    for (const char* profile : {"J\xc3\xbcrgen \xce\xa9", "J\xfcrgen"}) {
        ScopedEnvironment env;
        UserFolderSet folders(env, profile);
        folders.placeMarker(2);
        Rig rig;
        rig.runUntil(testNow() + 5.5);
        EXPECT_EQ(rig.timer->logFolder(), folders.candidate(2));
        EXPECT_EQ(lines(readFile(folders.log(2))).size(), 1u);
    }
}

TEST_F(PerfSwitchTest, NoCandidatesLeavesTheSwitchToTheVariable)
{
    for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "OneDrive", "USERPROFILE", "PUBLIC", "FX_PERF"})
        env_.unset(name);
    TempRoot root;
    env_.set("XDG_CONFIG_HOME", root.path());
    Rig rig;
    rig.frame();
    EXPECT_FALSE(rig.timer->active());
    env_.set("FX_PERF", "1");
    rig.runUntil(testNow() + 3.1);
    EXPECT_TRUE(rig.timer->active());
    EXPECT_EQ(rig.timer->logFolder(), "") << "the log name is then relative to the working directory";
}

TEST_F(PerfSwitchTest, SwitchFollowsTheMarkerWithinThreeSeconds)
{
    UserFolderSet folders(env_);
    Rig rig;
    rig.frame();
    ASSERT_FALSE(rig.timer->active());
    const double placed = testNow();
    folders.placeMarker(1);
    rig.runUntil(placed + 2.9);
    EXPECT_FALSE(rig.timer->active()) << "not polled yet";
    rig.runUntil(placed + 3.1);
    EXPECT_TRUE(rig.timer->active());

    folders.removeMarker(1);
    const double removed = testNow();
    rig.runUntil(removed + 3.1);
    EXPECT_FALSE(rig.timer->active());
    // Off: no query is issued or read, no line written.
    const int stamps = rig.gpu.stamps;
    rig.runUntil(testNow() + 20.0);
    EXPECT_EQ(rig.gpu.stamps, stamps);
    EXPECT_FALSE(folders.logExists(1)) << "switched off before its first 5 s were up";
}

TEST_F(PerfSwitchTest, InstancesShareOneCheckEveryThreeSeconds)
{
    UserFolderSet folders(env_);
    Rig rig;  // instance A
    auto b = rig.makeTimer();
    Rig::frame(*rig.timer, rig.gpu);  // A polls at t0 and runs the process check
    const double t0 = testNow();
    folders.placeMarker(0);
    testNow() = t0 + 1.0;
    Rig::frame(*b, rig.gpu);  // B's first poll: the check is not due, so B reads A's result
    EXPECT_FALSE(b->active());
    testNow() = t0 + 3.0;
    Rig::frame(*rig.timer, rig.gpu);  // A's next poll runs the check again
    EXPECT_TRUE(rig.timer->active());
    EXPECT_FALSE(b->active()) << "B polls on its own 3 s";
    testNow() = t0 + 4.0;
    Rig::frame(*b, rig.gpu);
    EXPECT_TRUE(b->active());
    EXPECT_EQ(b->logFolder(), folders.candidate(0));

    // A check time far ahead of the clock is stale and does not hold the check back.
    folders.removeMarker(0);
    testNow() = t0 - 60.0;
    auto c = rig.makeTimer();
    Rig::frame(*c, rig.gpu);
    EXPECT_FALSE(c->active());
}

}  // namespace
