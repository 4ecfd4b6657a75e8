#include "harness/shadercheck/ShaderCheck.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/ShaderAssembly.h"
#include "framework/ShaderDiagnostics.h"
#include "harness/GLContext.h"
#include "kit/ShaderProgram.h"

namespace harness {

namespace {

// What one program's compile and link left: the logs of the stages that
// failed, each with whether its text is the effect's (its lines the effect
// file's) or the framework's.
struct Outcome {
    struct Log {
        bool effectText = false;
        std::string text;
    };
    std::vector<Log> failures;
};

// Compiles each stage and, when all compile, links them, as the plug-in
// does; every object is deleted again before it returns.
Outcome compileAndLink(const FXBase::NamedProgram& program)
{
    Outcome outcome;
    struct Stage {
        GLenum type;
        const std::string* text;
        bool effectText;
    };
    const Stage stages[] = {{GL_VERTEX_SHADER, &program.texts.vertex, false},
                            {GL_GEOMETRY_SHADER, &program.texts.geometry, false},
                            {GL_FRAGMENT_SHADER, &program.texts.fragment, program.effectText}};
    std::vector<GLuint> shaders;
    for (const Stage& stage : stages) {
        if (stage.text->empty())
            continue;
        const GLuint shader = glCreateShader(stage.type);
        const char* text = stage.text->c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE)
            outcome.failures.push_back({stage.effectText, kit::infoLog(shader, false)});
        shaders.push_back(shader);
    }
    if (outcome.failures.empty()) {
        const GLuint linked = glCreateProgram();
        for (GLuint shader : shaders)
            glAttachShader(linked, shader);
        glLinkProgram(linked);
        GLint ok = GL_FALSE;
        glGetProgramiv(linked, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE)
            outcome.failures.push_back({program.effectText, kit::infoLog(linked, true)});
        glDeleteProgram(linked);
    }
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    return outcome;
}

int defaultThreads()
{
    // The build runs beside other jobs; a few contexts already take most of
    // the wait out of a plug-in's several dozen programs.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

}  // namespace

bool readShaderCheckOptions(int argc, char** argv, ShaderCheckOptions* options, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            *error = arg + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--effect-file") {
            options->effectFile = value;
        } else if (arg == "--threads") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > 64) {
                *error = "--threads takes 1 to 64, not \"" + value + "\"";
                return false;
            }
            options->threads = static_cast<int>(n);
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    if (options->effectFile.empty()) {
        *error = "usage: --effect-file FILE [--threads N]";
        return false;
    }
    return true;
}

int checkShaders(const std::vector<FXBase::NamedProgram>& programs, const ShaderCheckOptions& options)
{
    std::string error;
    std::unique_ptr<GLContext> first = GLContext::create(&error);
    if (!first) {
        std::fprintf(stderr, "quorl-shader-check: %s's programs are not compiled at build time: %s\n",
                     options.effect.c_str(), error.c_str());
        return 0;
    }

    std::vector<Outcome> outcomes(programs.size());
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t k = next++; k < programs.size(); k = next++)
            outcomes[k] = compileAndLink(programs[k]);
    };
    // Each further thread on a context of its own; one that cannot make
    // one leaves its share to the others.
    const int threads =
        std::min<int>(options.threads > 0 ? options.threads : defaultThreads(), static_cast<int>(programs.size()));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back([&work]() {
            std::unique_ptr<GLContext> context = GLContext::create();
            if (context)
                work();
        });
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    first.reset();

    // The effect's stages and the framework's passes read back through
    // their marks.
    std::vector<fx::PassLog> effectLogs, frameworkLogs;
    for (size_t k = 0; k < programs.size(); ++k) {
        for (const Outcome::Log& log : outcomes[k].failures)
            (log.effectText ? effectLogs : frameworkLogs).push_back({programs[k].pass, log.text});
    }
    // Each line names its passes in the frame's order, whatever order the
    // program set lists them in.
    auto rank = [](const std::string& pass) {
        static const char* const order[] = {"main", "pre", "state", "cover"};
        return std::find(std::begin(order), std::end(order), pass) - std::begin(order);
    };
    std::stable_sort(effectLogs.begin(), effectLogs.end(),
                     [&](const fx::PassLog& a, const fx::PassLog& b) { return rank(a.pass) < rank(b.pass); });
    std::vector<std::string> effectFiles = fx::AssemblyFiles();
    effectFiles[fx::kEffectPiece] = options.effectFile;
    std::vector<std::string> lines = fx::ReduceShaderErrors(effectLogs, effectFiles);
    // The framework's passes mark the library and their own files; a program
    // that marks nothing (the debris programs) reads as source 0.
    std::vector<std::string> frameworkFiles = fx::AssemblyFiles();
    frameworkFiles[fx::kEffectPiece] = "the framework's program";
    for (const std::string& line : fx::ReduceShaderErrors(frameworkLogs, frameworkFiles))
        lines.push_back(line);
    for (const std::string& line : lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    const bool failed = !effectLogs.empty() || !frameworkLogs.empty();
    if (failed && lines.empty())  // a driver that failed without a word
        std::fprintf(stderr, "%s: a program failed to compile, the driver gave no reason\n",
                     options.effectFile.c_str());
    return failed ? 1 : 0;
}

}  // namespace harness
