#include "Measure.h"

#include <cstdlib>

#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "BenchShaders.h"
#include "Demo.h"
#include "Interpose.h"
#include "harness/Harness.h"

namespace qbench {

namespace {

// Owner of what the plug-in creates while an instance is being made (the
// instance pointer is known only when the request returns).
const char kInstantiating = 0;

// The two-width table measures the default look with debris off, as the cost table's plug-in column.
const Settings kDebrisOffSettings = {{"Material", "None"}};

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

GLuint compileShader(GLenum type, const char* source, const char* label, std::string* error)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        *error = std::string(label) + " does not compile: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The parameter uniforms of the naive look, with the values it falls back to
// when the plug-in does not publish the parameter.
struct NaiveParameter {
    const char* name;
    float fallback;
};
const NaiveParameter kNaiveParameters[] = {
    {"Palette", 0.0f},    {"Ripple_Scale", 3.0f}, {"Speed", 0.6f},  {"Refraction", 0.4f},     {"Caustics", 0.7f},
    {"Highlights", 0.6f}, {"Contrast", 0.68f},    {"Splash", 0.6f}, {"Splash_Angle", 165.0f},
};

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "";
}

}  // namespace

struct Bench::Program {
    GLuint id = 0;
    GLint input = -1, maxUV = -1, resolution = -1, time = -1;
    ~Program() = default;  // deleted by Bench while its context is current
};

Bench::Bench() = default;

Bench::~Bench()
{
    if (context_ && context_->makeCurrent()) {
        for (Program* p : {floor_.get(), naive_.get()})
            if (p && p->id)
                glDeleteProgram(p->id);
        if (vertexArray_)
            glDeleteVertexArrays(1, &vertexArray_);
        input_.reset();
        host_.reset();
    }
    plugin_.reset();
    other_.reset();
}

std::string Bench::pluginName() const
{
    return plugin_ ? plugin_->name() : std::string();
}

std::string Bench::pluginId() const
{
    return plugin_ ? plugin_->uniqueId() : std::string();
}

bool Bench::setUp(const std::string& pluginPath, std::string* error)
{
    context_ = harness::GLContext::create(error);
    if (!context_)
        return false;
    plugin_ = harness::Plugin::load(pluginPath.empty() ? harness::defaultPluginPath() : pluginPath, error);
    if (!plugin_)
        return false;
    if (!plugin_->initialise()) {
        *error = "the plug-in refused the initialise request";
        return false;
    }
    input_ = std::make_unique<harness::InputTexture>();
    host_ = std::make_unique<harness::HostFramebuffer>();

    auto build = [&](const char* fragment, const char* label, std::unique_ptr<Program>* out) {
        const GLuint vs = compileShader(GL_VERTEX_SHADER, embedded::bench_shaders_fullframe_vert_glsl,
                                        "bench/shaders/fullframe.vert.glsl", error);
        if (!vs)
            return false;
        const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment, label, error);
        if (!fs) {
            glDeleteShader(vs);
            return false;
        }
        auto p = std::make_unique<Program>();
        p->id = glCreateProgram();
        glAttachShader(p->id, vs);
        glAttachShader(p->id, fs);
        glLinkProgram(p->id);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = GL_FALSE;
        glGetProgramiv(p->id, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            *error = std::string(label) + " does not link";
            glDeleteProgram(p->id);
            return false;
        }
        p->input = glGetUniformLocation(p->id, "inputTexture");
        p->maxUV = glGetUniformLocation(p->id, "maxUV");
        p->resolution = glGetUniformLocation(p->id, "resolution");
        p->time = glGetUniformLocation(p->id, "time");
        *out = std::move(p);
        return true;
    };
    if (!build(embedded::bench_shaders_floor_copy_frag_glsl, "bench/shaders/floor_copy.frag.glsl", &floor_) ||
        !build(embedded::bench_shaders_naive_water_frag_glsl, "bench/shaders/naive_water.frag.glsl", &naive_))
        return false;

    // The naive look runs at the plug-in's own defaults.
    glUseProgram(naive_->id);
    for (const NaiveParameter& p : kNaiveParameters) {
        const int index = plugin_->paramIndex(p.name);
        const float value = index >= 0 ? plugin_->paramDefault(index) : p.fallback;
        glUniform1f(glGetUniformLocation(naive_->id, p.name), value);
    }
    glUseProgram(0);
    glGenVertexArrays(1, &vertexArray_);
    return true;
}

bool Bench::setUpOther(const std::string& pluginPath, std::string* error)
{
    other_ = harness::Plugin::load(pluginPath, error);
    if (!other_)
        return false;
    if (!other_->initialise()) {
        *error = pluginPath + " refused the initialise request";
        return false;
    }
    return true;
}

harness::Plugin& Bench::owner(void* instance) const
{
    for (const auto& [made, by] : instances_)
        if (made == instance)
            return *by;
    return *plugin_;
}

Machine Bench::machine() const
{
    Machine m;
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    m.renderer = text(GL_RENDERER);
    m.glVersion = text(GL_VERSION);
    m.cpuModel = cpuModel();
    m.cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return m;
}

bool Bench::prepare(Size size, int step, std::string* error)
{
    frames_.clear();
    step_ = step;
    for (int k = 0; k < kInputFrames; ++k) {
        qrender::Image image = qrender::demoFrame(size.width, size.height, k * step, 30.0);
        harness::premultiply(image.rgba);
        harness::flipRows(image.rgba, image.width, image.height);
        frames_.push_back(std::move(image.rgba));
    }
    if (!input_->create(size.width, size.height, frames_[0].data()) || !host_->create(size.width, size.height)) {
        *error = "cannot create the " + size.text() + " input texture or host framebuffer";
        return false;
    }
    size_ = size;
    return true;
}

bool Bench::uploadFrame(int index)
{
    const bool ok = input_->update(frames_[static_cast<size_t>(index) % frames_.size()].data());
    glFinish();
    ++clockFrame_;
    return ok;
}

double Bench::drawFrame(const Program& p, int index)
{
    uploadFrame(index);
    host_->bind();
    glUseProgram(p.id);
    glBindVertexArray(vertexArray_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input_->id());
    glUniform1i(p.input, 0);
    glUniform2f(p.maxUV, 1.0f, 1.0f);
    glUniform2f(p.resolution, static_cast<float>(size_.width), static_cast<float>(size_.height));
    glUniform1f(p.time, static_cast<float>(clockFrame_ / 30.0));
    const double t0 = nowMs();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    const double t1 = nowMs();
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    return t1 - t0;
}

double Bench::floorFrame(int index)
{
    return drawFrame(*floor_, index);
}
double Bench::naiveFrame(int index)
{
    return drawFrame(*naive_, index);
}

void* Bench::open(const Settings& settings, std::string* error, bool other)
{
    harness::Plugin& plugin = other && other_ ? *other_ : *plugin_;
    host_->bind();
    void* instance = nullptr;
    {
        CountScope scope(&kInstantiating);
        instance = plugin.instantiate(size_.width, size_.height);
    }
    if (!instance) {
        *error = "the plug-in refused to instantiate at " + size_.text();
        return nullptr;
    }
    reassignOwner(&kInstantiating, instance);
    for (const auto& [name, label] : settings) {
        const int index = plugin.paramIndex(name);
        int entry = -1;
        const int entries = index >= 0 ? plugin.paramEntryCount(index) : 0;
        for (int e = 0; e < entries && entry < 0; ++e)
            if (plugin.paramEntryName(index, e) == label)
                entry = e;
        if (entry < 0 || !plugin.setParam(instance, index, plugin.paramEntryValue(index, entry))) {
            *error = "the plug-in has no parameter " + name + " with the entry \"" + label + "\"";
            plugin.deinstantiate(instance);
            return nullptr;
        }
    }
    instances_.emplace_back(instance, &plugin);
    return instance;
}

void Bench::close(void* instance)
{
    if (!instance)
        return;
    owner(instance).deinstantiate(instance);
    instances_.erase(
        std::remove_if(instances_.begin(), instances_.end(), [&](const auto& made) { return made.first == instance; }),
        instances_.end());
}

bool Bench::showsInput(int index)
{
    return host_->readRGBA8() == frames_[static_cast<size_t>(index) % frames_.size()];
}

bool Bench::pluginFrame(void* instance, int index, FrameCost* cost)
{
    harness::Plugin& plugin = owner(instance);
    uploadFrame(index);
    plugin.setTime(instance, clockFrame_ / 30.0);
    host_->bind();
    FFGLTextureStruct* inputs[1] = {input_->record()};
    ProcessOpenGLStruct request{1, inputs, host_->fbo()};
    const CallCounts before = callCounts();
    const double t0 = nowMs();
    FFMixed result;
    {
        CountScope scope(instance);
        result = plugin.call(FF_PROCESS_OPENGL, ffPointer(&request), instance);
    }
    const double t1 = nowMs();
    glFinish();
    const double t2 = nowMs();
    const CallCounts after = callCounts();
    if (cost) {
        cost->cpuMs = t1 - t0;
        cost->totalMs = t2 - t0;
        cost->counts = Hygiene{};
        cost->counts.frames = 1;
        cost->counts.allocations = after.allocations - before.allocations;
        cost->counts.shaderCompiles =
            after.shaderCompiles - before.shaderCompiles + (after.programBinaries - before.programBinaries);
        cost->counts.uniformLookups = after.uniformLookups - before.uniformLookups;
        cost->counts.glObjects = after.glObjects - before.glObjects;
    }
    return result.UIntValue == FF_SUCCESS;
}

bool Bench::goingLiveRun(int frames, int warmup, int steady, GoingLiveRun* out, std::string* error)
{
    out->floorBeforeInstantiateMs = floorFrame(0);
    const CallCounts before = callCounts();
    const auto start = std::chrono::steady_clock::now();
    void* instance = open({}, error);
    glFinish();
    out->instantiateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out->linkedAtInstantiation = callCounts().programLinks - before.programLinks;
    if (!instance)
        return false;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        out->floorMs.push_back(floorFrame(i));
        host_->clear(1.0f, 0.0f, 1.0f, 1.0f);  // not the floor's copy of the input: only the plug-in can show that
        FrameCost c;
        ok = pluginFrame(instance, i, &c);
        out->frameMs.push_back(c.totalMs);
        // Read back after the clock stopped: the first picture that is not
        // the input is where the effect cuts in.
        if (ok && out->cutIn == 0 && !showsInput(i))
            out->cutIn = i + 1;
    }
    const CallCounts after = callCounts();
    out->linked = after.programLinks - before.programLinks;
    out->fromCache = after.programBinaries - before.programBinaries;
    close(instance);
    if (!ok) {
        *error = "the plug-in failed a going-live frame at " + size_.text();
        return false;
    }

    // The plug-in reads FX_SYNC_COMPILE when an instance is made and
    // FX_CACHE_DIR whenever it looks for a kept program: the yardstick
    // neither reads nor fills the run's program cache.
    setenv("FX_SYNC_COMPILE", "1", 1);
    setenv("FX_CACHE_DIR", "", 1);
    void* yardstick = open({}, error);
    if (!yardstick)
        return false;
    std::vector<double> ms, floors;
    for (int i = 0; i < warmup + steady && ok; ++i) {
        const double floor = floorFrame(i);
        FrameCost c;
        ok = pluginFrame(yardstick, i, &c);
        if (i >= warmup) {
            ms.push_back(c.totalMs);
            floors.push_back(floor);
        }
    }
    close(yardstick);
    if (!ok) {
        *error = "the plug-in failed a steady frame at " + size_.text();
        return false;
    }
    out->steadyMs = median(ms);
    out->steadyOverFloor = pairedRatio(ms, floors);
    return true;
}

bool Bench::probe(Probe* out, std::string* error)
{
    const CallCounts before = callCounts();
    void* instance = open({}, error);
    if (!instance)
        return false;
    const bool ok = pluginFrame(instance, 0, nullptr);
    const CallCounts after = callCounts();
    close(instance);
    if (!ok) {
        *error = "the plug-in failed its first frame at " + size_.text();
        return false;
    }
    out->allocations = after.allocations - before.allocations;
    out->shaderCompiles = after.shaderCompiles - before.shaderCompiles;
    out->programBinaries = after.programBinaries - before.programBinaries;
    out->glObjects = after.glObjects - before.glObjects;
    out->lookupInterposed = lookupInterposed();
    return true;
}

bool Bench::measureMemory(const Settings& settings, int stacked, int warmup, MemoryRow* out, std::string* error)
{
    const int frames = std::max(warmup, 2);  // targets are made by the frames that first need them
    void* one = open(settings, error);
    if (!one)
        return false;
    for (int i = 0; i < frames; ++i) {
        if (!pluginFrame(one, i, nullptr)) {
            close(one);
            *error = "the plug-in failed a frame at " + size_.text();
            return false;
        }
    }
    out->oneInstance = heldBytes(one);
    close(one);

    // The stack: instance k draws into its own host framebuffer and instance
    // k + 1 reads that as its input, as a host chains effects on one layer.
    std::vector<void*> instances;
    std::vector<std::unique_ptr<harness::HostFramebuffer>> outputs;
    std::vector<FFGLTextureStruct> records(static_cast<size_t>(stacked));
    bool ok = true;
    for (int k = 0; k < stacked && ok; ++k) {
        outputs.push_back(std::make_unique<harness::HostFramebuffer>());
        ok = outputs.back()->create(size_.width, size_.height);
        const uint32_t w = static_cast<uint32_t>(size_.width), h = static_cast<uint32_t>(size_.height);
        records[static_cast<size_t>(k)] = {w, h, w, h, outputs.back()->texture()};
        void* instance = ok ? open(settings, error) : nullptr;
        ok = instance != nullptr;
        if (ok)
            instances.push_back(instance);
    }
    for (int i = 0; i < frames && ok; ++i) {
        uploadFrame(i);
        for (size_t k = 0; k < instances.size() && ok; ++k) {
            plugin_->setTime(instances[k], clockFrame_ / 30.0);
            outputs[k]->bind();
            FFGLTextureStruct* inputs[1] = {k == 0 ? input_->record() : &records[k - 1]};
            ProcessOpenGLStruct request{1, inputs, outputs[k]->fbo()};
            CountScope scope(instances[k]);
            ok = plugin_->call(FF_PROCESS_OPENGL, ffPointer(&request), instances[k]).UIntValue == FF_SUCCESS;
        }
        glFinish();
    }
    out->perInstance.clear();
    for (void* instance : instances)
        out->perInstance.push_back(heldBytes(instance));
    for (void* instance : instances)
        close(instance);
    if (!ok && error->empty())
        *error = "the plug-in failed a stacked frame at " + size_.text();
    return ok;
}

bool Bench::runStageChild(const std::vector<Size>& sizes, int warmup, int step, std::string* error)
{
    step_ = step;
    setDrawTally(true);
    // The plug-in prints its report on standard error: catch that in a file
    // and pass every other line on.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* capture = std::tmpfile();
    if (saved < 0 || !capture || dup2(fileno(capture), 2) < 0) {
        *error = "cannot redirect standard error";
        return false;
    }
    off_t offset = 0;
    std::string partial;
    StageTimes last;
    // Reads what the plug-in printed since the last call; returns how many
    // report lines were among it (the last one is kept in `last`).
    auto drain = [&]() {
        int reports = 0;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fileno(capture), buffer, sizeof buffer, offset)) > 0) {
            offset += n;
            partial.append(buffer, static_cast<size_t>(n));
        }
        size_t newline;
        while ((newline = partial.find('\n')) != std::string::npos) {
            const std::string line = partial.substr(0, newline + 1);
            partial.erase(0, newline + 1);
            StageTimes t;
            if (parsePassReport(line, &t)) {
                last = t;
                ++reports;
            } else {
                ssize_t ignored = write(saved, line.data(), line.size());
                (void)ignored;
            }
        }
        return reports;
    };

    bool ok = true;
    bool silent = false;  // no report within a whole window: the plug-in prints none
    constexpr int kWindow = 30;
    for (Size size : sizes) {
        if (!ok)
            break;
        const StageTimes* found = nullptr;
        StagePasses passes;
        std::vector<PassLap> laps;
        void* instance = nullptr;
        if (!silent && (ok = prepare(size, step_, error)) && (instance = open({}, error)) != nullptr) {
            int frame = 0;
            auto runUntilReport = [&](int limit) {
                for (int i = 0; i < limit; ++i) {
                    if (!pluginFrame(instance, frame++, nullptr)) {
                        ok = false;
                        *error = "the plug-in failed a frame at " + size.text();
                        return false;
                    }
                    if (drain() > 0)
                        return true;
                }
                return false;
            };
            for (int i = 0; i < warmup && ok; ++i)
                ok = pluginFrame(instance, frame++, nullptr);
            drain();
            DrawTally before;
            int windowStart = 0;
            if (ok && runUntilReport(kWindow + 1)) {
                before = drawTally();
                windowStart = frame;
                if (runUntilReport(kWindow + 1))
                    found = &last;
            }
            if (ok && !found)
                silent = true;
            if (found) {
                const DrawTally after = drawTally();
                const double frames = std::max(frame - windowStart, 1);
                for (int i = 0; i < kStageCount && i < kTallyStages; ++i) {
                    passes.commands[i] = static_cast<double>(after.commands[i] - before.commands[i]) / frames;
                    passes.passes[i] = static_cast<double>(after.passes[i] - before.passes[i]) / frames;
                }
            }
            // Each pass alone, over a third of a window with the pass clock on.
            if (found) {
                setPassClock(true);
                for (int i = 0; i < kWindow / 3 && ok; ++i)
                    ok = pluginFrame(instance, frame++, nullptr);
                const PassClock clock = passClock();
                setPassClock(false);
                for (int k = 0; k < clock.passes && clock.frames > 0; ++k)
                    laps.push_back({clock.stage[k] < kStageCount ? clock.stage[k] : kStageCount,
                                    clock.ms[k] / static_cast<double>(clock.frames)});
            }
            close(instance);
        } else if (!silent) {
            ok = false;
        }
        if (ok)
            std::printf("%s\n", stageChildLine(size, found).c_str());
        if (ok && found)
            std::printf("%s\n", stagePassesLine(size, passes).c_str());
        if (ok && found && !laps.empty())
            std::printf("%s\n", passClockLine(size, laps).c_str());
        std::fflush(stdout);
    }
    drain();
    if (!partial.empty()) {
        ssize_t ignored = write(saved, partial.data(), partial.size());
        (void)ignored;
    }
    dup2(saved, 2);
    ::close(saved);
    std::fclose(capture);
    return ok;
}

bool Bench::widthRows(const std::vector<Size>& sizes, int warmup, int frames, int step, bool other,
                      std::vector<WidthRow>* out, std::string* error)
{
    for (Size size : sizes) {
        if (!prepare(size, step, error))
            return false;
        void* mine = open(kDebrisOffSettings, error);
        void* theirs = mine && other ? open(kDebrisOffSettings, error, true) : nullptr;
        bool ok = mine && (!other || theirs);
        std::vector<double> naiveMs, pluginMs, otherMs;
        for (int i = 0; i < warmup + frames && ok; ++i) {
            const double naive = naiveFrame(i);
            FrameCost c, o;
            // Turn about, so that neither always finds the other's work just done.
            if (other && i % 2)
                ok = pluginFrame(theirs, i, &o) && pluginFrame(mine, i, &c);
            else
                ok = pluginFrame(mine, i, &c) && (!other || pluginFrame(theirs, i, &o));
            if (!ok)
                *error = "the plug-in failed a frame at " + size.text();
            if (!ok || i < warmup)
                continue;
            naiveMs.push_back(naive);
            pluginMs.push_back(c.totalMs);
            otherMs.push_back(other ? o.totalMs : kNaN);
        }
        close(mine);
        close(theirs);
        if (!ok)
            return false;
        WidthRow row;
        row.size = size;
        row.naiveMs = median(naiveMs);
        row.pluginMs = median(pluginMs);
        row.overNaive = pairedRatio(pluginMs, naiveMs);
        if (other) {
            row.beforeMs = median(otherMs);
            row.overBefore = pairedRatio(pluginMs, otherMs);
        }
        out->push_back(row);
    }
    return true;
}

}  // namespace qbench
