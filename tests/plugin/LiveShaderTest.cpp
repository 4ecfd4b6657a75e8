// Live shaders as a host sees them: the plug-in loaded with FX_SHADER_DIR
// pointing at a copy of the source tree's GLSL files, driven through
// plugMain, its log read through SetLogCallback. A saved edit changes the
// picture on a later frame and the parameters stay; a typo keeps the picture
// and logs the file and line; the fix brings the edit; a deleted or emptied
// file is a message. Each wait is for the log line that says it happened.
#include "PluginFixture.h"
#include "harness/ScopedVariable.h"

#include <GL/glew.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kW = 160, kH = 90;
// A save reaches the plug-in on the next frame; far more frames than that
// mean it was never seen.
constexpr int kMostFramesToNotice = 50;

std::mutex logLock;
std::vector<std::string> logLines;

void FF_CALL_LOG(const char* line)
{
    const std::lock_guard<std::mutex> hold(logLock);
    logLines.emplace_back(line);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class LiveShaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = fs::temp_directory_path() / ("quorl-live-" + std::to_string(::getpid()));
        const fs::path source = QUORL_SOURCE_DIR;
        fs::create_directories(folder_ / "effects/water");
        fs::create_directories(folder_ / "framework");
        fs::copy(source / "framework/shaders", folder_ / "framework/shaders", fs::copy_options::recursive);
        fs::copy_file(source / "effects/water/water.glsl", folder_ / "effects/water/water.glsl");
        // Read when the plug-in makes its first instance, in this process.
        setenv("FX_SHADER_DIR", folder_.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override
    {
        std::string error;
        ctx_ = harness::GLContext::create(&error);
        ASSERT_TRUE(ctx_) << error;
        ASSERT_TRUE(input_.create(kW, kH, performer().data()));
        ASSERT_TRUE(host_.create(kW, kH));
        plugin().setLogCallback(FF_CALL_LOG);
        original_ = readFile(effectFile());
    }
    void TearDown() override { writeFile(effectFile(), original_); }

    static fs::path effectFile() { return folder_ / "effects/water/water.glsl"; }
    static std::vector<uint8_t> performer() { return harness::softDisc(kW, kH, 80.f, 45.f, 30.f, {210, 140, 90}); }

    // One frame; `drawn` receives whether it succeeded (a failed frame is a
    // test failure unless the caller asks).
    std::vector<uint8_t> frame(void* inst, bool* drawn = nullptr)
    {
        host_.bind();
        host_.clear(0.3f, 0.9f, 0.1f, 0.6f);
        EXPECT_TRUE(plugin().setTime(inst, t_ += 1.0 / 30.0));
        const bool ok = plugin().process(inst, {input_.record()}, host_.fbo());
        if (drawn)
            *drawn = ok;
        else
            EXPECT_TRUE(ok);
        auto px = host_.readRGBA8();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }

    // Frames until a log line starting with `prefix` has come; the lines
    // from then on (empty when it never came).
    std::vector<std::string> framesUntil(void* inst, const std::string& prefix, bool mayFail = false)
    {
        for (int i = 0; i < kMostFramesToNotice; ++i) {
            bool drawn = false;
            last_ = frame(inst, mayFail ? &drawn : nullptr);
            const std::lock_guard<std::mutex> hold(logLock);
            for (size_t k = 0; k < logLines.size(); ++k) {
                if (logLines[k].rfind(prefix, 0) == 0) {
                    std::vector<std::string> from(logLines.begin() + static_cast<std::ptrdiff_t>(k), logLines.end());
                    logLines.clear();
                    return from;
                }
            }
        }
        ADD_FAILURE() << "no log line \"" << prefix << "...\"";
        return {};
    }

    static double sum(const std::vector<uint8_t>& px)
    {
        double s = 0;
        for (uint8_t v : px)
            s += v;
        return s;
    }

    static fs::path folder_;
    std::unique_ptr<harness::GLContext> ctx_;
    harness::InputTexture input_;
    harness::HostFramebuffer host_;
    std::string original_;
    std::vector<uint8_t> last_;
    double t_ = 0.0;
};

fs::path LiveShaders::folder_;

const char* const kOutput = "fragColor = safePM(vol3DPM(res, uv, Volume_3D));";
const char* const kDarker = "fragColor = safePM(vol3DPM(res, uv, Volume_3D)) * 0.25;";

TEST_F(LiveShaders, AnEditATypoAndItsFix)
{
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
    void* inst = plugin().instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    const int palette = plugin().paramIndex("Palette");
    ASSERT_GE(palette, 0);
    ASSERT_TRUE(plugin().setParam(inst, palette, 0.5f));
    const int count = plugin().paramCount(inst);
    for (int i = 0; i < 3; ++i)
        last_ = frame(inst);
    const double before = sum(last_);
    ASSERT_GT(before, 0.0);

    // An edit: the new look on a later frame, the parameters as they were.
    writeFile(effectFile(), replaced(original_, kOutput, kDarker));
    const auto applied = framesUntil(inst, "shaders reloaded: ");
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied[0], "shaders reloaded: effects/water/water.glsl");
    last_ = frame(inst);
    const double darker = sum(last_);
    EXPECT_LT(darker, 0.4 * before) << "the edit shows (about a quarter of the light)";
    EXPECT_EQ(plugin().getParam(inst, palette), 0.5f);
    EXPECT_EQ(plugin().paramCount(inst), count);

    // A typo on line 199 of the edited file: the edit keeps drawing.
    const std::string edited = replaced(original_, kOutput, kDarker);
    const size_t line198 = [&] {
        size_t at = 0;
        for (int n = 1; n < 198; ++n)
            at = edited.find('\n', at) + 1;
        return edited.find('\n', at) + 1;
    }();
    std::string typo = edited;
    typo.insert(line198, "    float fxTypo = heet;\n");
    writeFile(effectFile(), typo);
    const auto failed = framesUntil(inst, "shaders reload failed: ");
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed[0], "shaders reload failed: effects/water/water.glsl");
    EXPECT_EQ(failed[1].rfind("effects/water/water.glsl:199: ", 0), 0u) << failed[1];
    EXPECT_NE(failed[1].find("heet"), std::string::npos) << failed[1];
    EXPECT_NE(failed[1].find("(main, "), std::string::npos) << "every pass holding it, the picture's first";
    last_ = frame(inst);
    EXPECT_LT(sum(last_), 0.4 * before) << "the last good programs draw";

    // The fix: the original look is back.
    writeFile(effectFile(), original_);
    ASSERT_FALSE(framesUntil(inst, "shaders reloaded: ").empty());
    last_ = frame(inst);
    EXPECT_GT(sum(last_), 0.7 * before) << "the original look";
    EXPECT_TRUE(plugin().deinstantiate(inst));
}

// Going live over frames (no compile at initialise): the new programs are
// built in the background, and every frame until they are swapped in shows
// the last good look.
TEST_F(LiveShaders, TheLastGoodProgramsDrawUntilTheNewOnesAreMade)
{
    const harness::ScopedVariable async("FX_ASYNC_COMPILE", "1");
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", nullptr);
    void* inst = plugin().instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    const std::vector<uint8_t> input = performer();
    bool live = false;
    for (int i = 0; i < kMostFramesToNotice * 4 && !live; ++i)
        live = frame(inst) != input;
    ASSERT_TRUE(live);
    for (int i = 0; i < 3; ++i)
        last_ = frame(inst);
    const double before = sum(last_);

    writeFile(effectFile(), replaced(original_, kOutput, kDarker));
    int waited = 0;
    for (bool reloaded = false; !reloaded && waited < kMostFramesToNotice * 4; ++waited) {
        last_ = frame(inst);
        const std::lock_guard<std::mutex> hold(logLock);
        for (const std::string& line : logLines)
            reloaded = reloaded || line == "shaders reloaded: effects/water/water.glsl";
        // The edit draws about a quarter of the light; the effect's own
        // build-up moves the old look by far less.
        if (!reloaded) {
            EXPECT_GT(sum(last_), 0.7 * before) << "frame " << waited << " after the save";
        }
    }
    logLines.clear();
    EXPECT_GT(waited, 1) << "made over frames, not on the spot";
    last_ = frame(inst);
    EXPECT_LT(sum(last_), 0.4 * before) << "the edit shows from the frame after the swap";
    EXPECT_TRUE(plugin().deinstantiate(inst));
}

// The effect's memory, the clock and the parameters go on through a reload:
// an edit that changes no pixel (a comment) remakes every program of the
// effect, and the frames are those of an instance that never reloaded, to
// the bit.
TEST_F(LiveShaders, AReloadKeepsTheEffectsMemory)
{
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
    constexpr int kFrames = 16, kSaveAfter = 6;
    auto run = [&](bool save) {
        std::vector<std::vector<uint8_t>> frames;
        void* inst = plugin().instantiate(kW, kH);
        EXPECT_NE(inst, nullptr);
        EXPECT_TRUE(plugin().setParam(inst, plugin().paramIndex("Splash"), 1.0f));
        t_ = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            if (save && i == kSaveAfter)
                writeFile(effectFile(), original_ + "\n// a comment\n");
            // A moving performer: the splash, the spray and the body's spring carry over from frame to frame.
            EXPECT_TRUE(input_.update(harness::softDisc(kW, kH, 40.f + 6.f * i, 45.f, 30.f, {210, 140, 90}).data()));
            frames.push_back(frame(inst));
        }
        EXPECT_TRUE(plugin().deinstantiate(inst));
        return frames;
    };
    const auto plain = run(false);
    const auto reloaded = run(true);
    {
        const std::lock_guard<std::mutex> hold(logLock);
        EXPECT_NE(std::find(logLines.begin(), logLines.end(), "shaders reloaded: effects/water/water.glsl"),
                  logLines.end());
        logLines.clear();
    }
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(plain[static_cast<size_t>(i)] == reloaded[static_cast<size_t>(i)]) << "frame " << i;
}

// A save while the instance goes live: some of its programs made from the
// old text, others still being built. Its first live frame draws the new
// look whole, never a mix of the two.
TEST_F(LiveShaders, ASaveWhileGoingLiveGivesTheNewLookFromTheFirstFrame)
{
    double original = 0.0;
    {
        const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
        void* inst = plugin().instantiate(kW, kH);
        ASSERT_NE(inst, nullptr);
        for (int i = 0; i < 4; ++i)
            last_ = frame(inst);
        original = sum(last_);
        EXPECT_TRUE(plugin().deinstantiate(inst));
    }
    const harness::ScopedVariable async("FX_ASYNC_COMPILE", "1");
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", nullptr);
    // No kept binaries: going live takes frames, so the save is noticed
    // (at the end of the frame after it) while it goes on.
    const harness::ScopedVariable noCache("FX_CACHE_DIR", "");
    void* inst = plugin().instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    const std::vector<uint8_t> input = performer();
    EXPECT_EQ(frame(inst), input) << "going live";
    writeFile(effectFile(), replaced(original_, kOutput, kDarker));
    EXPECT_EQ(frame(inst), input) << "going live";
    bool live = false;
    for (int i = 0; i < kMostFramesToNotice * 4 && !live; ++i)
        live = (last_ = frame(inst)) != input;
    ASSERT_TRUE(live);
    EXPECT_LT(sum(last_), 0.4 * original) << "the first live frame has the edit";
    last_ = frame(inst);
    EXPECT_LT(sum(last_), 0.4 * original);
    {
        const std::lock_guard<std::mutex> hold(logLock);
        EXPECT_NE(std::find(logLines.begin(), logLines.end(), "shaders reloaded: effects/water/water.glsl"),
                  logLines.end());
        logLines.clear();
    }
    EXPECT_TRUE(plugin().deinstantiate(inst));
}

// A typo saved before the instance is made (or while it goes live): its
// frames fail, as with any program of the first frame that fails, the
// error is logged as a reload's, and the fix brings the effect.
TEST_F(LiveShaders, AFixBringsAnEffectThatNeverDrew)
{
    const harness::ScopedVariable async("FX_ASYNC_COMPILE", "1");
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", nullptr);
    writeFile(effectFile(), replaced(original_, "void main()\n{\n", "void main()\n{\n    float fxTypo = heet;\n"));
    void* inst = plugin().instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    const auto failed = framesUntil(inst, "shaders reload failed: ", true);
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed[0], "shaders reload failed: effects/water/water.glsl");
    EXPECT_EQ(failed[1].rfind("effects/water/water.glsl:199: ", 0), 0u) << failed[1];
    bool drawn = true;
    frame(inst, &drawn);
    EXPECT_FALSE(drawn) << "nothing good to draw with";

    writeFile(effectFile(), original_);
    ASSERT_FALSE(framesUntil(inst, "shaders reloaded: ", true).empty());
    const std::vector<uint8_t> input = performer();
    bool live = false;
    for (int i = 0; i < kMostFramesToNotice * 4 && !live; ++i)
        live = frame(inst) != input;
    EXPECT_TRUE(live) << "the effect draws";
    EXPECT_TRUE(plugin().deinstantiate(inst));
}

TEST_F(LiveShaders, ADeletedOrEmptiedFileIsAMessage)
{
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
    void* inst = plugin().instantiate(kW, kH);
    ASSERT_NE(inst, nullptr);
    for (int i = 0; i < 3; ++i)
        last_ = frame(inst);
    const double before = sum(last_);
    struct Case {
        const char* what;
        bool remove;
        const char* line;
    } cases[] = {
        {"emptied", false, "shader file empty: effects/water/water.glsl (keeping the last text)"},
        {"deleted", true, "shader file missing: effects/water/water.glsl (keeping the last text)"},
    };
    for (const Case& c : cases) {
        if (c.remove)
            fs::remove(effectFile());
        else
            writeFile(effectFile(), "");
        const auto lines = framesUntil(inst, "shader file ");
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines[0], c.line) << c.what;
        last_ = frame(inst);
        EXPECT_NEAR(sum(last_), before, 0.1 * before) << c.what << ": the picture stays";
        // Written back whole: the same text as drawn, so nothing to reload.
        writeFile(effectFile(), original_);
        last_ = frame(inst);
    }
    EXPECT_TRUE(plugin().deinstantiate(inst));
}

}  // namespace
