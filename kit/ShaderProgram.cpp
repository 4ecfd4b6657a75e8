#include "kit/ShaderProgram.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "kit/ProgramBinaryCache.h"
#include "platform/Platform.h"

namespace kit {

namespace {

enum class State { Queued, UnderWay, Made, Failed };

struct SharedProgram {
    void* context;
    std::string vertex, geometry, fragment;
    GLuint program = 0;
    GLuint shaders[3] = {0, 0, 0};  // vertex, geometry, fragment while under way
    State state = State::Queued;
    int references = 0;
    std::vector<const void*> requesters;
    ProgramKey key;
    std::string failureLog;  // what was reported when it failed
};

struct ContextFacts {
    void* context;
    bool parallel;  // the driver compiles in parallel and reports completion
};

std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::unique_ptr<SharedProgram>>& cache()
{
    static std::vector<std::unique_ptr<SharedProgram>> list;
    return list;
}

std::atomic<uint64_t> linkedFromSource{0}, loadedFromCache{0}, cacheWrites{0};

// Per context, asked once: whether GL_KHR_parallel_shader_compile is there.
// The thread count stays the host's (it is context state).
bool compilesInParallel(void* context)
{
    static std::vector<ContextFacts> facts;
    for (const ContextFacts& f : facts) {
        if (f.context == context)
            return f.parallel;
    }
    bool parallel = false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count && !parallel; ++i) {
        const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        parallel = name && std::strcmp(reinterpret_cast<const char*>(name), "GL_KHR_parallel_shader_compile") == 0;
    }
    // Contexts are few; a key reused by a later context gets the answer of
    // the first, which asks the same driver.
    facts.push_back({context, parallel});
    return parallel;
}

}  // namespace

std::string infoLog(GLuint object, bool isProgram)
{
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    if (isProgram)
        glGetProgramInfoLog(object, length, &written, log.data());
    else
        glGetShaderInfoLog(object, length, &written, log.data());
    log.resize(static_cast<size_t>(std::max<GLsizei>(written, 0)));
    return log;
}

namespace {

constexpr GLenum kStageTypes[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
constexpr const char* kStagePrefixes[3] = {
    "Vertex Shader error: ", "Geometry Shader error: ", "Fragment Shader error: "};

void deleteShaders(SharedProgram& e)
{
    for (GLuint& s : e.shaders) {
        if (s)
            glDeleteShader(s);
        s = 0;
    }
}

void fail(SharedProgram& e)
{
    deleteShaders(e);
    if (e.program)
        glDeleteProgram(e.program);
    e.program = 0;
    e.state = State::Failed;
}

// Takes the kept binary, or hands the texts to the driver without asking how
// it went (asking would wait for it).
void start(SharedProgram& e)
{
    e.key = programKey(e.vertex, e.geometry, e.fragment);
    if (GLuint kept = loadCachedProgram(e.key)) {
        e.program = kept;
        e.state = State::Made;
        ++loadedFromCache;
        return;
    }
    const std::string* texts[3] = {&e.vertex, &e.geometry, &e.fragment};
    for (int k = 0; k < 3; ++k) {
        if (texts[k]->empty())
            continue;
        e.shaders[k] = glCreateShader(kStageTypes[k]);
        if (!e.shaders[k]) {
            platform::debugOutput(std::string(kStagePrefixes[k]) + "could not create a shader object\n");
            fail(e);
            return;
        }
        const char* src = texts[k]->c_str();
        glShaderSource(e.shaders[k], 1, &src, nullptr);
        glCompileShader(e.shaders[k]);
    }
    e.program = glCreateProgram();
    if (!e.program) {
        fail(e);
        return;
    }
    for (GLuint s : e.shaders) {
        if (s)
            glAttachShader(e.program, s);
    }
    glProgramParameteri(e.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(e.program);
    e.state = State::UnderWay;
}

// Ends a program under way: false while the driver still works on it and
// `wait` is false. Reports errors like a compile that waited.
bool finish(SharedProgram& e, bool wait)
{
    if (e.state != State::UnderWay)
        return true;
    if (!wait && compilesInParallel(e.context)) {
        GLint done = GL_TRUE;
        glGetProgramiv(e.program, GL_COMPLETION_STATUS_KHR, &done);
        if (done != GL_TRUE)
            return false;
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(e.program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        bool reported = false;
        for (int k = 0; k < 3 && !reported; ++k) {
            GLint compiled = GL_TRUE;
            if (e.shaders[k])
                glGetShaderiv(e.shaders[k], GL_COMPILE_STATUS, &compiled);
            if (compiled != GL_TRUE) {
                e.failureLog = infoLog(e.shaders[k], false);
                platform::debugOutput(std::string(kStagePrefixes[k]) + e.failureLog + "\n");
                reported = true;
            }
        }
        if (!reported) {
            e.failureLog = infoLog(e.program, true);
            platform::debugOutput(std::string(kStagePrefixes[2]) + e.failureLog + "\n");
        }
        fail(e);
        return true;
    }
    for (GLuint s : e.shaders) {
        if (s)
            glDetachShader(e.program, s);
    }
    deleteShaders(e);
    e.state = State::Made;
    ++linkedFromSource;
    if (storeCachedProgram(e.key, e.program))
        ++cacheWrites;
    return true;
}

// Failed programs stay listed only while requested: asking again gives the
// same failure without compiling again.
bool sameTexts(const SharedProgram& e, void* context, const std::string& vertex, const std::string& geometry,
               const std::string& fragment)
{
    return e.context == context && e.vertex == vertex && e.geometry == geometry && e.fragment == fragment;
}

// The entry of these texts in the context, made (queued) when there is none.
std::vector<std::unique_ptr<SharedProgram>>::iterator entryFor(void* context, const std::string& vertex,
                                                               const std::string& geometry, const std::string& fragment)
{
    auto& list = cache();
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<SharedProgram>& e) {
        return sameTexts(*e, context, vertex, geometry, fragment);
    });
    if (it != list.end())
        return it;
    list.push_back(std::make_unique<SharedProgram>());
    SharedProgram& e = *list.back();
    e.context = context;
    e.vertex = vertex;
    e.geometry = geometry;
    e.fragment = fragment;
    return list.end() - 1;
}

// Deletes the entry when neither a holder nor a request keeps it.
void dropIfUnused(std::vector<std::unique_ptr<SharedProgram>>::iterator it, void* current)
{
    SharedProgram& e = **it;
    if (e.references > 0 || !e.requesters.empty())
        return;
    if (e.context == current) {
        deleteShaders(e);
        if (e.program)
            glDeleteProgram(e.program);
    }
    cache().erase(it);
}

}  // namespace

bool ShaderProgram::compile(const std::string& vertex, const std::string& fragment, const std::string& geometry)
{
    if (program_)
        return false;
    void* context = platform::currentContextKey();
    std::lock_guard<std::mutex> lock(cacheMutex());
    const auto it = entryFor(context, vertex, geometry, fragment);
    SharedProgram& e = **it;
    if (e.state == State::Queued)
        start(e);
    finish(e, true);
    if (e.state != State::Made) {
        dropIfUnused(it, context);
        return false;
    }
    ++e.references;
    program_ = e.program;
    context_ = context;
    return true;
}

void ShaderProgram::release()
{
    locations_.clear();
    if (!program_)
        return;
    const GLuint program = program_;
    program_ = 0;
    void* context = context_;
    context_ = nullptr;
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& list = cache();
    // Program names are per context, so the context is part of the match.
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<SharedProgram>& e) {
        return e->program == program && e->context == context && e->state == State::Made;
    });
    if (it == list.end())
        return;
    --(*it)->references;
    dropIfUnused(it, context);
}

void ShaderProgram::request(const void* owner, const std::vector<Texts>& programs)
{
    void* context = platform::currentContextKey();
    std::lock_guard<std::mutex> lock(cacheMutex());
    for (const Texts& t : programs) {
        auto& by = (*entryFor(context, t.vertex, t.geometry, t.fragment))->requesters;
        if (std::find(by.begin(), by.end(), owner) == by.end())
            by.push_back(owner);
    }
}

bool ShaderProgram::advance(const void* owner, int64_t budgetNanoseconds, int* built)
{
    void* context = platform::currentContextKey();
    const int64_t begin = platform::monotonicNanoseconds();
    int count = 0;
    bool done = true;
    std::lock_guard<std::mutex> lock(cacheMutex());
    const bool parallel = compilesInParallel(context);
    for (auto& entry : cache()) {
        SharedProgram& e = *entry;
        if (e.context != context || std::find(e.requesters.begin(), e.requesters.end(), owner) == e.requesters.end())
            continue;
        if (e.state == State::Queued && (count == 0 || platform::monotonicNanoseconds() - begin < budgetNanoseconds)) {
            start(e);
            ++count;
            // Without parallel compiling the driver works when asked, so
            // asking now keeps the work inside this call's budget.
            if (!parallel)
                finish(e, true);
        } else if (e.state == State::UnderWay && finish(e, false)) {
            ++count;
        }
        done = done && (e.state == State::Made || e.state == State::Failed);
    }
    if (built)
        *built = count;
    return done;
}

bool ShaderProgram::requestsDone(const void* owner)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    for (const auto& e : cache()) {
        if ((e->state == State::Queued || e->state == State::UnderWay) &&
            std::find(e->requesters.begin(), e->requesters.end(), owner) != e->requesters.end())
            return false;
    }
    return true;
}

std::vector<std::string> ShaderProgram::requestFailures(const void* owner)
{
    std::vector<std::string> logs;
    std::lock_guard<std::mutex> lock(cacheMutex());
    for (const auto& e : cache()) {
        if (e->state == State::Failed &&
            std::find(e->requesters.begin(), e->requesters.end(), owner) != e->requesters.end())
            logs.push_back(e->failureLog);
    }
    return logs;
}

void ShaderProgram::dropRequests(const void* owner)
{
    void* context = platform::currentContextKey();
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& list = cache();
    for (size_t i = 0; i < list.size();) {
        auto& by = list[i]->requesters;
        const auto found = std::find(by.begin(), by.end(), owner);
        if (found == by.end()) {
            ++i;
            continue;
        }
        by.erase(found);
        const size_t before = list.size();
        dropIfUnused(list.begin() + static_cast<std::ptrdiff_t>(i), context);
        if (list.size() == before)
            ++i;
    }
}

ShaderProgram::Counts ShaderProgram::counts()
{
    return {linkedFromSource.load(), loadedFromCache.load(), cacheWrites.load()};
}

GLint ShaderProgram::uniform(std::string_view name)
{
    if (!program_)
        return -1;
    for (const auto& l : locations_) {
        if (l.name == name)
            return l.location;
    }
    const std::string key(name);
    const GLint loc = glGetUniformLocation(program_, key.c_str());
    locations_.push_back({key, loc});
    return loc;
}

size_t ShaderProgram::sharedProgramCount()
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    size_t n = 0;
    for (const auto& e : cache())
        n += e->state == State::Made ? 1 : 0;
    return n;
}

}  // namespace kit
