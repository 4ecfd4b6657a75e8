// The frei0r modules as a frei0r host sees them, loaded with dlopen: what
// they describe, the pictures against the FFGL plug-in's own for the same
// frames, times and settings, seeks, instances of several sizes called from
// other threads, the bad situations, and loading and unloading in a loop.
#include <EGL/egl.h>
#include <GL/glew.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Frei0rHost.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/InputTexture.h"
#include "harness/Pixels.h"
#include "harness/Plugin.h"
#include "harness/ScopedVariable.h"

namespace {

using f0rtest::BuiltModule;
using f0rtest::Instance;
using f0rtest::keyedFrame;
using f0rtest::Module;

constexpr unsigned kW = 128, kH = 72;
constexpr double kRate = 25.0;

// A frei0r host sets neither switch: the module must not need them.
class NoSwitches : public ::testing::Environment {
public:
    void SetUp() override
    {
        unsetenv("FX_SYNC_COMPILE");
        unsetenv("FX_DEMO_CLOCK");
    }
};
const auto* const kNoSwitches = ::testing::AddGlobalTestEnvironment(new NoSwitches);

harness::Built builtOf(const BuiltModule& m)
{
    for (const harness::BuiltEffect& e : harness::builtFamily())
        if (std::string(e.className) == m.effectClass)
            return e.which;
    return harness::builtFamily().front().which;
}

std::unique_ptr<Module> openModule(const BuiltModule& b)
{
    std::string error;
    auto m = Module::open(b.path, &error);
    EXPECT_TRUE(m) << b.path << ": " << error;
    return m;
}

// The FFGL plug-in driven as quorl-render drives it: frame i of the keyed
// clip premultiplied and flipped, host time i / 25 s, the picture read back,
// flipped and made straight. Settings are the plug-in's own values.
std::vector<std::vector<uint32_t>> pluginFrames(harness::Built which, int count,
                                                const std::vector<std::pair<int, float>>& settings)
{
    std::vector<std::vector<uint32_t>> frames;
    // The plug-in's copy of the clock reads the switch at its first frame.
    const harness::ScopedVariable demoClock("FX_DEMO_CLOCK", "1");
    std::string error;
    auto context = harness::GLContext::create(&error);
    harness::Plugin* plugin = harness::builtPlugin(which, &error);
    if (!context || !plugin || !plugin->initialise()) {
        ADD_FAILURE() << "no plug-in to compare with: " << error;
        return frames;
    }
    void* inst = nullptr;
    {
        const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
        inst = plugin->instantiate(kW, kH);
    }
    EXPECT_NE(inst, nullptr);
    for (const auto& [index, value] : settings)
        plugin->setParam(inst, index, value);
    harness::InputTexture texture;
    harness::HostFramebuffer host;
    host.create(kW, kH);
    for (int i = 0; i < count; ++i) {
        std::vector<uint32_t> in = keyedFrame(kW, kH, i);
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(in.data()),
                                   reinterpret_cast<uint8_t*>(in.data()) + in.size() * 4);
        harness::premultiply(bytes);
        harness::flipRows(bytes, kW, kH);
        if (i == 0)
            texture.create(kW, kH, bytes.data());
        else
            texture.update(bytes.data());
        plugin->setTime(inst, i / kRate);
        host.bind();
        host.clear(0, 0, 0, 0);
        EXPECT_TRUE(plugin->process(inst, {texture.record()}, host.fbo()));
        std::vector<uint8_t> out = host.readRGBA8();
        harness::flipRows(out, kW, kH);
        harness::unpremultiply(out);
        std::vector<uint32_t> px(out.size() / 4);
        std::memcpy(px.data(), out.data(), out.size());
        frames.push_back(std::move(px));
    }
    plugin->deinstantiate(inst);
    texture.release();
    host.release();
    return frames;
}

// Frames `from` to `to` of the keyed clip through one instance, frame i at i / 25 s plus `offset`.
std::vector<std::vector<uint32_t>> run(Instance& inst, int from, int to, double offset = 0.0)
{
    std::vector<std::vector<uint32_t>> frames;
    for (int i = from; i <= to; ++i)
        frames.push_back(inst.frame(i / kRate + offset, keyedFrame(kW, kH, i)));
    return frames;
}

size_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t n = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        n += a[k] != b[k];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// The FFGL plug-in is de-initialised when the test ends: at the end of the
// process its own statics would be gone first.
class ModuleTest : public ::testing::TestWithParam<BuiltModule> {
protected:
    void TearDown() override
    {
        if (harness::Plugin* plugin = harness::builtPlugin(builtOf(GetParam())))
            plugin->deinitialise();
    }
};

TEST_P(ModuleTest, DescribesTheEffectAsAFilterWithEveryParameter)
{
    auto m = openModule(GetParam());
    ASSERT_TRUE(m);
    harness::Plugin* plugin = harness::builtPlugin(builtOf(GetParam()));
    ASSERT_TRUE(plugin && plugin->initialise());
    const f0r_plugin_info_t info = m->info();
    EXPECT_EQ(std::string(info.name), GetParam().effectName);
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_NE(plugin->extendedInfo(), nullptr);
    EXPECT_EQ(info.major_version, static_cast<int>(plugin->extendedInfo()->PluginMajorVersion));
    EXPECT_EQ(info.minor_version, static_cast<int>(plugin->extendedInfo()->PluginMinorVersion));
    ASSERT_EQ(info.num_params, plugin->paramCount());

    Instance inst(*m, kW, kH);
    for (int k = 0; k < info.num_params; ++k) {
        f0r_param_info_t p{};
        m->getParamInfo(&p, k);
        SCOPED_TRACE(plugin->paramName(k));
        EXPECT_EQ(std::string(p.name), plugin->paramName(k));
        EXPECT_EQ(p.type, F0R_PARAM_DOUBLE);
        ASSERT_NE(p.explanation, nullptr);
        EXPECT_NE(std::string(p.explanation).find(plugin->paramDisplayName(k)), std::string::npos) << p.explanation;
        // The default, in frei0r's 0..1, is the plug-in's.
        const double v = inst.get(k);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        float lo = 0, hi = 1;
        if (plugin->paramType(k) == FF_TYPE_OPTION) {
            lo = 0;
            hi = static_cast<float>(plugin->paramEntryCount(k) - 1);
            for (int e = 0; e <= hi; ++e)  // every entry named with its value
                EXPECT_NE(std::string(p.explanation).find(plugin->paramEntryName(k, e)), std::string::npos);
        } else {
            plugin->paramRange(k, &lo, &hi);
        }
        EXPECT_NEAR(lo + v * (hi - lo), plugin->paramDefault(k), 1e-5);
    }
}

// Settings in frei0r's units (by name), with the plug-in's value for each.
struct Setting {
    std::string name;
    double frei0rValue;
};

TEST_P(ModuleTest, PicturesAreThePluginsForTheSameFramesTimesAndSettings)
{
    auto m = openModule(GetParam());
    ASSERT_TRUE(m);
    harness::Plugin* plugin = harness::builtPlugin(builtOf(GetParam()));
    ASSERT_TRUE(plugin && plugin->initialise());
    // The default look, an option's third entry, a range at 0.8 of its span
    // and an option at a value between entries (the nearest counts).
    // The effect's own come first, so the first of each kind is the effect's
    // (Palette for Water and Echo; whatever a new effect names its choice).
    std::string firstRange, firstOption;
    for (int k = 0; k < plugin->paramCount(); ++k) {
        std::string& first = plugin->paramType(k) == FF_TYPE_OPTION ? firstOption : firstRange;
        if (first.empty())
            first = plugin->paramName(k);
    }
    ASSERT_FALSE(firstRange.empty());
    std::vector<std::vector<Setting>> cases = {{}, {{firstRange, 0.8}}};
    if (!firstOption.empty()) {
        const int entries = plugin->paramEntryCount(plugin->paramIndex(firstOption));
        const double entryStep = 1.0 / std::max(entries - 1, 1);
        cases.push_back({{firstOption, std::min(2, entries - 1) * entryStep}});
        cases.push_back({{firstOption, 1.4 * entryStep}});
    }
    std::vector<uint32_t> defaultLast;
    for (const auto& settings : cases) {
        std::vector<std::pair<int, float>> pluginSettings;
        Instance inst(*m, kW, kH);
        for (const Setting& s : settings) {
            const int k = m->paramIndex(s.name);
            ASSERT_GE(k, 0) << s.name;
            inst.set(k, s.frei0rValue);
            EXPECT_EQ(inst.get(k), s.frei0rValue);
            float lo = 0, hi = 0;
            if (plugin->paramType(k) == FF_TYPE_OPTION)
                pluginSettings.emplace_back(k, std::round(s.frei0rValue * (plugin->paramEntryCount(k) - 1)));
            else if (plugin->paramRange(k, &lo, &hi))
                pluginSettings.emplace_back(k, static_cast<float>(lo + s.frei0rValue * (hi - lo)));
        }
        SCOPED_TRACE(settings.empty() ? "defaults" : settings[0].name + "=" + std::to_string(settings[0].frei0rValue));
        const auto ours = run(inst, 0, 5);
        const auto theirs = pluginFrames(builtOf(GetParam()), 6, pluginSettings);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(differingPixels(ours[i], theirs[i]), 0u) << "frame " << i;
        if (settings.empty())
            defaultLast = ours.back();
        else
            EXPECT_GT(differingPixels(ours.back(), defaultLast), ours.back().size() / 50)
                << "the setting changes the picture";
    }
}

TEST_P(ModuleTest, AFrameThatDoesNotFollowStartsTheMemoryAfresh)
{
    auto m = openModule(GetParam());
    ASSERT_TRUE(m);
    struct Case {
        const char* what;
        double offset;  // added to the times after the seek
        int resumeAt;   // the clip's frame the host goes on with
    };
    const Case cases[] = {{"back in time", 0.0, 2}, {"more than a second on", 1.5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance played(*m, kW, kH);
        run(played, 0, 9);
        const auto afterSeek = run(played, c.resumeAt, c.resumeAt + 3, c.offset);
        Instance fresh(*m, kW, kH);
        const auto fromFresh = run(fresh, c.resumeAt, c.resumeAt + 3, c.offset);
        for (size_t i = 0; i < afterSeek.size(); ++i)
            EXPECT_EQ(differingPixels(afterSeek[i], fromFresh[i]), 0u) << "frame " << i << " after the seek";
    }
    // The memory is there to restart: frames that do follow keep it.
    Instance played(*m, kW, kH);
    run(played, 0, 9);
    const auto followed = run(played, 10, 10);
    Instance fresh(*m, kW, kH);
    EXPECT_GT(differingPixels(followed[0], run(fresh, 10, 10)[0]), 0u);
}

TEST_P(ModuleTest, InstancesOfOtherSizesOnOtherThreadsDrawAsAlone)
{
    auto m = openModule(GetParam());
    ASSERT_TRUE(m);
    // Each alone, on this thread.
    std::vector<std::vector<uint32_t>> aloneA, aloneB;
    const unsigned wb = 50, hb = 90;
    {
        Instance a(*m, kW, kH);
        aloneA = run(a, 0, 3);
        Instance b(*m, wb, hb);
        for (int i = 0; i < 4; ++i)
            aloneB.push_back(b.frame(i / kRate, keyedFrame(wb, hb, i)));
    }
    // Made here, driven at once from two threads of their own, each frame's
    // call from a new thread; this thread's own context stays current.
    std::string error;
    auto own = harness::GLContext::create(&error);
    ASSERT_TRUE(own) << error;
    Instance a(*m, kW, kH), b(*m, wb, hb);
    EXPECT_EQ(eglGetCurrentContext(), own->handle()) << "f0r_construct gives the caller's context back";
    std::vector<std::vector<uint32_t>> gotA(4), gotB(4);
    for (int i = 0; i < 4; ++i) {
        std::thread ta([&] { gotA[i] = a.frame(i / kRate, keyedFrame(kW, kH, i)); });
        std::thread tb([&] { gotB[i] = b.frame(i / kRate, keyedFrame(wb, hb, i)); });
        ta.join();
        tb.join();
    }
    EXPECT_EQ(eglGetCurrentContext(), own->handle());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(differingPixels(gotA[i], aloneA[i]), 0u) << "frame " << i;
        EXPECT_EQ(differingPixels(gotB[i], aloneB[i]), 0u) << "frame " << i;
    }
    // A call on this thread, with a context of the caller's current: given back.
    a.frame(4 / kRate, keyedFrame(kW, kH, 4));
    EXPECT_EQ(eglGetCurrentContext(), own->handle());
}

INSTANTIATE_TEST_SUITE_P(Family, ModuleTest, ::testing::ValuesIn(f0rtest::builtModules()),
                         [](const auto& info) { return std::string(info.param.effectClass); });

// The conversions the module makes each frame (quorl-render's): opaque and
// transparent pixels come back exactly, every other one within rounding.
TEST(StraightAlpha, ExactWhereAlphaIsZeroOrFullAndWithinRoundingElsewhere)
{
    for (unsigned c = 0; c < 256; ++c) {
        EXPECT_EQ(harness::premultipliedChannel(c, 255), c);
        EXPECT_EQ(harness::straightChannel(c, 255), c);
        EXPECT_EQ(harness::straightChannel(c, 0), 0);
        for (unsigned a = 1; a < 255; ++a) {
            const int back = harness::straightChannel(harness::premultipliedChannel(c, a), a);
            EXPECT_LE(std::abs(back - static_cast<int>(c)), static_cast<int>(128 / a + 1)) << c << " at alpha " << a;
        }
    }
}

std::unique_ptr<Module> openFirst()
{
    return openModule(f0rtest::builtModules().front());
}

// What the module printed while `body` ran.
template <typename F>
std::string stderrOf(F body)
{
    ::testing::internal::CaptureStderr();
    body();
    return ::testing::internal::GetCapturedStderr();
}

TEST(ModuleSizes, EdgeSizesDrawAndSizesTheDriverRefusesPassThrough)
{
    auto m = openFirst();
    ASSERT_TRUE(m);
    GLint maxSize = 0;
    {
        auto context = harness::GLContext::create();
        ASSERT_TRUE(context);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    }
    struct Case {
        unsigned w, h;
        bool drawn;
    };
    const Case cases[] = {{1, 1, true}, {8192, 8192, true}, {static_cast<unsigned>(maxSize) + 1, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint32_t> in = keyedFrame(c.w, c.h, 0);
        std::vector<uint32_t> out;
        const std::string said = stderrOf([&] {
            Instance inst(*m, c.w, c.h);
            out = inst.frame(0.0, in);
            out = inst.frame(1 / kRate, in);
        });
        if (c.drawn) {
            EXPECT_EQ(said, "");
            EXPECT_GT(differingPixels(out, in), 0u) << "the effect drew";
        } else {
            EXPECT_NE(said.find("frames pass through"), std::string::npos) << said;
            EXPECT_EQ(differingPixels(out, in), 0u);
        }
    }
}

TEST(ModuleParameters, NotANumberIsRefusedWithAMessageAndThePictureStaysSound)
{
    auto m = openFirst();
    ASSERT_TRUE(m);
    const int k = 1;
    Instance clean(*m, kW, kH);
    clean.set(k, 0.3);
    const auto expected = run(clean, 0, 2);
    Instance inst(*m, kW, kH);
    inst.set(k, 0.3);
    const std::string said = stderrOf([&] {
        inst.set(k, std::nan(""));
        inst.set(k, std::numeric_limits<double>::infinity());
    });
    EXPECT_EQ(inst.get(k), 0.3);
    EXPECT_NE(said.find("cannot be"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one message a parameter: " << said;
    const auto got = run(inst, 0, 2);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(differingPixels(got[i], expected[i]), 0u);
    // A host time that is no number: the frame follows the one before.
    EXPECT_EQ(
        differingPixels(inst.frame(std::nan(""), keyedFrame(kW, kH, 3)), clean.frame(3 / kRate, keyedFrame(kW, kH, 3))),
        0u);
}

// Run by ctest with no EGL driver to be had (Frei0r.WithoutGL).
TEST(ModuleWithoutGL, FramesPassThroughWithOneMessage)
{
    ASSERT_NE(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr)
        << "run as ctest's Frei0r.WithoutGL, with no EGL driver to be had";
    auto m = openFirst();
    ASSERT_TRUE(m);
    std::vector<uint32_t> in = keyedFrame(kW, kH, 0), out1, out2;
    const std::string said = stderrOf([&] {
        Instance a(*m, kW, kH), b(*m, kW, kH);
        EXPECT_TRUE(a.valid() && b.valid());
        out1 = a.frame(0.0, in);
        out2 = b.frame(0.0, in);
    });
    EXPECT_EQ(out1, in);
    EXPECT_EQ(out2, in);
    EXPECT_NE(said.find("no OpenGL 4.1 core context"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// A driver that compiles no shader: the module and this program share
// GLEW's entry points, so after a first instance has resolved them, the
// next instance's effect finds every compile failing and refuses to
// instantiate.
void compileNothing(GLuint) {}

TEST(ModuleEffectFails, FramesPassThroughWithAMessage)
{
    auto m = openFirst();
    ASSERT_TRUE(m);
    {
        Instance first(*m, kW, kH);
    }
    const harness::ScopedVariable noCache("FX_CACHE_DIR", "");
    const PFNGLCOMPILESHADERPROC compile = __glewCompileShader;
    __glewCompileShader = compileNothing;
    std::vector<uint32_t> in = keyedFrame(kW, kH, 0), out;
    const std::string said = stderrOf([&] {
        Instance a(*m, kW, kH);
        EXPECT_TRUE(a.valid());
        out = a.frame(0.0, in);
    });
    __glewCompileShader = compile;
    EXPECT_EQ(out, in);
    EXPECT_NE(said.find("failed to instantiate at 128x72"), std::string::npos) << said;
}

int countEntries(const char* folder)
{
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

// Run by ctest in a process of its own: no other context in it keeps the
// display (and the driver's threads) alive.
TEST(ModuleLifecycle, LoadedAndUnloadedInALoopLeavesNoThreadContextOrMapping)
{
    const BuiltModule& b = f0rtest::builtModules().front();
    const int threadsBefore = countEntries("/proc/self/task");
    int threads = -1, files = -1;
    for (int round = 0; round < 4; ++round) {
        {
            auto m = openModule(b);
            ASSERT_TRUE(m);
            Instance a(*m, kW, kH), c(*m, 64, 64);
            run(a, 0, 1);
            c.frame(0.0, keyedFrame(64, 64, 0));
        }
        EXPECT_FALSE(mapped(b.path)) << "round " << round << ": the module stayed loaded";
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
        // The first round loads what stays (the GL dispatch libraries); the
        // rounds after it leave as many threads and files as they found.
        if (round == 0) {
            EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore) << "the driver's threads end with f0r_deinit";
            threads = countEntries("/proc/self/task");
            files = countEntries("/proc/self/fd");
        } else {
            EXPECT_EQ(countEntries("/proc/self/task"), threads) << "round " << round;
            EXPECT_EQ(countEntries("/proc/self/fd"), files) << "round " << round;
        }
    }
}

}  // namespace
