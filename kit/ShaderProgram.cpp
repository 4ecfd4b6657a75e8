#include "kit/ShaderProgram.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/Platform.h"

namespace kit {

namespace {

struct SharedProgram {
    void* context;
    std::string vertex, geometry, fragment;
    GLuint program;
    int references;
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

GLuint compileStage(GLenum type, const std::string& text, const char* errorPrefix)
{
    GLuint shader = glCreateShader(type);
    if (!shader) {
        platform::debugOutput(std::string(errorPrefix) + "could not create a shader object\n");
        return 0;
    }
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        platform::debugOutput(std::string(errorPrefix) + infoLog(shader, false) + "\n");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint buildProgram(const std::string& vertex, const std::string& geometry, const std::string& fragment)
{
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader error: ");
    if (!vs)
        return 0;
    GLuint gs = 0;
    if (!geometry.empty()) {
        gs = compileStage(GL_GEOMETRY_SHADER, geometry, "Geometry Shader error: ");
        if (!gs) {
            glDeleteShader(vs);
            return 0;
        }
    }
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, "Fragment Shader error: ");
    if (!fs) {
        glDeleteShader(vs);
        if (gs)
            glDeleteShader(gs);
        return 0;
    }
    GLuint program = glCreateProgram();
    if (program) {
        glAttachShader(program, vs);
        if (gs)
            glAttachShader(program, gs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            platform::debugOutput("Fragment Shader error: " + infoLog(program, true) + "\n");
            glDeleteProgram(program);
            program = 0;
        } else {
            glDetachShader(program, vs);
            if (gs)
                glDetachShader(program, gs);
            glDetachShader(program, fs);
        }
    }
    glDeleteShader(vs);
    if (gs)
        glDeleteShader(gs);
    glDeleteShader(fs);
    return program;
}

}  // namespace

bool ShaderProgram::compile(const std::string& vertex, const std::string& fragment, const std::string& geometry)
{
    if (program_)
        return false;
    void* context = platform::currentContextKey();
    std::lock_guard<std::mutex> lock(cacheMutex());
    for (auto& entry : cache()) {
        if (entry->context == context && entry->program && entry->vertex == vertex &&
            entry->geometry == geometry && entry->fragment == fragment) {
            ++entry->references;
            program_ = entry->program;
            context_ = context;
            return true;
        }
    }
    GLuint program = buildProgram(vertex, geometry, fragment);
    if (!program)
        return false;
    cache().push_back(std::make_unique<SharedProgram>(SharedProgram{context, vertex, geometry, fragment, program, 1}));
    program_ = program;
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
        return e->program == program && e->context == context;
    });
    if (it == list.end())
        return;
    if (--(*it)->references > 0)
        return;
    glDeleteProgram(program);
    list.erase(it);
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
    return cache().size();
}

}  // namespace kit
