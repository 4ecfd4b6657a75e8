// quorl-preview end to end: the real binary in a real X server (Xvfb, GLX on
// llvmpipe), driven with real input events (xdotool), judged by the pictures
// it saves. Every wait is on a condition (a line the preview prints, a file
// appearing, the process ending), never a fixed sleep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClipTable.h"
#include "Image.h"
#include "Outputs.h"
#include "Png.h"
#include "ShaderTree.h"
#include "ToolRunner.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: CI's llvmpipe on two shared cores draws a frame or two a second.
constexpr auto kPatience = 120s;
constexpr int kPanelWidth = 390;  // the preview's panel, beside the view

// Starts a program found on PATH; its stdout and stderr go to outFd (when >= 0).
pid_t spawnWith(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, int outFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = tooltest::withEnvironment(extraEnvironment);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An X server of the test's own, started with -displayfd so that it picks a
// free display number and tells it once it accepts clients; ended with the test.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

protected:
    // Runs `command` with "-displayfd N" added; false when it reports no display.
    bool startServer(std::vector<std::string> command, int outputFd)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        command.insert(command.begin() + 1, {"-displayfd", std::to_string(fds[1])});
        pid_ = spawnWith(command, {}, outputFd);
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        display_ = ":" + number;
        return true;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class VirtualDisplay : public XServer {
public:
    bool start(std::string* error)
    {
        if (!startServer({"Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, -1)) {
            *error = "cannot start Xvfb, or it reported no display (scripts/install-deps.sh installs it)";
            return false;
        }
        return true;
    }
};

// An X server with two monitors side by side, as GLFW sees monitors: RandR
// outputs with a mode. Xvfb has one output per screen (and GLFW reads the
// outputs of one screen, with or without Xinerama), so this is Xorg with the
// dummy driver, its second output given a mode with xrandr.
class TwoMonitorDisplay : public XServer {
public:
    bool start(const std::string& folder, std::string* error)
    {
        const std::string config = folder + "/xorg.conf";
        if (std::FILE* f = std::fopen(config.c_str(), "w")) {
            std::fputs("Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
                       "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  DefaultDepth 24\n"
                       "  SubSection \"Display\"\n    Depth 24\n    Virtual 2048 768\n  EndSubSection\nEndSection\n",
                       f);
            std::fclose(f);
        }
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const bool started = startServer(
            {"Xorg", "-config", config, "-logfile", folder + "/xorg.log", "-nolisten", "tcp", "-noreset"}, quiet);
        close(quiet);
        if (!started) {
            *error = "cannot start Xorg with the dummy driver (scripts/install-deps.sh installs it; it runs as root)";
            return false;
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--addmode", "DUMMY1", "1024x768"},
              std::vector<std::string>{"--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"}}) {
            const tooltest::RunResult r = tooltest::runProgram("/usr/bin/xrandr", args, {"DISPLAY=" + display()});
            if (r.exitCode != 0) {
                *error = "xrandr " + args[0] + ": " + r.output;
                return false;
            }
        }
        // A full query makes the server probe its outputs again; GLFW asks for the
        // configuration as last probed, which till then has the first output alone.
        const tooltest::RunResult r = tooltest::runProgram("/usr/bin/xrandr", {}, {"DISPLAY=" + display()});
        if (r.output.find("DUMMY1 connected 1024x768+1024+0") == std::string::npos) {
            *error = "the second monitor did not come up: " + r.output;
            return false;
        }
        return true;
    }
};

// The preview running on a display, its output collected as it comes.
class Preview {
public:
    Preview(const std::vector<std::string>& args, const std::vector<std::string>& environment)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> all = {QUORL_PREVIEW_PATH};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = spawnWith(all, environment, fds[1]);
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[1024];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, static_cast<size_t>(n));
                changed_.notify_all();
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        });
    }
    ~Preview()
    {
        if (pid_ > 0 && exitCode_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
    }
    bool started() const { return pid_ > 0; }
    // Waits until the output contains `text`; false after kPatience or when the preview ended without it.
    bool waitFor(const std::string& text) { return waitFor(text, 1); }
    // Waits until the output contains `text` `times` times.
    bool waitFor(const std::string& text, int times)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            if (countLocked(text) >= times)
                return true;
            if (closed_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout)
                return false;
        }
    }
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(text);
    }
    int wait()
    {
        if (exitCode_ >= 0 || pid_ <= 0)
            return exitCode_;
        int status = 0;
        waitpid(pid_, &status, 0);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (reader_.joinable())
            reader_.join();
        return exitCode_;
    }
    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

private:
    int countLocked(const std::string& text) const
    {
        int n = 0;
        for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size()))
            ++n;
        return n;
    }

    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool closed_ = false;
};

// xdotool on the display; its output (a window id) trimmed.
std::string xdotool(const std::string& display, const std::vector<std::string>& args, int* exitCode = nullptr)
{
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "";
    const pid_t pid = spawnWith(all, {"DISPLAY=" + display}, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out.substr(0, out.find('\n'));
}

// Waits for the preview to say it saved `path`, then for the file itself.
bool waitForFile(const std::string& path, Preview& preview)
{
    return preview.waitFor("saved " + path) && tooltest::pathExists(path);
}

qrender::Image load(const std::string& path)
{
    qrender::Image picture;
    std::string error;
    EXPECT_TRUE(qrender::readPng(path, &picture, &error)) << error;
    return picture;
}

// Share of a region's pixels that are water blue: blue well above red, not dark.
double blueShare(const qrender::Image& p, int x0, int y0, int x1, int y1)
{
    long count = 0, blue = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count) {
            const uint8_t* c = p.at(x, y);
            blue += c[2] > 70 && c[2] > c[0] + 40 ? 1 : 0;
        }
    return count ? static_cast<double>(blue) / count : 0.0;
}

// Mean colour of the pixels the effect covered (alpha above half).
void coveredMean(const qrender::Image& p, double mean[3], long* covered)
{
    mean[0] = mean[1] = mean[2] = 0.0;
    *covered = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        if (p.rgba[i + 3] < 128)
            continue;
        for (int c = 0; c < 3; ++c)
            mean[c] += p.rgba[i + c];
        ++*covered;
    }
    for (int c = 0; c < 3; ++c)
        mean[c] /= std::max(1L, *covered);
}

double meanDifference(const qrender::Image& a, const qrender::Image& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / static_cast<double>(a.rgba.size());
}

std::string readText(const std::string& path)
{
    std::string all;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            all.append(buffer, n);
        std::fclose(f);
    }
    return all;
}

// The widget map once the panel has settled: the first frames lay the panel
// out again (the map written with the first frame can still move, e.g. when
// a scroll bar appears), and at a low frame rate on a busy machine a click
// sent straight after the first frame lands on the first layout. Each S
// (save a still), typed into the focused window, is a frame the test can see
// pass; the map is settled when a frame left it as it was.
std::string settledWidgets(const std::string& display, Preview& preview, const std::string& folder)
{
    // The controls' rows alone: the panel's note, the clip position and the
    // clock change with every still saved and every frame.
    auto controls = [](const std::string& map) {
        std::string kept, row;
        std::istringstream rows(map);
        while (std::getline(rows, row))
            if (row.rfind("Note ", 0) != 0 && row.rfind("Position ", 0) != 0 && row.rfind("Clock ", 0) != 0)
                kept += row + "\n";
        return kept;
    };
    std::string before = controls(readText(folder + "/widgets.txt"));
    for (int still = 1; still <= 20; ++still) {
        xdotool(display, {"key", "s"});
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-preview-%04d.png", still);
        if (!preview.waitFor("saved " + folder + name))
            return std::string();
        std::string now = controls(readText(folder + "/widgets.txt"));
        if (now == before)
            return now;
        before = std::move(now);
    }
    return std::string();
}

// The widget map once `done` holds for it, read again each time the preview
// puts a new map in place (it renames a finished one there); a minute at
// most, as a safety net.
std::string waitForWidgets(const std::string& folder, const std::function<bool(const std::string&)>& done)
{
    const int fd = inotify_init1(IN_CLOEXEC);
    const bool watching = fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    std::string map = readText(folder + "/widgets.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done(map) && watching && std::chrono::steady_clock::now() < deadline) {
        pollfd event{fd, POLLIN, 0};
        if (poll(&event, 1, 1000) > 0) {
            char buffer[4096];
            [[maybe_unused]] const ssize_t n = read(fd, buffer, sizeof buffer);
        }
        map = readText(folder + "/widgets.txt");
    }
    if (fd >= 0)
        close(fd);
    return map;
}

// A control's place in the widget map ("Name x0 y0 x1 y1"); false when it is not there.
bool widgetRect(const std::string& layout, const std::string& name, int rect[4])
{
    const size_t row = layout.find(name + " ");
    if (row == std::string::npos || (row > 0 && layout[row - 1] != '\n'))
        return false;
    return std::sscanf(layout.c_str() + row + name.size(), "%d %d %d %d", &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!display_.start(&error))
            GTEST_FAIL() << error;
        // A parameterised test's name holds a '/'.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder_ = tooltest::freshFolder(name);
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override
    {
        if (!HasFailure())
            tooltest::removeFolder(folder_);
    }
    std::vector<std::string> environment() const
    {
        return {"DISPLAY=" + display_.display(), "FX_PREVIEW_WIDGETS=" + folder_ + "/widgets.txt"};
    }

    VirtualDisplay display_;
    std::string folder_;
};

// The demo plays through the effect: the view beside the panel shows the
// water look, and frames were drawn before --quit-after ended it.
TEST_F(PreviewWindow, PlaysTheDemoBesideThePanel)
{
    const std::string shot = folder_ + "/window.png";
    Preview preview({"--size", "320x240", "--quit-after", "4", "--screenshot", shot}, environment());
    ASSERT_TRUE(preview.started());
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const std::string out = preview.output();
    const size_t summary = out.find(" frames processed");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_GE(std::stoi(out.substr(out.rfind(' ', summary - 1) + 1)), 2) << out;

    const qrender::Image window = load(shot);
    ASSERT_EQ(window.width, 320 + kPanelWidth);
    ASSERT_EQ(window.height, 240);
    // The water over the performer covers a good part of the view...
    EXPECT_GT(blueShare(window, 0, 0, 320, 240), 0.04);
    // ...and the panel beside it is the panel: its own grey, with lighter text and controls on it.
    long panelGrey = 0, light = 0, count = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 320; x < window.width; ++x, ++count) {
            const uint8_t* c = window.at(x, y);
            panelGrey += std::abs(c[0] - 27) < 6 && std::abs(c[1] - 28) < 6 && std::abs(c[2] - 32) < 6;
            light += c[0] + c[1] + c[2] > 360;
        }
    EXPECT_GT(panelGrey, count / 4);
    EXPECT_GT(light, count / 200);
    EXPECT_LT(blueShare(window, 320, 0, window.width, 240), 0.2);
}

// Real input events: a key steps the palette, a drag on a slider sets its
// parameter, a resize of the window resizes the effect, and each shows in
// the stills the preview saves (paused, so that only the change differs).
TEST_F(PreviewWindow, KeysDragAndResizeChangeThePicture)
{
    const std::string shot = folder_ + "/window.png";
    // Tall enough for the panel to show its first parameters.
    Preview preview({"--size", "288x400", "--stills", folder_, "--screenshot", shot}, environment());
    ASSERT_TRUE(preview.started());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    int rc = -1;
    xdotool(display_.display(), {"windowfocus", "--sync", window}, &rc);
    ASSERT_EQ(rc, 0);
    auto press = [&](const std::string& key) { xdotool(display_.display(), {"key", key}); };
    auto still = [&](int n) {
        char name[64];
        std::snprintf(name, sizeof name, "quorl-preview-%04d.png", n);
        press("s");
        EXPECT_TRUE(waitForFile(folder_ + "/" + name, preview)) << preview.output();
        return load(folder_ + "/" + name);
    };

    press("space");
    const qrender::Image before = still(1);
    press("p");  // Ocean -> Aqua
    const qrender::Image aqua = still(2);
    double m1[3], m2[3];
    long c1 = 0, c2 = 0;
    coveredMean(before, m1, &c1);
    coveredMean(aqua, m2, &c2);
    ASSERT_GT(c1, 1000);
    ASSERT_GT(c2, 1000);
    EXPECT_GT(m2[1] - m1[1], 25.0) << "green mean " << m1[1] << " -> " << m2[1];

    // Ripple_Scale dragged from its default (3 of 0.5..10) to the far end.
    std::string layout;
    {
        std::FILE* f = std::fopen((folder_ + "/widgets.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[200];
        while (std::fgets(line, sizeof line, f))
            layout += line;
        std::fclose(f);
    }
    const size_t row = layout.find("Ripple_Scale ");
    ASSERT_NE(row, std::string::npos) << layout;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(layout.c_str() + row, "Ripple_Scale %d %d %d %d", &x0, &y0, &x1, &y1), 4) << layout;
    const int y = (y0 + y1) / 2;
    xdotool(display_.display(),
            {"mousemove", "--window", window, std::to_string(x0 + 6), std::to_string(y), "mousedown", "1", "mousemove",
             "--window", window, std::to_string(x1 - 2), std::to_string(y), "mouseup", "1"});
    const qrender::Image ripples = still(3);
    EXPECT_GT(meanDifference(aqua, ripples), 1.0);  // the same frame drawn again differs by ~0.001

    // The window made larger: the effect follows at the view's new size.
    xdotool(display_.display(), {"windowsize", window, std::to_string(500 + kPanelWidth), "300"});
    ASSERT_TRUE(preview.waitFor("view 500x300")) << preview.output();
    const qrender::Image larger = still(4);
    EXPECT_EQ(larger.width, 500);
    EXPECT_EQ(larger.height, 300);
    long covered = 0;
    double mean[3];
    coveredMean(larger, mean, &covered);
    EXPECT_GT(covered, 2000);

    press("q");
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const qrender::Image end = load(shot);
    EXPECT_EQ(end.width, 500 + kPanelWidth);
    EXPECT_EQ(end.height, 300);
}

// Any FFGL effect plays (--plugin); one that fails mid-run ends the preview
// with a message, not a crash. The test effect clears the view to a colour
// set by its parameters or, in its Fail mode, fails from 0.1 s of host time on.
TEST_F(PreviewWindow, AnotherEffectAndItsFailure)
{
    const std::string shot = folder_ + "/window.png";
    Preview plays({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Blue_Level=1", "--quit-after",
                   "1", "--screenshot", shot},
                  environment());
    ASSERT_EQ(plays.wait(), 0) << plays.output();
    const qrender::Image window = load(shot);
    ASSERT_EQ(window.width, 160 + kPanelWidth);
    const uint8_t* centre = window.at(80, 60);
    // Cleared to (Gain / 10, Blue_Level, time / 10, 1): Gain 1, Blue_Level 1 as set.
    EXPECT_NEAR(centre[0], 26, 2);
    EXPECT_EQ(centre[1], 255);

    Preview fails({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Mode=Fail"}, environment());
    EXPECT_EQ(fails.wait(), 1) << fails.output();
    EXPECT_NE(fails.output().find("the plug-in failed to process a frame"), std::string::npos) << fails.output();
}

// A look given with --look is where the preview starts; L saves the values as
// a look; quitting with changes not saved keeps them in a look of its own.
TEST_F(PreviewWindow, LooksLoadedSavedAndKeptOnQuit)
{
    const std::string look = folder_ + "/start.json";
    {
        std::FILE* f = std::fopen(look.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"id": "FAKE", "parameters": {"Gain": 5, "Blue_Level": 1}})", f);
        std::fclose(f);
    }
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--look", look, "--size", "160x120", "--stills", folder_},
                    environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    const auto text = readText;
    const std::string saved = folder_ + "/quorl-look-0001.json";
    xdotool(display_.display(), {"key", "l"});
    ASSERT_TRUE(preview.waitFor("saved look " + saved)) << preview.output();
    const std::string first = text(saved);
    EXPECT_NE(first.find("\"id\": \"FAKE\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"Gain\": 5,"), std::string::npos) << first;
    EXPECT_NE(first.find("\"Mode\": \"Clear\","), std::string::npos) << first;
    EXPECT_NE(first.find("\"Blue_Level\": 1\n"), std::string::npos) << first;

    xdotool(display_.display(), {"key", "p", "key", "q"});  // Mode: Clear -> Copy, then quit
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const std::string kept = folder_ + "/quorl-look-0002.json";
    EXPECT_NE(preview.output().find("kept the unsaved look in " + kept), std::string::npos) << preview.output();
    EXPECT_NE(text(kept).find("\"Mode\": \"Copy\","), std::string::npos) << text(kept);
}

// Text entry, Return and Escape at a few frames a second (the test effect
// takes 300 ms a frame). Each burst is one xdotool call, so its events land
// in one or two frames: a Ctrl+click opens a slider's field, the value,
// Return and L follow at once, and the look saved has the value; Escape in a
// field puts back the value from before the edit (to the last digit, not the
// panel's rounded text) and quits nothing; a drag ends where it was let go;
// Escape with a list open closes the list; a held L saves once; a short
// Escape tap quits. Return is sent with `key`:
// `xdotool type` takes the rest of its command line as text to type.
TEST_F(PreviewWindow, TextEntryReturnAndEscapeAtALowFrameRate)
{
    std::vector<std::string> env = environment();
    env.push_back("FX_FAKE_FRAME_MS=300");
    Preview preview(
        {"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x400", "--set", "Blue_Level=0.333", "--stills", folder_},
        env);
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    const std::string layout = settledWidgets(display_.display(), preview, folder_);
    int gain[4] = {0, 0, 0, 0}, blue[4] = {0, 0, 0, 0};
    ASSERT_TRUE(widgetRect(layout, "Gain", gain)) << layout;
    ASSERT_TRUE(widgetRect(layout, "Blue_Level", blue)) << layout;
    // One xdotool call: the cursor to x on a control's row, then `then`.
    auto burst = [&](const int rect[4], int x, std::vector<std::string> then) {
        std::vector<std::string> args = {"mousemove", "--window", window, std::to_string(x),
                                         std::to_string((rect[1] + rect[3]) / 2)};
        args.insert(args.end(), then.begin(), then.end());
        int rc = -1;
        xdotool(display_.display(), args, &rc);
        EXPECT_EQ(rc, 0);
    };
    auto look = [&](int n) {
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-look-%04d.json", n);
        EXPECT_TRUE(preview.waitFor("saved look " + folder_ + name)) << preview.output();
        return readText(folder_ + name);
    };
    const std::vector<std::string> ctrlClick = {"keydown", "ctrl", "click", "1", "keyup", "ctrl"};
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    burst(gain, gain[0] + 20, plus(ctrlClick, {"key", "7", "period", "5", "Return", "l"}));
    const std::string typed = look(1);
    EXPECT_NE(typed.find("\"Gain\": 7.5,"), std::string::npos) << typed;

    // The pause lets the typed 0.9 reach the effect before Escape takes it back.
    burst(blue, blue[0] + 20, plus(ctrlClick, {"key", "0", "period", "9", "sleep", "1", "key", "Escape", "l"}));
    const std::string cancelled = look(2);
    EXPECT_NE(cancelled.find("\"Gain\": 7.5,"), std::string::npos) << cancelled;
    EXPECT_NE(cancelled.find("\"Blue_Level\": 0.333\n"), std::string::npos) << cancelled;

    burst(blue, blue[0] + 3,
          {"mousedown", "1", "mousemove", "--window", window, std::to_string(blue[2] + 5),
           std::to_string((blue[1] + blue[3]) / 2), "mouseup", "1", "key", "l"});
    const std::string dragged = look(3);
    EXPECT_NE(dragged.find("\"Blue_Level\": 1\n"), std::string::npos) << dragged;

    // Esc with a list open closes the list; the preview goes on.
    int mode[4] = {0, 0, 0, 0};
    ASSERT_TRUE(widgetRect(layout, "Mode", mode)) << layout;
    burst(mode, mode[0] + 20, {"click", "1", "key", "Escape", "key", "l"});
    const std::string listClosed = look(4);
    EXPECT_NE(listClosed.find("\"Mode\": \"Clear\","), std::string::npos) << listClosed;

    // Held for well past the X server's repeat delay.
    burst(gain, gain[0], {"keydown", "l", "sleep", "1.5", "keyup", "l", "key", "Escape"});
    look(5);
    EXPECT_EQ(preview.wait(), 0) << preview.output();
    const std::string out = preview.output();
    EXPECT_EQ(out.find("quorl-look-0006"), std::string::npos) << out;
    EXPECT_EQ(out.find("kept the unsaved look"), std::string::npos) << out;
}

// Files dropped on the window as a file manager drops them (XDND, with
// xdnd_drop as the drag source; the clip's name has a space, escaped in the
// URI): a clip plays instead of the demo, a look is applied.
TEST_F(PreviewWindow, DroppedClipAndLookSwitchThePreview)
{
    const std::string clip = folder_ + "/dropped clip.mp4", look = folder_ + "/dropped.json";
    const tooltest::RunResult made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=24", "-t", "2",
                                                       "-c:v", "libx264", "-preset", "ultrafast", clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    {
        std::FILE* f = std::fopen(look.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"id": "FAKE", "parameters": {"Gain": 5, "Mode": "Copy"}})", f);
        std::fclose(f);
    }
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--stills", folder_}, environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    auto drop = [&](const std::string& path) {
        return tooltest::runProgram(XDND_DROP_PATH, {window, "80", "60", path}, {"DISPLAY=" + display_.display()});
    };
    const tooltest::RunResult clipDrop = drop(clip);
    EXPECT_EQ(clipDrop.exitCode, 0) << clipDrop.output;
    EXPECT_TRUE(preview.waitFor("playing " + clip + "\n")) << preview.output();
    const tooltest::RunResult lookDrop = drop(look);
    EXPECT_EQ(lookDrop.exitCode, 0) << lookDrop.output;
    EXPECT_TRUE(preview.waitFor("loaded look " + look)) << preview.output();

    xdotool(display_.display(), {"windowfocus", "--sync", window});
    xdotool(display_.display(), {"key", "l"});
    ASSERT_TRUE(preview.waitFor("saved look " + folder_ + "/quorl-look-0001.json")) << preview.output();
    const std::string saved = readText(folder_ + "/quorl-look-0001.json");
    EXPECT_NE(saved.find("\"Gain\": 5,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Mode\": \"Copy\","), std::string::npos) << saved;
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
    EXPECT_NE(preview.output().find("input at frame "), std::string::npos) << preview.output();
}

// A look that cannot be used, dropped on the window, leaves the values as
// they were and is told on the panel whole, wrapped: the end of the message
// (where in the file) is what tells, and a one-line panel cut it.
TEST_F(PreviewWindow, ADroppedBadLookIsToldWhole)
{
    const std::string look = folder_ + "/a look with a rather long name, broken at its end.json";
    {
        std::FILE* f = std::fopen(look.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("{\"id\": \"FAKE\", \"parameters\": {\"Gain\": 5, \"Blue_Level\": }}", f);
        std::fclose(f);
    }
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x400"}, environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    const tooltest::RunResult dropped =
        tooltest::runProgram(XDND_DROP_PATH, {window, "80", "60", look}, {"DISPLAY=" + display_.display()});
    EXPECT_EQ(dropped.exitCode, 0) << dropped.output;
    ASSERT_TRUE(preview.waitFor("column")) << preview.output();
    const std::string out = preview.output();
    const size_t from = out.find("quorl-preview: look '") + std::strlen("quorl-preview: ");
    const std::string message = out.substr(from, out.find('\n', from) - from);
    // The widget map is rewritten once the panel has drawn the message.
    const std::string layout =
        waitForWidgets(folder_, [](const std::string& map) { return map.find("\nNote ") != std::string::npos; });
    const size_t row = layout.find("\nNote ");
    ASSERT_NE(row, std::string::npos) << layout;
    int rect[4] = {0, 0, 0, 0}, skip = 0;
    ASSERT_EQ(std::sscanf(layout.c_str() + row, "\nNote %d %d %d %d %n", &rect[0], &rect[1], &rect[2], &rect[3], &skip),
              4)
        << layout;
    EXPECT_EQ(layout.substr(row + skip, layout.find('\n', row + 1) - row - skip), message) << layout;
    EXPECT_GT(rect[3] - rect[1], 30) << "wrapped over lines: " << layout;
    EXPECT_LE(rect[2], 160 + kPanelWidth) << layout;
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
    EXPECT_EQ(preview.output().find("kept the unsaved look"), std::string::npos) << preview.output();
}

// Nothing a user drops ends the show: a clip damaged part-way plays what
// decodes with a warning (at the start and dropped on the window); looks
// that are no looks (a number beyond range, nesting 100,000 deep) and files
// that are no clip are refused in a line each, and what was playing plays on.
TEST_F(PreviewWindow, DamagedClipsAndBadFilesNeverEndTheShow)
{
    std::string error;
    const std::vector<tooltest::DamagedClip> clips = tooltest::makeDamagedClips(folder_, &error);
    ASSERT_FALSE(clips.empty()) << error;
    const std::string noise = folder_ + "/noise.mp4", cut = folder_ + "/cut.mp4";
    const std::string huge = folder_ + "/huge.json", deep = folder_ + "/deep.json";
    {
        std::FILE* f = std::fopen(huge.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"id": "FAKE", "parameters": {"Gain": 1e400}})", f);
        std::fclose(f);
        f = std::fopen(deep.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs((std::string(100000, '[') + std::string(100000, ']')).c_str(), f);
        std::fclose(f);
    }
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--input", noise, "--set", "Mode=Copy", "--size", "160x120"},
                    environment());
    ASSERT_TRUE(preview.waitFor("playing " + noise + " through")) << preview.output();
    ASSERT_TRUE(preview.waitFor("quorl-preview: warning: damaged data in '" + noise + "'")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    auto drop = [&](const std::string& path) {
        const tooltest::RunResult r =
            tooltest::runProgram(XDND_DROP_PATH, {window, "80", "60", path}, {"DISPLAY=" + display_.display()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
    };
    const std::vector<std::pair<std::string, std::string>> refused = {
        {huge, "look '" + huge + "': number 1e400 at line 1, column 39 is out of range"},
        {deep, "look '" + deep + "': nested deeper than 16 levels"},
        {folder_ + "/empty.mp4", "cannot read video '" + folder_ + "/empty.mp4'"},
        {folder_ + "/text.mp4", "cannot read video '" + folder_ + "/text.mp4'"},
        {folder_ + "/folder.mp4", "input folder '" + folder_ + "/folder.mp4' has no .png files"},
    };
    for (const auto& [path, said] : refused) {
        SCOPED_TRACE(path);
        drop(path);
        EXPECT_TRUE(preview.waitFor(said)) << preview.output();
    }
    drop(cut);
    EXPECT_TRUE(preview.waitFor("playing " + cut + "\n")) << preview.output();
    EXPECT_TRUE(preview.waitFor("warning: damaged data in '" + cut + "' ends at ")) << preview.output();
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
    EXPECT_NE(preview.output().find("input at frame "), std::string::npos) << preview.output();
}

// The window never opens larger than the screen's work area (Xvfb's screen
// is 1280x800): the view shrinks, keeping its aspect, and says so. Made as
// small as 320x240, the panel lies over the view, every control inside the
// window, the first parameters reachable without scrolling.
TEST_F(PreviewWindow, FitsTheScreenAndStaysUsableWhenSmall)
{
    const std::string shot = folder_ + "/big.png";
    Preview big({"--size", "1600x900", "--quit-after", "0.5", "--screenshot", shot}, environment());
    ASSERT_EQ(big.wait(), 0) << big.output();
    EXPECT_NE(big.output().find("view 1600x900 shrunk to "), std::string::npos) << big.output();
    const qrender::Image whole = load(shot);
    EXPECT_LE(whole.width, 1280);
    EXPECT_LE(whole.height, 800);
    EXPECT_NEAR(static_cast<double>(whole.width - kPanelWidth) / whole.height, 16.0 / 9.0, 0.02);

    Preview small({"--size", "320x240", "--stills", folder_, "--screenshot", folder_ + "/small.png"}, environment());
    ASSERT_TRUE(small.waitFor("playing built-in demo performer")) << small.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowsize", window, "320", "240"});
    // The view stays 320x240, now under the panel: the widget map, rewritten
    // once the panel is laid out at the new size, shows when that happened.
    const std::string layout = waitForWidgets(folder_, [](const std::string& map) {
        int x0 = -1;
        return std::sscanf(map.c_str(), "%*s %d", &x0) == 1 && x0 < 320;
    });
    int shown = 0;
    for (size_t at = 0; at < layout.size(); at = layout.find('\n', at) + 1) {
        char name[64];
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (std::sscanf(layout.c_str() + at, "%63s %d %d %d %d", name, &x0, &y0, &x1, &y1) != 5)
            break;
        EXPECT_GE(x0, 0) << name;
        EXPECT_LE(x1, 320) << name;
        shown += y1 <= 240;
        if (layout.find('\n', at) == std::string::npos)
            break;
    }
    EXPECT_GE(shown, 2) << layout;
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(small.wait(), 0) << small.output();
}

// The key strip lies under the panel, beside the picture: the whole view
// shows the effect, nothing drawn over its bottom rows; Tab hides the strip
// with the panel.
TEST_F(PreviewWindow, KeyStripLeavesTheViewClear)
{
    const std::string shot = folder_ + "/window.png";
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "640x480", "--set", "Blue_Level=1", "--quit-after",
                     "1", "--screenshot", shot},
                    environment());
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const std::string layout = readText(folder_ + "/widgets.txt");
    int strip[4] = {0, 0, 0, 0};
    ASSERT_TRUE(widgetRect(layout, "Keys", strip)) << layout;
    EXPECT_GE(strip[0], 640);
    EXPECT_EQ(strip[2], 640 + kPanelWidth);
    EXPECT_EQ(strip[3], 480);
    EXPECT_LT(strip[1], 480 - 20);  // tall enough to hold a line of keys
    // Every parameter control shown stays above it.
    for (size_t at = 0; at < layout.size() && layout.compare(at, 5, "Keys ") != 0; at = layout.find('\n', at) + 1) {
        char name[64];
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(std::sscanf(layout.c_str() + at, "%63s %d %d %d %d", name, &x0, &y0, &x1, &y1), 5) << layout;
        EXPECT_LE(y1, strip[1] + 1) << name;
    }
    // The view is the effect's clear colour (Gain 1, Blue_Level 1) to its last row.
    const qrender::Image window = load(shot);
    ASSERT_EQ(window.width, 640 + kPanelWidth);
    for (int y : {0, 240, 455, 479})
        for (int x : {0, 320, 639}) {
            const uint8_t* c = window.at(x, y);
            EXPECT_NEAR(c[0], 26, 2) << x << "," << y;
            EXPECT_EQ(c[1], 255) << x << "," << y;
        }
}

// A clip keeps its own rate however slowly the effect draws: frames are
// passed over as a host drops them (the real effect at 480x270 draws a few
// frames a second on llvmpipe, far fewer than the clip's 24).
TEST_F(PreviewWindow, ClipPlaysAtItsOwnRate)
{
    const std::string clip = folder_ + "/clip.mp4";
    const tooltest::RunResult made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=24", "-t", "20",
                                                       "-c:v", "libx264", "-preset", "ultrafast", clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Preview preview({"--input", clip, "--size", "480x270", "--quit-after", "3"}, environment());
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const std::string out = preview.output();
    long long frame = 0, of = 0;
    double rate = 0.0, seconds = 0.0;
    const size_t at = out.find("input at frame ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "input at frame %lld of %lld at %lf fps after %lf s", &frame, &of, &rate,
                          &seconds),
              4)
        << out;
    EXPECT_EQ(of, 480);
    EXPECT_EQ(rate, 24.0);
    // The frame shown last was due at most one drawn frame before the end.
    EXPECT_GE(frame, 0.7 * seconds * 24.0) << out;
    EXPECT_LE(frame, seconds * 24.0 + 2.0) << out;
}

// A clip plays by its timestamps: one of 30 fps for a second and 10 fps
// after shows the frame due at the host time (not one of its average
// rate); a WebM, whose container counts no frames, says "of N" all the same
// (from its duration) and counts again from 1 when it loops.
TEST_F(PreviewWindow, ClipsPlayByTheirTimestampsAndCountTheirFrames)
{
    const std::string vfr = folder_ + "/vfr.mp4", webm = folder_ + "/loop.webm";
    tooltest::RunResult made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-t", "2", "-vf",
                                                 "select='lt(n\\,30)+not(mod(n\\,3))'", "-fps_mode", "vfr", "-c:v",
                                                 "libx264", "-preset", "ultrafast", vfr});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    made = tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-t", "1", "-c:v", "libvpx-vp9",
                             "-deadline", "realtime", webm});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct Position {
        long long frame = 0, of = 0;
        double seconds = 0.0;
    };
    auto play = [&](const std::string& clip, const char* seconds) {
        Preview preview(
            {"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--input", clip, "--size", "160x120", "--quit-after", seconds},
            environment());
        Position p;
        EXPECT_EQ(preview.wait(), 0) << preview.output();
        const std::string out = preview.output();
        const size_t at = out.find("input at frame ");
        double rate = 0.0;
        EXPECT_NE(at, std::string::npos) << out;
        if (at != std::string::npos) {
            EXPECT_EQ(std::sscanf(out.c_str() + at, "input at frame %lld of %lld at %lf fps after %lf s", &p.frame,
                                  &p.of, &rate, &p.seconds),
                      4)
                << out;
        }
        return p;
    };
    // Index of the frame due at t in the variable-rate clip.
    auto due = [](double t) {
        return t < 1.0 ? static_cast<long long>(t * 30.0) : 30 + static_cast<long long>((t - 1.0) * 10.0);
    };
    const Position v = play(vfr, "1.5");
    EXPECT_EQ(v.of, 40);
    ASSERT_GT(v.seconds, 1.2);
    ASSERT_LT(v.seconds, 1.99) << "the clip has not looped";
    // The frame shown last was due at most a drawn frame or two before the end
    // (the time is printed to the hundredth, so it may be up to 5 ms later).
    constexpr double kPrinted = 0.005;
    EXPECT_LE(v.frame - 1, due(v.seconds + kPrinted));
    EXPECT_GE(v.frame - 1, due(v.seconds) - 2);

    const Position w = play(webm, "2.5");
    EXPECT_EQ(w.of, 30);
    ASSERT_GT(w.seconds, 2.0);
    EXPECT_GE(w.frame, 1);
    EXPECT_LE(w.frame, 30);
    // Looped, and counted from 1 again: the frame due in the second pass, or one a drawn frame or two before.
    const double latest = w.seconds + kPrinted;
    const long long wanted = static_cast<long long>((latest - std::floor(latest)) * 30.0) + 1;
    EXPECT_LE((wanted - w.frame + 30) % 30, 3) << "frame " << w.frame << " after " << w.seconds << " s";
}

// Clips of every common size and format play in the window (a portrait
// phone clip upright), one preview after another on one display: each ends
// normally having drawn frames, never with a crash.
TEST_F(PreviewWindow, PlaysEveryKindOfClip)
{
    const std::vector<tooltest::Clip> clips = tooltest::clipTable();
    std::string error;
    ASSERT_TRUE(tooltest::makeClips(folder_, clips, &error)) << error;
    for (const tooltest::Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string shot = folder_ + "/" + c.name + ".png";
        Preview preview(
            {"--input", folder_ + "/" + c.name, "--size", "64x64", "--quit-after", "0.5", "--screenshot", shot},
            environment());
        ASSERT_EQ(preview.wait(), 0) << preview.output();
        EXPECT_NE(preview.output().find(" frames processed"), std::string::npos) << preview.output();
        ASSERT_TRUE(tooltest::pathExists(shot));
    }
}

// At a few frames a second (the test effect takes 300 ms a frame and copies
// its input), the position the panel shows with a picture is that picture's,
// not the frame drawn before (7 clip frames earlier at 24 fps): a still
// saved names its frame, and the panel's line (from the widget map) names
// the frame in the window as it quits. Each frame of the sequence is a grey
// of its own number.
TEST_F(PreviewWindow, ThePanelNamesTheFrameItShows)
{
    const std::string frames = folder_ + "/frames";
    std::string error;
    ASSERT_TRUE(qrender::makeFolders(frames, &error)) << error;
    constexpr int kFrames = 48;
    for (int k = 0; k < kFrames; ++k) {
        qrender::Image grey(16, 16);
        for (size_t i = 0; i < grey.rgba.size(); i += 4)
            grey.rgba[i] = grey.rgba[i + 1] = grey.rgba[i + 2] = 5 * k, grey.rgba[i + 3] = 255;
        char name[64];
        std::snprintf(name, sizeof name, "/f%03d.png", k);
        ASSERT_TRUE(qrender::writePng(frames + name, grey, &error)) << error;
    }
    std::vector<std::string> env = environment();
    env.push_back("FX_FAKE_FRAME_MS=300");
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--set", "Mode=Copy", "--input", frames, "--size", "64x64",
                     "--stills", folder_, "--screenshot", folder_ + "/window.png"},
                    env);
    ASSERT_TRUE(preview.waitFor("through Fake Effect")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    for (int n = 1; n <= 3; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-preview-%04d.png", n);
        xdotool(display_.display(), {"key", "s"});
        ASSERT_TRUE(preview.waitFor("saved " + folder_ + name)) << preview.output();
        const std::string out = preview.output();
        int frame = 0, of = 0;
        const size_t at = out.find("saved " + folder_ + name);
        ASSERT_EQ(
            std::sscanf(out.c_str() + at + 6 + folder_.size() + std::strlen(name), " (frame %d of %d", &frame, &of), 2)
            << out;
        EXPECT_EQ(of, kFrames);
        const qrender::Image still = load(folder_ + name);
        EXPECT_EQ(still.at(32, 32)[0], 5 * (frame - 1)) << out;
    }
    // The last frame drawn, playing: the picture in the window and the panel's line beside it.
    const std::string shot = folder_ + "/window.png";
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
    const std::string layout = readText(folder_ + "/widgets.txt");
    const size_t row = layout.find("Position ");
    ASSERT_NE(row, std::string::npos) << layout;
    int frame = 0, of = 0;
    ASSERT_EQ(std::sscanf(layout.c_str() + row, "Position %*d %*d %*d %*d frame %d of %d", &frame, &of), 2) << layout;
    EXPECT_EQ(of, kFrames);
    const qrender::Image last = load(shot);
    EXPECT_EQ(last.at(32, 32)[0], 5 * (frame - 1)) << layout;
}

// A decimal comma typed into a field is a decimal point (ImGui's number
// fields take only the point): 2,5 is 2.5, not 25 clamped to the top.
TEST_F(PreviewWindow, TypedValuesTakeADecimalComma)
{
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x400", "--stills", folder_}, environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    int gain[4] = {0, 0, 0, 0};
    const std::string layout = readText(folder_ + "/widgets.txt");
    ASSERT_TRUE(widgetRect(layout, "Gain", gain)) << layout;
    xdotool(display_.display(),
            {"mousemove", "--window", window, std::to_string(gain[0] + 20), std::to_string((gain[1] + gain[3]) / 2),
             "keydown", "ctrl", "click", "1", "keyup", "ctrl", "key", "2", "comma", "5", "Return", "l"});
    ASSERT_TRUE(preview.waitFor("saved look " + folder_ + "/quorl-look-0001.json")) << preview.output();
    const std::string look = readText(folder_ + "/quorl-look-0001.json");
    EXPECT_NE(look.find("\"Gain\": 2.5,"), std::string::npos) << look;
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
}

// R resets the parameters and U puts back what the reset replaced (U again
// resets): a reset pressed by mistake loses nothing.
TEST_F(PreviewWindow, ResetIsUndoable)
{
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Gain=5", "--set", "Mode=Copy",
                     "--stills", folder_},
                    environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    auto look = [&](const std::vector<std::string>& keys, int n) {
        std::vector<std::string> args;
        for (const std::string& k : keys)
            args.insert(args.end(), {"key", k});
        args.insert(args.end(), {"key", "l"});
        xdotool(display_.display(), args);
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-look-%04d.json", n);
        EXPECT_TRUE(preview.waitFor("saved look " + folder_ + name)) << preview.output();
        return readText(folder_ + name);
    };
    const std::string reset = look({"r"}, 1);
    EXPECT_NE(reset.find("\"Gain\": 1,"), std::string::npos) << reset;
    EXPECT_NE(reset.find("\"Mode\": \"Clear\","), std::string::npos) << reset;
    const std::string undone = look({"u"}, 2);
    EXPECT_NE(undone.find("\"Gain\": 5,"), std::string::npos) << undone;
    EXPECT_NE(undone.find("\"Mode\": \"Copy\","), std::string::npos) << undone;
    const std::string redone = look({"u"}, 3);
    EXPECT_NE(redone.find("\"Gain\": 1,"), std::string::npos) << redone;
    xdotool(display_.display(), {"key", "q"});
    EXPECT_EQ(preview.wait(), 0) << preview.output();
}

// With one monitor, F puts the picture alone on the whole screen (Tab would
// lay the panel over it); Q asks before it ends the show, any other key takes
// the question back, and F again is the window as it was.
TEST_F(PreviewWindow, StageOnTheOnlyMonitor)
{
    const std::string shot = folder_ + "/stage.png";
    Preview preview(
        {"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Blue_Level=1", "--screenshot", shot},
        environment());
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    auto key = [&](const std::string& k) { xdotool(display_.display(), {"key", k}); };
    key("f");
    ASSERT_TRUE(preview.waitFor("stage on monitor 1 screen (1280x800), the panel over it: Tab")) << preview.output();
    ASSERT_TRUE(preview.waitFor("view 1280x800")) << preview.output();
    key("q");
    ASSERT_TRUE(preview.waitFor("press Q or Esc again to quit")) << preview.output();
    key("space");
    ASSERT_TRUE(preview.waitFor("not quitting")) << preview.output();
    key("F11");
    ASSERT_TRUE(preview.waitFor("stage left")) << preview.output();
    ASSERT_TRUE(preview.waitFor("view 160x120")) << preview.output();
    key("F11");
    ASSERT_TRUE(preview.waitFor("view 1280x800", 2)) << preview.output();
    key("Escape");
    ASSERT_TRUE(preview.waitFor("press Q or Esc again to quit", 2)) << preview.output();
    key("Escape");
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    // The whole screen is the effect's clear colour (Gain 1, Blue_Level 1): no panel, no strip.
    const qrender::Image stage = load(shot);
    ASSERT_EQ(stage.width, 1280);
    ASSERT_EQ(stage.height, 800);
    for (int y : {0, 400, 799})
        for (int x : {0, 640, 1000, 1279}) {
            EXPECT_NEAR(stage.at(x, y)[0], 26, 2) << x << "," << y;
            EXPECT_EQ(stage.at(x, y)[1], 255) << x << "," << y;
        }
}

// Characters beyond Latin-1 in a file's name (Cyrillic, CJK, a symbol, emoji)
// are drawn, not shown as ImGui's '?' or the replacement character: the
// panel's input line for such a name differs from the same line for a name
// of question marks (of replacement characters for the emoji).
TEST_F(PreviewWindow, NamesInOtherScriptsAreDrawn)
{
    qrender::Image picture(16, 16);
    std::string error;
    auto panelTop = [&](const std::string& name) {
        const std::string path = folder_ + "/" + name, shot = folder_ + "/" + name + ".shot.png";
        EXPECT_TRUE(qrender::writePng(path, picture, &error)) << error;
        Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--input", path, "--size", "160x400", "--quit-after",
                         "0.5", "--screenshot", shot},
                        environment());
        EXPECT_EQ(preview.wait(), 0) << preview.output();
        const qrender::Image window = load(shot);
        // The first lines of the panel: the plug-in's name, then the input's (two lines for the folder's).
        qrender::Image top(kPanelWidth, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                std::memcpy(top.at(x, y), window.at(160 + x, y), 4);
        return top;
    };
    const qrender::Image marks = panelTop("???? ? ?.png"), names = panelTop("клип 東京 ☀.png");
    EXPECT_GT(meanDifference(marks, names), 0.5);
    // Emoji beyond 16 bits, which ImGui 1.86 would show as the replacement character.
    const qrender::Image replaced = panelTop("\xEF\xBF\xBD party \xEF\xBF\xBD.png"), emoji = panelTop("🎉 party 😀.png");
    EXPECT_GT(meanDifference(replaced, emoji), 0.2);
}

// Where there are two monitors: --fullscreen 2 puts the picture fullscreen
// on the second and the panel in a window of its own on the first; keys
// reach the preview from the panel's window (a still at the stage's size);
// F leaves the stage and F11 comes back; Q asks once on stage.
TEST(PreviewStage, ThePanelOnTheOtherMonitor)
{
    const std::string folder = tooltest::freshFolder("PreviewStageTwoMonitors");
    ASSERT_FALSE(folder.empty());
    TwoMonitorDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(folder, &error)) << error;
    const std::string shot = folder + "/stage.png";
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Blue_Level=1", "--stills",
                     folder, "--fullscreen", "2", "--screenshot", shot},
                    {"DISPLAY=" + display.display(), "FX_PREVIEW_WIDGETS=" + folder + "/widgets.txt"});
    ASSERT_TRUE(preview.waitFor("stage on monitor 2 DUMMY1 (1024x768), the panel in its own window"))
        << preview.output();
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer through Fake Effect at 1024x768")) << preview.output();
    const std::string panel =
        xdotool(display.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview: panel$"});
    ASSERT_FALSE(panel.empty());
    // The panel's window lies on the first monitor (x 0 to 1023).
    std::string geometry = xdotool(display.display(), {"getwindowgeometry", "--shell", panel});
    {
        const tooltest::RunResult r = tooltest::runProgram("/usr/bin/xdotool", {"getwindowgeometry", "--shell", panel},
                                                           {"DISPLAY=" + display.display()});
        geometry = r.output;
    }
    int x = -1, width = -1;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &x), 1) << geometry;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width), 1) << geometry;
    EXPECT_GE(x, 0) << geometry;
    EXPECT_LE(x + width, 1024) << geometry;
    // The panel's controls are laid out in its window, the whole of it theirs.
    const std::string layout = readText(folder + "/widgets.txt");
    int gain[4] = {0, 0, 0, 0};
    EXPECT_TRUE(widgetRect(layout, "Gain", gain)) << layout;
    EXPECT_LT(gain[0], 200) << layout;

    xdotool(display.display(), {"windowfocus", "--sync", panel});
    auto key = [&](const std::string& k) { xdotool(display.display(), {"key", k}); };
    key("s");
    ASSERT_TRUE(preview.waitFor("saved " + folder + "/quorl-preview-0001.png")) << preview.output();
    const qrender::Image still = load(folder + "/quorl-preview-0001.png");
    EXPECT_EQ(still.width, 1024);
    EXPECT_EQ(still.height, 768);
    key("f");
    ASSERT_TRUE(preview.waitFor("stage left")) << preview.output();
    ASSERT_TRUE(preview.waitFor("view 160x120")) << preview.output();
    const std::string window =
        xdotool(display.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview: Fake"});
    ASSERT_FALSE(window.empty());
    xdotool(display.display(), {"windowfocus", "--sync", window});
    key("F11");
    ASSERT_TRUE(preview.waitFor("stage on monitor 2 DUMMY1", 2)) << preview.output();
    ASSERT_TRUE(preview.waitFor("view 1024x768")) << preview.output();
    const std::string again =
        xdotool(display.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview: panel$"});
    ASSERT_FALSE(again.empty());
    xdotool(display.display(), {"windowfocus", "--sync", again});
    key("q");
    ASSERT_TRUE(preview.waitFor("press Q or Esc again to quit")) << preview.output();
    key("q");
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    // The stage is the picture alone, to its edges.
    const qrender::Image stage = load(shot);
    ASSERT_EQ(stage.width, 1024);
    ASSERT_EQ(stage.height, 768);
    for (int yy : {0, 384, 767})
        for (int xx : {0, 512, 1023}) {
            EXPECT_NEAR(stage.at(xx, yy)[0], 26, 2) << xx << "," << yy;
            EXPECT_EQ(stage.at(xx, yy)[1], 255) << xx << "," << yy;
        }
    if (!::testing::Test::HasFailure())
        tooltest::removeFolder(folder);
}

// A stills folder that stops taking files while the preview runs: quitting
// with unsaved values says so once and keeps the look in the temporary
// folder instead, naming it.
TEST_F(PreviewWindow, TheLookIsKeptWhenTheStillsFolderFails)
{
    const std::string stills = folder_ + "/stills", temporary = folder_ + "/tmp";
    std::string error;
    ASSERT_TRUE(qrender::makeFolders(stills, &error) && qrender::makeFolders(temporary, &error)) << error;
    std::vector<std::string> env = environment();
    env.push_back("TMPDIR=" + temporary);
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--stills", stills}, env);
    ASSERT_TRUE(preview.waitFor("playing built-in demo performer")) << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(window.empty());
    // The folder becomes a file: nothing can be written there any more.
    ASSERT_EQ(std::rename(stills.c_str(), (stills + ".gone").c_str()), 0);
    if (std::FILE* f = std::fopen(stills.c_str(), "w"))
        std::fclose(f);
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    xdotool(display_.display(), {"key", "p", "key", "q"});
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const std::string out = preview.output(), kept = temporary + "/quorl-look-0001.json";
    EXPECT_NE(out.find("kept the unsaved look in " + kept + " instead"), std::string::npos) << out;
    EXPECT_EQ(preview.count(stills + "'"), 1) << out;
    EXPECT_NE(readText(kept).find("\"Mode\": \"Copy\","), std::string::npos) << readText(kept);

    // Nowhere to keep it: Q asks once before the values are lost.
    const std::string nowhere = folder_ + "/nowhere";
    ASSERT_TRUE(qrender::makeFolders(nowhere, &error)) << error;
    env.back() = "TMPDIR=" + stills;  // the file
    Preview lost({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--stills", nowhere}, env);
    ASSERT_TRUE(lost.waitFor("playing built-in demo performer")) << lost.output();
    const std::string second =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(std::rename(nowhere.c_str(), (nowhere + ".gone").c_str()), 0);
    if (std::FILE* f = std::fopen(nowhere.c_str(), "w"))
        std::fclose(f);
    xdotool(display_.display(), {"windowfocus", "--sync", second});
    xdotool(display_.display(), {"key", "p", "key", "q"});
    ASSERT_TRUE(lost.waitFor("press Q or Esc again to quit without it")) << lost.output();
    xdotool(display_.display(), {"key", "q"});
    ASSERT_EQ(lost.wait(), 0) << lost.output();
    EXPECT_NE(lost.output().find("the unsaved look is lost"), std::string::npos) << lost.output();
}

// A --size narrower than the view usually keeps beside the panel is honoured:
// the view is as wide as asked, the panel beside it, not over it.
TEST_F(PreviewWindow, ANarrowSizeIsHonoured)
{
    const std::string shot = folder_ + "/window.png";
    Preview preview({"--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "100x100", "--set", "Blue_Level=1", "--quit-after",
                     "0.5", "--screenshot", shot},
                    environment());
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    EXPECT_NE(preview.output().find("at 100x100"), std::string::npos) << preview.output();
    const qrender::Image window = load(shot);
    ASSERT_EQ(window.width, 100 + kPanelWidth);
    EXPECT_EQ(window.at(50, 50)[1], 255);
    EXPECT_NE(window.at(100 + kPanelWidth / 2, 50)[1], 255);
    const std::string layout = readText(folder_ + "/widgets.txt");
    int x0 = -1;
    ASSERT_EQ(std::sscanf(layout.c_str(), "%*s %d", &x0), 1) << layout;
    EXPECT_GE(x0, 100) << layout;
}

// ---------------------------------------------------------------------------
// Live shaders (--watch): the plug-in reads its texts from a scratch copy of
// the tree, the test saves edits into it, and the panel, the pictures and the
// preview's output tell what came of each. Each wait is for the preview's
// line or its rewritten widget map.

// Share of a region's pixels that are the edited look's plain red.
double redShare(const qrender::Image& p)
{
    long red = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        red += p.rgba[i] > 120 && p.rgba[i] > p.rgba[i + 1] + 80 && p.rgba[i] > p.rgba[i + 2] + 80;
    return static_cast<double>(red) / std::max<size_t>(1, p.rgba.size() / 4);
}

// The host time the panel shows ("Clock ... t 12.34 s"); -1 when it is not there.
double clockOf(const std::string& map)
{
    int rect[4];
    if (!widgetRect(map, "Clock", rect))
        return -1.0;
    const size_t row = map.find("Clock ");
    double t = -1.0;
    return std::sscanf(map.c_str() + row, "Clock %*d %*d %*d %*d t %lf", &t) == 1 ? t : -1.0;
}

bool hasRow(const std::string& map, const std::string& kind, const std::string& text)
{
    std::istringstream rows(map);
    std::string row;
    while (std::getline(rows, row))
        if (row.rfind(kind + " ", 0) == 0 && row.find(text) != std::string::npos)
            return true;
    return false;
}

class WatchedPreview : public PreviewWindow {
protected:
    void SetUp() override
    {
        PreviewWindow::SetUp();
        tree_ = folder_ + "/tree";
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        ASSERT_TRUE(tooltest::copyShaderTree(tree_));
        water_ = tree_ + "/" + tooltest::kWaterFile;
        text_ = tooltest::readWhole(water_);
        ASSERT_GT(tooltest::lineOf(text_, tooltest::kWaterLast), 0);
    }
    // Tall enough that the panel's timing block (the clock) is open.
    std::unique_ptr<Preview> start()
    {
        auto preview = std::make_unique<Preview>(
            std::vector<std::string>{"--watch", tree_, "--size", "320x480", "--stills", folder_}, environment());
        EXPECT_TRUE(preview->waitFor("playing built-in demo performer")) << preview->output();
        window_ = xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
        int rc = -1;
        xdotool(display_.display(), {"windowfocus", "--sync", window_}, &rc);
        EXPECT_EQ(rc, 0);
        return preview;
    }
    void press(const std::string& key) { xdotool(display_.display(), {"key", key}); }
    qrender::Image still(Preview& preview)
    {
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-preview-%04d.png", ++stills_);
        press("s");
        EXPECT_TRUE(waitForFile(folder_ + name, preview)) << preview.output();
        return load(folder_ + name);
    }
    std::string look(Preview& preview)
    {
        char name[64];
        std::snprintf(name, sizeof name, "/quorl-look-%04d.json", ++looks_);
        press("l");
        EXPECT_TRUE(preview.waitFor("saved look " + folder_ + name)) << preview.output();
        return readText(folder_ + name);
    }
    std::string widgets() const { return readText(folder_ + "/widgets.txt"); }
    // Where typoWater's error is: "effects/water/water.glsl:LINE: ".
    std::string typoPlace() const
    {
        return std::string(tooltest::kWaterFile) + ":" + std::to_string(tooltest::lineOf(text_, tooltest::kWaterLast)) +
               ": ";
    }
    // The picture as the edited look draws it, once the plug-in says it draws it.
    void expectRedAfterSaving(Preview& preview)
    {
        const int reloads = preview.count("shaders reloaded: effects/water/water.glsl");
        ASSERT_TRUE(tooltest::saveInPlace(water_, tooltest::redWater(text_)));
        ASSERT_TRUE(preview.waitFor("shaders reloaded: effects/water/water.glsl", reloads + 1)) << preview.output();
        const qrender::Image red = still(preview);
        EXPECT_GT(redShare(red), 0.02);
        EXPECT_LT(blueShare(red, 0, 0, red.width, red.height), 0.005);
        const std::string map = waitForWidgets(folder_, [](const std::string& m) { return !hasRow(m, "Error", ""); });
        EXPECT_FALSE(hasRow(map, "Error", "")) << map;
    }

    std::string tree_, water_, text_, window_;
    int stills_ = 0, looks_ = 0;
};

// A saved edit is on screen without a restart: the clock runs on through it
// and the parameter changed in the window keeps its value.
TEST_F(WatchedPreview, SavedEditChangesThePictureWhileTheClockAndParametersStay)
{
    auto preview = start();
    press("p");  // Ocean -> Aqua
    const std::string before = look(*preview);
    const qrender::Image water = still(*preview);
    EXPECT_GT(blueShare(water, 0, 0, water.width, water.height), 0.02);
    EXPECT_LT(redShare(water), 0.001);
    const double clockBefore = clockOf(widgets());
    ASSERT_GE(clockBefore, 0.0) << widgets();

    expectRedAfterSaving(*preview);
    EXPECT_GT(clockOf(widgets()), clockBefore) << widgets();
    EXPECT_EQ(look(*preview), before) << "the parameters changed with the reload";
    EXPECT_NE(before.find("\"Aqua\""), std::string::npos) << before;
    press("q");
    EXPECT_EQ(preview->wait(), 0) << preview->output();
}

// A typo: its file and line in the panel while the last good programs draw
// on (the picture still moves); the fix brings the effect back.
TEST_F(WatchedPreview, TypoShowsItsFileAndLineWhileThePictureKeepsPlaying)
{
    auto preview = start();
    still(*preview);
    ASSERT_TRUE(tooltest::saveInPlace(water_, tooltest::typoWater(text_)));
    const std::string at = typoPlace();
    const std::string map = waitForWidgets(folder_, [&](const std::string& m) { return hasRow(m, "Error", at); });
    ASSERT_TRUE(hasRow(map, "Error", at)) << map << preview->output();
    EXPECT_TRUE(hasRow(map, "Error", at + "'heet'")) << map;
    EXPECT_TRUE(hasRow(map, "Error", "shaders reload failed: effects/water/water.glsl")) << map;

    const qrender::Image first = still(*preview), second = still(*preview);
    for (const qrender::Image* p : {&first, &second})
        EXPECT_GT(blueShare(*p, 0, 0, p->width, p->height), 0.02) << "the last good look is gone";
    EXPECT_GT(meanDifference(first, second), 0.05) << "the picture stopped";
    EXPECT_EQ(preview->output().find("failed to process"), std::string::npos) << preview->output();

    expectRedAfterSaving(*preview);
    press("q");
    EXPECT_EQ(preview->wait(), 0) << preview->output();
}

// A typo already there when the preview starts: nothing can draw, but the
// window stays with the line in the panel, and saving the fix starts the effect.
TEST_F(WatchedPreview, TypoFromTheStartWaitsForTheFix)
{
    ASSERT_TRUE(tooltest::saveInPlace(water_, tooltest::typoWater(text_)));
    auto preview = start();
    const std::string at = typoPlace();
    std::string map = waitForWidgets(folder_, [&](const std::string& m) { return hasRow(m, "Error", at + "'heet'"); });
    ASSERT_TRUE(hasRow(map, "Error", at + "'heet'")) << map << preview->output();

    ASSERT_TRUE(tooltest::saveInPlace(water_, tooltest::redWater(text_)));
    map = waitForWidgets(folder_, [](const std::string& m) { return hasRow(m, "Note", "the effect started"); });
    ASSERT_TRUE(hasRow(map, "Note", "the effect started with the saved texts")) << map << preview->output();
    EXPECT_FALSE(hasRow(map, "Error", "")) << map;
    const qrender::Image red = still(*preview);
    EXPECT_GT(redShare(red), 0.02);
    press("q");
    EXPECT_EQ(preview->wait(), 0) << preview->output();
}

// A save that goes wrong on the way: the file deleted, saved empty or half
// written. Each is a message in the panel; the preview plays on with the
// last good look, and the whole text saved after it draws.
struct SaveFault {
    const char* name;
    void (*apply)(const std::string& path, const std::string& text);
    const char* row;   // the widget map's row kind that tells of it
    const char* says;  // the text of that row
};

void PrintTo(const SaveFault& f, std::ostream* os)
{
    *os << f.name;
}

const SaveFault kSaveFaults[] = {
    {"Deleted", [](const std::string& path, const std::string&) { unlink(path.c_str()); }, "Note",
     "shader file missing: effects/water/water.glsl"},
    {"SavedEmpty", [](const std::string& path, const std::string&) { tooltest::saveInPlace(path, ""); }, "Note",
     "shader file empty: effects/water/water.glsl"},
    {"HalfWritten",
     [](const std::string& path, const std::string& text) {
         tooltest::saveInPlace(path, tooltest::redWater(text).substr(0, text.size() / 2));
     },
     "Error", "shaders reload failed: effects/water/water.glsl"},
};

class WatchedSaveFault : public WatchedPreview, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(WatchedSaveFault, IsAMessageAndTheLastGoodLookPlaysOn)
{
    const SaveFault& fault = GetParam();
    auto preview = start();
    still(*preview);
    fault.apply(water_, text_);
    const std::string map =
        waitForWidgets(folder_, [&](const std::string& m) { return hasRow(m, fault.row, fault.says); });
    ASSERT_TRUE(hasRow(map, fault.row, fault.says)) << map << preview->output();
    const qrender::Image kept = still(*preview);
    EXPECT_GT(blueShare(kept, 0, 0, kept.width, kept.height), 0.02);
    EXPECT_LT(redShare(kept), 0.001);

    expectRedAfterSaving(*preview);
    press("q");
    EXPECT_EQ(preview->wait(), 0) << preview->output();
}

INSTANTIATE_TEST_SUITE_P(Saves, WatchedSaveFault, ::testing::ValuesIn(kSaveFaults),
                         [](const ::testing::TestParamInfo<SaveFault>& info) { return std::string(info.param.name); });

// Watching, a frame the plug-in fails is a message in the panel, not the end
// of the preview, and the last picture it drew stays on show. The test effect
// clears the view to (Gain / 10, Blue_Level, time / 10, 1) and in its Fail
// mode fails from 0.1 s of host time on.
TEST_F(WatchedPreview, FailedFrameIsAMessageAndTheLastPictureStays)
{
    const std::string shot = folder_ + "/window.png";
    Preview preview({"--watch", tree_, "--plugin", HARNESS_FAKE_PLUGIN_PATH, "--size", "160x120", "--set", "Mode=Fail",
                     "--set", "Blue_Level=1", "--screenshot", shot},
                    environment());
    const std::string map = waitForWidgets(
        folder_, [](const std::string& m) { return hasRow(m, "Note", "the plug-in failed to process a frame"); });
    ASSERT_TRUE(hasRow(map, "Note", "the plug-in failed to process a frame")) << map << preview.output();
    const std::string window =
        xdotool(display_.display(), {"search", "--sync", "--onlyvisible", "--name", "^quorl-preview"});
    xdotool(display_.display(), {"windowfocus", "--sync", window});
    xdotool(display_.display(), {"key", "q"});
    ASSERT_EQ(preview.wait(), 0) << preview.output();
    const qrender::Image picture = load(shot);
    const uint8_t* centre = picture.at(80, 60);
    EXPECT_EQ(centre[1], 255) << "the last picture drawn is gone";
    EXPECT_NEAR(centre[0], 26, 2);
}

// What a user gets wrong ends with a message and a non-zero exit, before any
// window opens (so no display is needed).
TEST(PreviewErrors, ExitWithAMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--input", "/nonexistent/clip.mp4"}, "input '/nonexistent/clip.mp4' does not exist"},
        {{"--size", "12"}, "bad --size '12'"},
        {{"--camera", "/nonexistent/video9"}, "no camera at '/nonexistent/video9'"},
        {{"--plugin", "/nonexistent/Effect.so"}, "cannot load plug-in '/nonexistent/Effect.so'"},
        {{"--plugin", HARNESS_NO_PLUGMAIN_PATH}, "exports no plugMain"},
        {{"--fps", "0"}, "bad --fps"},
        {{"--fps", "-5"}, "bad --fps"},
        {{"--stills", "/nonexistent/dir"}, "--stills folder '/nonexistent/dir' does not exist"},
        {{"--look", "/nonexistent/look.json"}, "look '/nonexistent/look.json': cannot read it"},
        // A folder nothing can be written in (whatever its permission bits say to root).
        {{"--stills", "/proc"}, "--stills folder '/proc' is not writable"},
        {{"--watch", "/nonexistent/tree"}, "--watch folder '/nonexistent/tree' does not exist"},
        {{"--watch", "/proc"}, "--watch folder '/proc' is not laid out as the source tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const tooltest::RunResult r = tooltest::runProgram(QUORL_PREVIEW_PATH, c.args, {"DISPLAY="});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_LT(r.exitCode, 128) << "crashed: " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Nothing wrong but no display: the window cannot open, and it says so.
    const tooltest::RunResult r = tooltest::runProgram(QUORL_PREVIEW_PATH, {"--quit-after", "1"}, {"DISPLAY="});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot open the preview window"), std::string::npos) << r.output;
}

}  // namespace
