// quorl-preview: an FFGL effect live in a window, its parameters at hand. A
// small real-time host: one instance of the plug-in, loaded with dlopen and
// driven through plugMain only (via the harness), sized to the view and
// resized with the window, fed the built-in performer, a picture sequence, a
// video or a camera; a Dear ImGui panel shows every parameter the plug-in
// publishes, the frame rate and the plug-in's stage times.
#include <CLI/CLI.hpp>
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EffectHost.h"
#include "InputQueue.h"
#include "LiveInput.h"
#include "Look.h"
#include "Outputs.h"
#include "Panel.h"
#include "Params.h"
#include "PluginLog.h"
#include "Png.h"
#include "Stage.h"
#include "StageCapture.h"
#include "Video.h"
#include "ViewRenderer.h"
#include "harness/Pixels.h"
#include "harness/Plugin.h"
#include "harness/WindowContext.h"

namespace {

using namespace qpreview;

constexpr int kPanelWidth = 390;  // window units
// Lower than this, the key strip would take the parameters' room (the keys are in the panel too).
constexpr int kKeyStripMinHeight = 400;
// Room a window manager takes around a window (title bar, borders), left free
// when the window is sized to the work area.
constexpr int kWindowTitle = 40, kWindowFrame = 8;
// Narrower than this beside the panel, the view takes the whole window and
// the panel lies over it.
constexpr int kMinViewBesidePanel = 240;

struct Options {
    std::string input, camera, plugin, size = "960x540", screenshot, stills = ".", look, fullscreen, watch;
    std::vector<std::string> sets;
    double fps = 0.0, quitAfter = 0.0;
    bool stageTimes = false, noVsync = false, fullscreenGiven = false, watchGiven = false;
    int width = 0, height = 0;
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "quorl-preview: error: %s\n", message.c_str());
    return 1;
}

void say(const std::string& line)
{
    std::printf("quorl-preview: %s\n", line.c_str());
    std::fflush(stdout);
}

std::string sizeText(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The folder --watch reads the shader texts from: the one given, else the
// source tree this preview was built from. Empty with *error when it is not
// a folder laid out as the source tree.
std::string watchFolder(const std::string& given, std::string* error)
{
    const std::string folder = given.empty() ? std::string(QUORL_SOURCE_DIR) : given;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = given.empty() ? "--watch: the source tree this preview was built from (" + folder +
                                     ") is not there; give the folder: --watch DIR"
                               : "--watch folder '" + folder + "' does not exist";
        return "";
    }
    const bool effects = ::stat((folder + "/effects").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool shaders = ::stat((folder + "/framework/shaders").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!effects && !shaders) {
        *error = "--watch folder '" + folder +
                 "' is not laid out as the source tree (it has neither effects/ nor framework/shaders/)";
        return "";
    }
    // The plug-in reads it whatever the working folder: an absolute path.
    char* absolute = realpath(folder.c_str(), nullptr);
    const std::string path = absolute ? absolute : folder;
    std::free(absolute);
    return path;
}

// The watched texts as they are on disk: each GLSL file's path, size and
// change time. While no instance runs (its texts failed at the start) the
// plug-in watches nothing, so the preview notices a save itself.
std::string textsStamp(const std::string& folder)
{
    std::string stamp;
    for (const char* sub : {"/effects", "/framework/shaders"}) {
        std::error_code e;
        for (std::filesystem::recursive_directory_iterator it(folder + sub, e), end; !e && it != end; it.increment(e)) {
            struct stat st;
            if (it->path().extension() == ".glsl" && ::stat(it->path().c_str(), &st) == 0)
                stamp += it->path().string() + " " + std::to_string(st.st_size) + " " +
                         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
        }
    }
    return stamp;
}

// Keys, characters and the mouse wait in the queue and reach ImGui and the
// preview's own keys a frame's worth at a time (InputQueue.h says why).
static_assert(InputEvent::kPress == GLFW_PRESS && InputEvent::kRelease == GLFW_RELEASE &&
              InputEvent::kRepeat == GLFW_REPEAT);
InputQueue* gInput = nullptr;

void keyCallback(GLFWwindow*, int key, int scancode, int action, int mods)
{
    gInput->push(InputEvent::key(key, action, mods, scancode));
}
void charCallback(GLFWwindow*, unsigned codepoint)
{
    gInput->push(InputEvent::character(codepoint));
}
void buttonCallback(GLFWwindow*, int button, int action, int mods)
{
    gInput->push(InputEvent::button(button, action, mods));
}
void cursorCallback(GLFWwindow*, double x, double y)
{
    gInput->push(InputEvent::move(x, y));
}
void scrollCallback(GLFWwindow*, double dx, double dy)
{
    gInput->push(InputEvent::scroll(dx, dy));
}

// The keys ImGui reads: its key map and the modifiers. Letters it reads only
// with Ctrl (Super on a Mac) held, as shortcuts; typed alone they are text.
std::unique_ptr<InputQueue> makeInputQueue(const ImGuiIO& io)
{
    std::vector<int> watched = {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_LEFT_SHIFT,
                                GLFW_KEY_RIGHT_SHIFT,  GLFW_KEY_LEFT_ALT,      GLFW_KEY_RIGHT_ALT,
                                GLFW_KEY_LEFT_SUPER,   GLFW_KEY_RIGHT_SUPER};
    std::vector<int> shortcutKeys;
    for (int key : io.KeyMap)
        if (key >= 0)
            (key >= GLFW_KEY_A && key <= GLFW_KEY_Z ? shortcutKeys : watched).push_back(key);
    return std::make_unique<InputQueue>(watched, shortcutKeys, GLFW_MOD_CONTROL | GLFW_MOD_SUPER);
}

// The preview's keys act when pressed; a held key acts once, only stepping repeats.
bool previewKeyActs(const InputEvent& e)
{
    const bool repeats = e.code == GLFW_KEY_RIGHT || e.code == GLFW_KEY_PERIOD;
    return e.kind == InputEvent::Kind::Key && (e.action == GLFW_PRESS || (e.action == GLFW_REPEAT && repeats));
}

// Whether a text field (a slider's Ctrl+click field) still has the keyboard
// after this frame's widgets. io.WantTextInput tells of the frame before and
// stays set through the frame in which Return or Escape closed the field, so
// a key right behind Return would be taken for typing and lost.
bool textFieldOpen()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID && g.WantTextInputNextFrame == 1;
}

// Files and folders dropped on the window, acted on once per frame.
std::vector<std::string> gDropped;

void dropCallback(GLFWwindow*, int count, const char** paths)
{
    for (int k = 0; k < count; ++k)
        gDropped.emplace_back(paths[k]);
}

// The panel's text fields hold numbers, and ImGui's number filter takes only
// a decimal point: a decimal comma, typed or pasted, becomes one (pasted
// text that has a point already keeps its commas as thousands, which ImGui drops).
unsigned numberCharacter(unsigned c)
{
    return c == ',' ? '.' : c;
}
const char* (*gBackendClipboard)(void*) = nullptr;
std::string gPasted;
const char* pasteNumber(void* user)
{
    const char* text = gBackendClipboard ? gBackendClipboard(user) : nullptr;
    if (!text)
        return text;
    gPasted = text;
    if (gPasted.find('.') == std::string::npos)
        std::replace(gPasted.begin(), gPasted.end(), ',', '.');
    return gPasted.c_str();
}

// The ImGui back-end's window: the one that shows the panel. Its input
// callbacks are called from the queue, focus and the cursor entering or leaving go to it at once.
void bindPanelWindow(GLFWwindow* window, bool first)
{
    if (!first)
        ImGui_ImplGlfw_Shutdown();
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGuiIO& io = ImGui::GetIO();
    gBackendClipboard = io.GetClipboardTextFn;
    io.GetClipboardTextFn = pasteNumber;
    glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetCursorEnterCallback(window, ImGui_ImplGlfw_CursorEnterCallback);
}

// Keys reach the preview from every window it has; the mouse only from the one with the panel.
void listenTo(GLFWwindow* window, bool mouse)
{
    glfwSetKeyCallback(window, keyCallback);
    glfwSetCharCallback(window, charCallback);
    glfwSetDropCallback(window, dropCallback);
    glfwSetMouseButtonCallback(window, mouse ? buttonCallback : nullptr);
    glfwSetCursorPosCallback(window, mouse ? cursorCallback : nullptr);
    glfwSetScrollCallback(window, mouse ? scrollCallback : nullptr);
}

// Whether the folder takes files: a file made and removed there (permission
// bits tell nothing to root or on a read-only or special file system).
bool folderWritable(const std::string& folder, std::string* why)
{
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.quorl-preview-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Where a look goes when the stills folder no longer takes it.
std::string fallbackFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// The next free <prefix>-NNNN.<extension> in the folder.
std::string nextFreePath(const std::string& folder, const char* prefix, const char* extension)
{
    for (int n = 1;; ++n) {
        char name[96];
        std::snprintf(name, sizeof name, "%s-%04d.%s", prefix, n, extension);
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return path;
    }
}

// The window's back buffer as an opaque top-down picture.
qrender::Image readWindow(int width, int height)
{
    qrender::Image picture(width, height);
    GLint pack = 4, readFramebuffer = 0, packBuffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    for (size_t p = 3; p < picture.rgba.size(); p += 4)
        picture.rgba[p] = 255;
    harness::flipRows(picture.rgba, width, height);
    return picture;
}

// The option parameter the P key steps through: Palette, else the first option.
int paletteParam(const std::vector<qrender::ParamInfo>& params)
{
    for (const auto& p : params)
        if (p.type == FF_TYPE_OPTION && p.name == "Palette" && !p.entries.empty())
            return p.index;
    for (const auto& p : params)
        if (p.type == FF_TYPE_OPTION && !p.entries.empty())
            return p.index;
    return -1;
}

// GPU time of the effect's frames from timestamp queries, read a frame late
// so that the host never waits for them.
class FrameTimer {
public:
    void create() { glGenQueries(4, queries_); }
    void release()
    {
        if (queries_[0])
            glDeleteQueries(4, queries_);
        queries_[0] = 0;
    }
    void begin() { glQueryCounter(queries_[2 * slot_], GL_TIMESTAMP); }
    void end()
    {
        glQueryCounter(queries_[2 * slot_ + 1], GL_TIMESTAMP);
        pending_[slot_] = true;
        slot_ ^= 1;
    }
    // The newest finished measurement in ms; false when none is ready.
    bool read(double* ms)
    {
        const int s = slot_;  // the pair issued before the last one, or the last when it is done
        for (int k : {s ^ 1, s}) {
            if (!pending_[k])
                continue;
            GLint ready = 0;
            glGetQueryObjectiv(queries_[2 * k + 1], GL_QUERY_RESULT_AVAILABLE, &ready);
            if (!ready)
                continue;
            GLuint64 a = 0, b = 0;
            glGetQueryObjectui64v(queries_[2 * k], GL_QUERY_RESULT, &a);
            glGetQueryObjectui64v(queries_[2 * k + 1], GL_QUERY_RESULT, &b);
            pending_[k] = false;
            *ms = b > a ? static_cast<double>(b - a) / 1e6 : 0.0;
            return true;
        }
        return false;
    }

private:
    GLuint queries_[4] = {};
    bool pending_[2] = {false, false};
    int slot_ = 0;
};

int run(Options& o, bool fpsGiven)
{
    // Everything that can be checked is checked before a window opens.
    std::string error;
    if (!qrender::parseSize(o.size, &o.width, &o.height, &error))
        return fail(error);
    if (fpsGiven && !(o.fps > 0.0 && o.fps <= 1000.0))
        return fail("bad --fps: expected a rate in (0, 1000]");
    // A look is read once the plug-in is running; a missing file stops here already.
    if (!o.look.empty() && access(o.look.c_str(), R_OK) != 0)
        return fail("look '" + o.look + "': cannot read it: " + std::strerror(errno));
    if (!o.stills.empty()) {
        struct stat st;
        if (::stat(o.stills.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail("--stills folder '" + o.stills + "' does not exist");
        // Found out now, not when quitting would want to keep the look there.
        std::string why;
        if (!folderWritable(o.stills, &why))
            return fail("--stills folder '" + o.stills + "' is not writable: " + why);
    }
    if (!(o.quitAfter >= 0.0 && o.quitAfter < 1e7))
        return fail("bad --quit-after: expected seconds > 0");
    if (!o.input.empty() && !o.camera.empty())
        return fail("give --input or --camera, not both");
    if (!o.screenshot.empty() && !qrender::checkPngTarget(o.screenshot, &error))
        return fail(error);

    std::string watched;
    if (o.watchGiven) {
        watched = watchFolder(o.watch, &error);
        if (watched.empty())
            return fail(error);
    }

    std::unique_ptr<LiveInput> input =
        o.camera.empty() ? openFileInput(o.input, o.width, o.height, o.fps, &error) : openCamera(o.camera, &error);
    if (!input)
        return fail(error);

    // The plug-in reads its switches when it loads: its clock follows the host
    // time (so pause and single steps hold it), and it reports stage times
    // when asked to.
    setenv("FX_DEMO_CLOCK", "1", 1);
    const char* passTimes = std::getenv("FX_PASS_TIMES");
    const bool stages = o.stageTimes || (passTimes && *passTimes);
    StageCapture capture;
    if (stages) {
        setenv("FX_PASS_TIMES", "1", 1);
        if (!capture.start(&error))
            return fail(error);
    }
    // With --watch the plug-in reads its shader texts from the folder and
    // remakes its programs when one is saved, telling of it in its log.
    if (!watched.empty())
        setenv("FX_SHADER_DIR", watched.c_str(), 1);
    const std::string pluginPath = qrender::choosePlugin(o.plugin);
    auto plugin = harness::Plugin::load(pluginPath, &error);
    if (!plugin)
        return fail(error);
    qrender::collectPluginLog(*plugin);

    // The window never opens larger than the screen's work area: the view
    // shrinks (aspect kept) so that it and the panel fit.
    std::vector<MonitorInfo> monitors;
    int stageMonitor = -1;
    if (glfwInit()) {
        monitors = listMonitors();
        if (o.fullscreenGiven) {
            stageMonitor = chooseMonitor(monitors, o.fullscreen, &error);
            if (stageMonitor < 0)
                return fail(error);
        }
        int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
            glfwGetMonitorWorkarea(monitor, &areaX, &areaY, &areaWidth, &areaHeight);
        const int roomWidth = areaWidth - kPanelWidth - kWindowFrame, roomHeight = areaHeight - kWindowTitle;
        if (roomWidth > 0 && roomHeight > 0 && (o.width > roomWidth || o.height > roomHeight)) {
            const double shrink =
                std::min(static_cast<double>(roomWidth) / o.width, static_cast<double>(roomHeight) / o.height);
            const int w = std::max(16, static_cast<int>(o.width * shrink)),
                      h = std::max(16, static_cast<int>(o.height * shrink));
            say("view " + sizeText(o.width, o.height) + " shrunk to " + sizeText(w, h) +
                " to fit the screen's work area (" + sizeText(areaWidth, areaHeight) + ")");
            o.width = w;
            o.height = h;
        }
    }
    auto window = harness::WindowContext::create("quorl-preview: " + pluginPath.substr(pluginPath.rfind('/') + 1),
                                                 o.width + kPanelWidth, o.height, &error);
    if (!window)
        return fail("cannot open the preview window: " + error);
    if (!plugin->initialise())
        return fail("plug-in '" + pluginPath + "' refused to initialise");
    std::vector<qrender::ParamInfo> params = qrender::readParamTable(*plugin);
    // A look first, then each --set over it.
    const qrender::PluginIdentity identity{plugin->name(), plugin->uniqueId()};
    std::vector<std::pair<int, float>> settings;
    if (!o.look.empty() && !qrender::readLook(o.look, identity, params, &settings, &error))
        return fail(error);
    for (const std::string& s : o.sets) {
        int index = 0;
        float value = 0.0f;
        if (!qrender::resolveSetting(params, s, &index, &value, &error))
            return fail(error);
        settings.emplace_back(index, value);
    }
    const int palette = paletteParam(params);

    GLFWwindow* glfw = window->window();
    glfwSwapInterval(o.noVsync ? 0 : 1);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // The glyphs of what the panel shows: its own texts, the plug-in's names and the files'.
    PanelFonts fonts;
    fonts.cover(plugin->name() + pluginPath + o.input + o.camera + o.look + o.stills + watched);
    for (const auto& p : params) {
        fonts.cover(p.displayName + p.name);
        for (const std::string& entry : p.entries)
            fonts.cover(entry);
    }
    fonts.rebuild(false);
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.WindowBorderSize = 0.0f;
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.105f, 0.11f, 0.125f, 1.0f);
    style.Colors[ImGuiCol_PopupBg] = ImVec4(0.13f, 0.135f, 0.155f, 1.0f);  // lists open over the picture: opaque
    // Section headers and list highlights in the panel's greys, so the blue stays the controls'.
    style.Colors[ImGuiCol_Header] = ImVec4(0.19f, 0.2f, 0.23f, 1.0f);
    style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.25f, 0.27f, 0.31f, 1.0f);
    style.Colors[ImGuiCol_HeaderActive] = ImVec4(0.3f, 0.32f, 0.37f, 1.0f);
    bindPanelWindow(glfw, true);
    ImGui_ImplOpenGL3_Init("#version 410 core");
    const std::unique_ptr<InputQueue> events = makeInputQueue(io);
    gInput = events.get();
    listenTo(glfw, true);

    ViewRenderer view;
    FrameTimer timer;
    const bool watching = !watched.empty();
    EffectHost host(*plugin, params, watching);
    // GL objects go while the context is current, whichever way run() ends.
    struct Cleanup {
        EffectHost& host;
        ViewRenderer& view;
        FrameTimer& timer;
        ~Cleanup()
        {
            host.release();
            view.release();
            timer.release();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
        }
    } cleanup{host, view, timer};
    if (!view.create(&error))
        return fail(error);
    timer.create();

    int fbWidth = 0, fbHeight = 0, winWidth = 0, winHeight = 0;
    glfwGetFramebufferSize(glfw, &fbWidth, &fbHeight);
    glfwGetWindowSize(glfw, &winWidth, &winHeight);
    // The settings of the command line, on an instance just made ("" when each was taken).
    auto applySettings = [&] {
        for (const auto& [index, value] : settings)
            if (!host.setParam(index, value))
                return "plug-in refused value " + std::to_string(value) + " for " + params[index].name;
        return std::string();
    };
    // Watching, an instance whose texts fail at the start leaves the window
    // open with the plug-in's lines in the panel; the next save tries again.
    bool running = host.start(std::max(8, fbWidth - kPanelWidth), std::max(8, fbHeight), &error);
    if (!running && !watching)
        return fail(error);
    std::string triedTexts, startFailure;
    if (!running) {
        triedTexts = textsStamp(watched);
        startFailure = error + ": save the texts again to retry";
        error.clear();
    } else if (const std::string refused = applySettings(); !refused.empty()) {
        return fail(refused);
    }
    qrender::Image waiting;  // the input's picture due while no instance runs

    // The values last saved or loaded: quitting with others keeps them in a look file.
    auto currentValues = [&] {
        std::vector<float> values;
        for (const auto& p : params)
            values.push_back(host.value(p.index));
        return values;
    };
    std::vector<float> keptValues = currentValues();
    // A look in the stills folder, or, when that no longer takes it, in a folder
    // that does (said in the one line returned). Empty *failed when it was written.
    auto saveLook = [&](const char* what, std::string* failed) {
        const std::vector<float> values = currentValues();
        std::string why;
        for (const std::string& folder : {o.stills, fallbackFolder()}) {
            const std::string path = nextFreePath(folder, "quorl-look", "json");
            std::string attempt;
            if (qrender::makeFolders(folder, &attempt) &&
                qrender::writeLook(path, identity, params, values, &attempt)) {
                keptValues = values;
                failed->clear();
                return why.empty() ? std::string(what) + " " + path : why + "; " + what + " " + path + " instead";
            }
            if (why.empty())
                why = attempt;
        }
        *failed = why;
        return why;
    };

    // Where the parameter controls are, for scripts that drive the window
    // with input events (the file is rewritten when they move).
    const char* widgetsPath = std::getenv("FX_PREVIEW_WIDGETS");
    std::string widgets, widgetsWritten;
    Controls controls;
    Stats stats;
    stats.input = input->describe();
    stats.stagesRequested = stages;
    Panel panel;
    Stage stage;
    double hostTime = 0.0, lastTick = glfwGetTime(), started = -1.0, rateWindow = lastTick;
    double inputStart = 0.0;  // host time at which the input started
    long long framesInWindow = 0, drawn = 0;
    double lastProcess = -1.0;
    int lastWidth = host.width(), lastHeight = host.height();
    std::vector<InputEvent> batch;
    std::vector<int> keys;           // the preview's keys pressed in this frame's run
    bool typing = false;             // a text field has the keyboard
    bool quitAsked = false;          // Q or Esc pressed once where quitting asks
    std::vector<float> beforeReset;  // the values the last reset replaced (U puts them back)
    auto note = [&](const std::string& text, bool isError) {
        stats.note = text;
        stats.noteIsError = isError;
        if (isError)
            std::fprintf(stderr, "quorl-preview: %s\n", text.c_str());
        else
            say(text);
    };
    // The stage output on a monitor, the panel on another where there is one.
    auto enterStage = [&](int monitor) {
        monitors = listMonitors();
        if (monitor < 0 || monitor >= static_cast<int>(monitors.size()))
            monitor = chooseMonitor(monitors, "", &error);
        std::string why;
        if (monitor < 0 || !stage.enter(glfw, monitors, monitor, kPanelWidth, &why)) {
            note(why.empty() ? error : why, true);
            return;
        }
        GLFWwindow* panelWindow = stage.panelWindow();
        if (panelWindow) {
            listenTo(panelWindow, true);
            listenTo(glfw, false);
            bindPanelWindow(panelWindow, false);
        } else {
            controls.showPanel = false;  // the picture alone; Tab lays the panel over it
        }
        const MonitorInfo& m = monitors[static_cast<size_t>(monitor)];
        note("stage on monitor " + std::to_string(monitor + 1) + " " + m.name + " (" + sizeText(m.width, m.height) +
                 "), the panel " + (panelWindow ? "in its own window" : "over it: Tab") + "; F or F11 to leave",
             !why.empty());
    };
    auto leaveStage = [&] {
        const bool ownWindow = stage.panelWindow() != nullptr;
        stage.leave();
        if (ownWindow)
            bindPanelWindow(glfw, false);
        listenTo(glfw, true);
        controls.showPanel = true;
        note("stage left: back in the window", false);
    };
    if (stageMonitor >= 0)
        enterStage(stageMonitor);
    if (watching)
        say("watching the shader texts in " + watched);
    // While watching, what the plug-in's log says of its programs goes to the
    // panel (the plug-in prints the same lines itself). A failed reload's
    // lines replace the errors shown; a reload that drew clears them.
    bool afterFailedReload = false;
    auto readPluginLog = [&] {
        for (const std::string& line : qrender::takePluginLog()) {
            switch (qrender::classifyLogLine(line)) {
            case qrender::LogKind::Reloaded:
                stats.shaderErrors.clear();
                afterFailedReload = false;
                stats.note = line;
                stats.noteIsError = false;
                break;
            case qrender::LogKind::ReloadFailed:
                stats.shaderErrors = {line};
                afterFailedReload = true;
                break;
            case qrender::LogKind::ShaderError:
                if (std::find(stats.shaderErrors.begin(), stats.shaderErrors.end(), line) == stats.shaderErrors.end())
                    stats.shaderErrors.push_back(line);
                break;
            case qrender::LogKind::FileNote:
                stats.note = line;
                stats.noteIsError = true;
                break;
            case qrender::LogKind::Other:
                // A failure's line that names no place (a link error) is an error all the same.
                if (afterFailedReload)
                    stats.shaderErrors.push_back(line);
                break;
            }
        }
    };
    // A frame the plug-in failed while watching: said once, cleared when frames draw again.
    std::string failedFrameNote;
    if (!startFailure.empty())
        note(startFailure, true);

    for (;;) {
        glfwPollEvents();
        const double now = glfwGetTime();
        GLFWwindow* panelWindow = stage.panelWindow() ? stage.panelWindow() : glfw;
        if (glfwWindowShouldClose(glfw) || glfwWindowShouldClose(panelWindow))
            controls.quit = true;
        if (o.quitAfter > 0 && started >= 0 && now - started >= o.quitAfter)
            controls.quit = true;
        readPluginLog();
        // Glyphs for names that came in since (a dropped file, a message), before the frame begins.
        bool newGlyphs = fonts.cover(stats.input) | fonts.cover(stats.note) | fonts.cover(stats.position);
        for (const std::string& e : stats.shaderErrors)
            newGlyphs |= fonts.cover(e);
        if (newGlyphs)
            fonts.rebuild(true);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // This frame's run of events: keys, characters and scrolling through the back-end's callbacks,
        // the cursor and the buttons as the run leaves them (the back-end read them live).
        events->take(&batch);
        keys.clear();
        for (const InputEvent& e : batch) {
            if (e.kind == InputEvent::Kind::Key) {
                ImGui_ImplGlfw_KeyCallback(panelWindow, e.code, e.scancode, e.action, e.mods);
                if (previewKeyActs(e))
                    keys.push_back(e.code);
            } else if (e.kind == InputEvent::Kind::Char) {
                ImGui_ImplGlfw_CharCallback(panelWindow, numberCharacter(static_cast<unsigned>(e.code)));
            } else if (e.kind == InputEvent::Kind::Scroll) {
                ImGui_ImplGlfw_ScrollCallback(panelWindow, e.x, e.y);
            }
        }
        if (events->haveCursor() && ImGui::IsMousePosValid())
            io.MousePos = ImVec2(static_cast<float>(events->cursorX()), static_cast<float>(events->cursorY()));
        for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
            io.MouseDown[b] = events->buttonDown(b);
        ImGui::NewFrame();
        // Keys typed into a text field are the field's.
        if (!typing) {
            for (int key : keys) {
                // Quitting asks once on stage: any other key takes the question back.
                const bool quitKey = key == GLFW_KEY_Q || key == GLFW_KEY_ESCAPE;
                if (!quitKey && quitAsked) {
                    quitAsked = false;
                    note("not quitting", false);
                }
                switch (key) {
                case GLFW_KEY_SPACE:
                    controls.paused = !controls.paused;
                    break;
                case GLFW_KEY_RIGHT:
                case GLFW_KEY_PERIOD:
                    controls.step = controls.paused;
                    break;
                case GLFW_KEY_I:
                    controls.showInput = !controls.showInput;
                    break;
                case GLFW_KEY_B:
                    controls.backdrop.kind =
                        static_cast<Backdrop::Kind>((static_cast<int>(controls.backdrop.kind) + 1) % 3);
                    break;
                case GLFW_KEY_S:
                    controls.saveStill = true;
                    break;
                case GLFW_KEY_L:
                    controls.saveLook = true;
                    break;
                case GLFW_KEY_TAB:
                    controls.showPanel = !controls.showPanel;
                    break;
                case GLFW_KEY_F:
                case GLFW_KEY_F11:
                    controls.stage = true;
                    break;
                case GLFW_KEY_ESCAPE:
                    // An open list closes first, as in any program; only then Esc quits.
                    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
                        ImGui::ClosePopupToLevel(0, true);
                        break;
                    }
                    controls.quit = true;
                    break;
                case GLFW_KEY_Q:
                    controls.quit = true;
                    break;
                case GLFW_KEY_R:
                    controls.reset = true;
                    break;
                case GLFW_KEY_U:
                    controls.undoReset = true;
                    break;
                case GLFW_KEY_P:
                    if (palette >= 0) {
                        const auto& p = params[static_cast<size_t>(palette)];
                        size_t entry = 0;
                        for (size_t k = 0; k < p.entryValues.size(); ++k)
                            if (p.entryValues[k] == host.value(palette))
                                entry = k;
                        host.setParam(palette, p.entryValues[(entry + 1) % p.entryValues.size()]);
                        controls.changed = true;
                    }
                    break;
                default:
                    break;
                }
            }
        }

        // A look dropped on the window is applied; a clip, picture or folder becomes the input.
        for (const std::string& path : gDropped) {
            std::string why;
            if (qrender::isLookPath(path)) {
                std::vector<std::pair<int, float>> look;
                if (qrender::readLook(path, identity, params, &look, &why)) {
                    for (const auto& [index, value] : look)
                        host.setParam(index, value);
                    keptValues = currentValues();
                    controls.changed = true;
                    stats.note = "look " + path;
                    stats.noteIsError = false;
                    say("loaded look " + path);
                    continue;
                }
            } else if (auto next = openFileInput(path, host.width(), host.height(), o.fps, &why)) {
                input = std::move(next);
                inputStart = hostTime;  // the new input from its start; the effect's clock runs on
                stats.input = input->describe();
                stats.note.clear();
                stats.noteIsError = false;
                say("playing " + stats.input);
                continue;
            }
            note(why, true);
        }
        gDropped.clear();

        // The layout: the panel on the right, the view on the left; with the
        // input shown, the input left and the output right, each half the view.
        // On stage the view is the whole screen, the panel in its own window
        // or over the picture.
        glfwGetFramebufferSize(glfw, &fbWidth, &fbHeight);
        glfwGetWindowSize(panelWindow, &winWidth, &winHeight);
        const bool panelApart = panelWindow != glfw;
        const double scale = winWidth > 0 ? static_cast<double>(fbWidth) / winWidth : 1.0;
        // A view asked for narrower than the usual least keeps the panel beside it at that width.
        const bool panelBeside = !stage.active() && winWidth - kPanelWidth >= std::min(kMinViewBesidePanel, o.width);
        const int panelUnits = panelApart ? std::max(1, winWidth) : std::min(kPanelWidth, std::max(1, winWidth));
        const int panelPixels =
            controls.showPanel && panelBeside ? static_cast<int>(std::lround(kPanelWidth * scale)) : 0;
        const int viewWidth = std::max(16, fbWidth - panelPixels), viewHeight = std::max(8, fbHeight);
        const int effectWidth = controls.showInput ? viewWidth / 2 : viewWidth;
        const bool showPanel = controls.showPanel || panelApart;

        if (!running && textsStamp(watched) != triedTexts) {
            triedTexts = textsStamp(watched);
            running = host.start(effectWidth, viewHeight, &error);
            if (running) {
                if (const std::string refused = applySettings(); !refused.empty())
                    return fail(refused);
                if (!waiting.empty() && !host.setInput(waiting, &error))
                    return fail(error);
                input->resize(effectWidth, viewHeight);
                stats.shaderErrors.clear();
                note("the effect started with the saved texts", false);
            } else {
                note(error + ": save the texts again to retry", true);
            }
            error.clear();
        }
        // The picture of this frame first, so that the panel tells of the frame it is drawn with.
        if (running && (effectWidth != host.width() || viewHeight != host.height())) {
            if (!host.resize(effectWidth, viewHeight, &error))
                return fail(error);
            input->resize(effectWidth, viewHeight);
            controls.changed = true;
        }
        const bool stepping = controls.paused && controls.step;
        controls.step = false;  // a Step button pressed below steps the next frame
        if (!controls.paused)
            hostTime += now - lastTick;
        if (stepping)
            hostTime += 1.0 / input->rate();
        lastTick = now;
        qrender::Image picture;
        bool newPicture = false;
        if (input->pictureAt(hostTime - inputStart, &picture, &error)) {
            if (!running)
                waiting = std::move(picture);
            else if (!host.setInput(picture, &error))
                return fail(error);
            newPicture = true;
        }
        // A damaged or failing input holds its last good picture; the show goes on.
        if (error.empty())
            error = input->takeWarning();
        if (!error.empty()) {
            note("warning: " + error, true);
            error.clear();
        }
        stats.hostTime = hostTime;
        stats.position = input->position();

        widgets.clear();
        // The key strip sits under the panel, beside the picture, never over it.
        std::string stripWidget;
        float stripHeight = 0.0f;
        if (showPanel && (panelBeside || panelApart) && winHeight >= kKeyStripMinHeight)
            stripHeight = Panel::buildKeyStrip(winWidth - panelUnits, panelUnits, winHeight,
                                               widgetsPath ? &stripWidget : nullptr);
        if (showPanel)
            panel.build(host, controls, stats, winWidth, winHeight, panelUnits,
                        winHeight - static_cast<int>(std::ceil(stripHeight)), widgetsPath ? &widgets : nullptr, fonts);
        widgets += stripWidget;
        typing = textFieldOpen();
        if (widgetsPath && widgets != widgetsWritten) {
            // Replaced whole, so a reader never sees half a file.
            const std::string part = std::string(widgetsPath) + ".part";
            if (std::FILE* f = std::fopen(part.c_str(), "w")) {
                std::fputs(widgets.c_str(), f);
                std::fclose(f);
                std::rename(part.c_str(), widgetsPath);
            }
            widgetsWritten = widgets;
        }

        // A reset keeps what it replaced: U puts it back, and U again the defaults.
        if (controls.reset) {
            controls.reset = false;
            beforeReset = currentValues();
            host.resetDefaults();
            controls.changed = true;
            note("parameters reset to their defaults: U puts them back", false);
        }
        if (controls.undoReset) {
            controls.undoReset = false;
            if (beforeReset.empty()) {
                note("no reset to undo", false);
            } else {
                const std::vector<float> replaced = currentValues();
                for (size_t k = 0; k < params.size(); ++k)
                    host.setParam(params[k].index, beforeReset[k]);
                beforeReset = replaced;
                controls.changed = true;
                note("parameters back as before the reset: U again resets them", false);
            }
        }

        // Watched texts are noticed while the plug-in draws: a paused view still
        // asks for frames, at the time it holds, so that a save shows on it.
        bool draw = started < 0 || controls.changed || stepping || newPicture || !controls.paused || watching;
        if (draw && running) {
            double gpuMs = 0.0;
            if (timer.read(&gpuMs))
                stats.frameMs = gpuMs;
            const double before = glfwGetTime();
            timer.begin();
            const bool processed = host.process(hostTime, &error);
            timer.end();
            if (!processed && !watching)
                return fail(error);
            if (!processed && failedFrameNote.empty()) {
                failedFrameNote = error + ": the last picture it drew stays until a saved text builds";
                note(failedFrameNote, true);
            } else if (processed && !failedFrameNote.empty()) {
                if (stats.note == failedFrameNote)
                    stats.note.clear();
                failedFrameNote.clear();
            }
            error.clear();
            stats.cpuMs = (glfwGetTime() - before) * 1000.0;
            ++stats.frames;
            ++framesInWindow;
            if (lastProcess >= 0) {
                stats.history.push_back(static_cast<float>((before - lastProcess) * 1000.0));
                if (stats.history.size() > 120)
                    stats.history.erase(stats.history.begin());
            }
            lastProcess = before;
        }
        if (now - rateWindow >= 0.5) {
            stats.fps = framesInWindow / (now - rateWindow);
            framesInWindow = 0;
            rateWindow = now;
        }
        if (stages)
            stats.haveStages = capture.latest(&stats.stages, nullptr);
        controls.changed = false;

        if (controls.saveLook) {
            controls.saveLook = false;
            std::string failed;
            const std::string said = saveLook("saved look", &failed);
            note(said, !failed.empty());
        }
        if (controls.saveStill) {
            controls.saveStill = false;
            const std::string path = nextFreePath(o.stills, "quorl-preview", "png");
            if (!running)
                note("no still: the effect has not started", true);
            else if (qrender::makeFolders(o.stills, &error) && qrender::writePng(path, host.readOutput(), &error))
                note("saved " + path + (stats.position.empty() ? "" : " (" + stats.position + ")"), false);
            else
                note(error, true);
        }

        // The window: the panel's colour behind everything, the pictures, the panel.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, fbWidth, fbHeight);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.105f, 0.11f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const int outputX = controls.showInput ? effectWidth : 0;
        if (controls.showInput && running)
            view.draw(host.inputTexture(), 0, 0, effectWidth, viewHeight, controls.backdrop);
        if (running)
            view.draw(host.outputTexture(), outputX, 0, host.width(), host.height(), controls.backdrop);
        ImGui::Render();
        if (!panelApart)
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        ++drawn;

        if (started < 0) {
            started = glfwGetTime();
            say("playing " + input->describe() + " through " + plugin->name() +
                (running ? " at " + sizeText(host.width(), host.height()) : ": not started, its texts failed"));
        } else if (host.width() != lastWidth || host.height() != lastHeight) {
            say("view " + sizeText(host.width(), host.height()));
        }
        lastWidth = host.width();
        lastHeight = host.height();
        if (controls.quit) {
            controls.quit = false;
            // On stage, a key pressed by mistake would end the show: the first press asks.
            const bool fromKey = !glfwWindowShouldClose(glfw) && !glfwWindowShouldClose(panelWindow) &&
                                 !(o.quitAfter > 0 && now - started >= o.quitAfter);
            std::string failed, said;
            if (!(stage.active() && fromKey && !quitAsked) && currentValues() != keptValues)
                said = saveLook("kept the unsaved look in", &failed);
            if (stage.active() && fromKey && !quitAsked) {
                quitAsked = true;
                note("press Q or Esc again to quit (the stage output ends); any other key goes on", false);
            } else if (!failed.empty() && fromKey && !quitAsked) {
                // Nowhere takes the look: quitting now would lose the values.
                quitAsked = true;
                note(failed + ": the unsaved look cannot be kept; press Q or Esc again to quit without it", true);
            } else {
                if (!said.empty() && failed.empty())
                    say(said);
                if (!failed.empty())
                    std::fprintf(stderr, "quorl-preview: %s: the unsaved look is lost\n", failed.c_str());
                if (!o.screenshot.empty()) {
                    if (!qrender::makeFolders(qrender::parentFolder(o.screenshot), &error) ||
                        !qrender::writePng(o.screenshot, readWindow(fbWidth, fbHeight), &error))
                        return fail(error);
                    say("screenshot " + o.screenshot);
                }
                break;
            }
        }
        window->swapBuffers();
        if (panelApart) {
            // The same frame's panel in its own window, then the stage's context again.
            glfwMakeContextCurrent(panelWindow);
            int panelFbWidth = 0, panelFbHeight = 0;
            glfwGetFramebufferSize(panelWindow, &panelFbWidth, &panelFbHeight);
            glViewport(0, 0, panelFbWidth, panelFbHeight);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0.105f, 0.11f, 0.125f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(panelWindow);
            glfwMakeContextCurrent(glfw);
        }
        if (controls.stage) {
            controls.stage = false;
            if (stage.active())
                leaveStage();
            else
                enterStage(-1);
        }
    }
    const double seconds = glfwGetTime() - started;
    char summary[160];
    std::snprintf(summary, sizeof summary, "%lld frames processed, %lld drawn in %.1f s (%.1f fps)", stats.frames,
                  drawn, seconds, seconds > 0 ? stats.frames / seconds : 0.0);
    say(summary);
    if (!input->position().empty()) {
        std::snprintf(summary, sizeof summary, "input at %s after %.2f s of host time", input->position().c_str(),
                      hostTime - inputStart);
        say(summary);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    CLI::App app{"quorl-preview: an FFGL effect live in a window, its parameters at hand.\n"
                 "The plug-in is loaded and driven through plugMain only, as a host does; the view is\n"
                 "its viewport, resized with the window. Keys:\n" +
                     keyHelpText(),
                 "quorl-preview"};
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("-i,--input", o.input,
                   "PNG image, folder of PNG frames, pattern like frame_%04d.png, or a video file; looped "
                   "(default: the built-in demo performer)");
    app.add_option("--camera", o.camera,
                   "A camera, e.g. /dev/video0 (no alpha: use Mask_Source=\"Luma Key\" or Scope=\"Full Frame\")");
    app.add_option("--size", o.size, "The view (the effect's viewport) WIDTHxHEIGHT; the panel is beside it")
        ->capture_default_str();
    CLI::Option* fps = app.add_option("--fps", o.fps, "Input frames per second (default: a video's own rate, else 24)");
    app.add_option("--set", o.sets, "NAME=VALUE: a parameter by name; option entries by label or index (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--look", o.look, "A look file (JSON) to start from; --set overrides");
    app.add_option("--plugin", o.plugin, "FFGL plug-in to show (default: QuorlWater.so beside this tool)");
    app.add_flag("--stage-times", o.stageTimes,
                 "Show the plug-in's per-stage GPU times (sets FX_PASS_TIMES; the plug-in then waits for "
                 "its timer queries each frame)");
    app.add_flag("--no-vsync", o.noVsync, "Draw as fast as the machine allows (default: at the display's refresh)");
    app.add_option("--stills", o.stills, "Folder for the PNG stills (S) and looks (L) the preview saves")
        ->capture_default_str();
    app.add_option("--quit-after", o.quitAfter, "Quit after this many seconds of playing (for scripts)");
    app.add_option("--screenshot", o.screenshot, "Save the whole window as PNG when quitting (for scripts)");
    CLI::Option* watch =
        app.add_option("--watch", o.watch,
                       "Live shaders: the plug-in reads the effect's and the framework's GLSL files from DIR "
                       "(laid out as the source tree) and remakes its programs when one is saved; errors show "
                       "in the panel at their file and line while the last good picture plays on (default DIR: "
                       "the source tree this preview was built from, " QUORL_SOURCE_DIR ")")
            ->expected(0, 1)
            ->type_name("[DIR]");
    CLI::Option* fullscreen =
        app.add_option("--fullscreen", o.fullscreen,
                       "Start as the stage output: fullscreen on MONITOR (its number from 1, primary first, or its "
                       "name; default: the first that is not the primary), the panel in a window of its own on "
                       "another monitor where there is one")
            ->expected(0, 1)
            ->type_name("[MONITOR]");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    o.fullscreenGiven = fullscreen->count() > 0;
    o.watchGiven = watch->count() > 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qrender::quietFFmpegLogs();
    return run(o, fps->count() > 0);
}
