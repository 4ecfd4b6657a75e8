// A compiled and linked GLSL program. Programs built from identical texts in
// the same GL context share one GL program object, reference-counted under a
// mutex, so stacked instances of an effect compile it once.
#pragma once

#include <GL/glew.h>

#include <string>
#include <string_view>
#include <vector>

namespace kit {

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram() = default;  // no GL calls: call release() with the context current
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Compiles and links (geometry may be empty). Reuses a program already
    // linked from the same texts in the current context. Compile and link
    // errors go to the developer log as "Vertex Shader error: ",
    // "Geometry Shader error: " or "Fragment Shader error: " plus the driver's
    // log (link errors use the fragment prefix). Fails if already compiled.
    bool compile(const std::string& vertex, const std::string& fragment, const std::string& geometry = {});
    // Drops this holder's reference; the last one deletes the GL program.
    // Safe when not compiled.
    void release();

    bool valid() const { return program_ != 0; }
    GLuint id() const { return program_; }

    // Location of a uniform, looked up in GL once per name and cached; -1
    // when the program has no such active uniform.
    GLint uniform(std::string_view name);

    // Setters by location (no-ops for -1), acting on the bound program.
    // Look locations up once with uniform() and keep them.
    static void set1f(GLint loc, float x) { if (loc >= 0) glUniform1f(loc, x); }
    static void set2f(GLint loc, float x, float y) { if (loc >= 0) glUniform2f(loc, x, y); }
    static void set4f(GLint loc, float x, float y, float z, float w) { if (loc >= 0) glUniform4f(loc, x, y, z, w); }
    static void set1i(GLint loc, int x) { if (loc >= 0) glUniform1i(loc, x); }

    // Number of shared GL programs alive in all contexts (for tests).
    static size_t sharedProgramCount();

private:
    struct Location {
        std::string name;
        GLint location;
    };
    GLuint program_ = 0;
    void* context_ = nullptr;  // context the program was linked in
    std::vector<Location> locations_;
};

}  // namespace kit
