// A compiled and linked GLSL program. Programs built from identical texts in
// the same GL context share one GL program object, reference-counted under a
// mutex, so stacked instances of an effect compile it once.
//
// Making a program need not hold up a frame: an owner may request the texts
// it will compile and let advance() build them a little each frame (started
// together where the driver compiles in parallel, one after the other within
// a time budget where it does not); a later compile() of requested texts then
// finds the program made. Linked programs are kept as driver binaries in the
// user's cache folder and loaded from there the next time, when the driver
// offers binaries; a cache file that does not match this driver and these
// texts exactly is ignored and replaced.
#pragma once

#include <GL/glew.h>

#include <cstdint>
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
    // made from the same texts in the current context, and waits for one
    // that is still being made. Compile and link errors go to the developer
    // log as "Vertex Shader error: ", "Geometry Shader error: " or
    // "Fragment Shader error: " plus the driver's log (link errors use the
    // fragment prefix). Fails if already compiled.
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
    static void set1f(GLint loc, float x)
    {
        if (loc >= 0)
            glUniform1f(loc, x);
    }
    static void set2f(GLint loc, float x, float y)
    {
        if (loc >= 0)
            glUniform2f(loc, x, y);
    }
    static void set4f(GLint loc, float x, float y, float z, float w)
    {
        if (loc >= 0)
            glUniform4f(loc, x, y, z, w);
    }
    static void set1i(GLint loc, int x)
    {
        if (loc >= 0)
            glUniform1i(loc, x);
    }

    // The texts of one program.
    struct Texts {
        std::string vertex, fragment, geometry;
    };

    // Asks for the programs of these texts in the current context on behalf
    // of `owner`; nothing is built yet. The requests keep the programs alive
    // until dropRequests, whether or not anyone compiles them.
    static void request(const void* owner, const std::vector<Texts>& programs);
    // Builds the owner's requested programs in the current context: checks
    // those under way, then starts queued ones while less than budget
    // nanoseconds have passed in this call (at least one). True when none of
    // them is still queued or under way (made or failed). *built, when given,
    // receives how many this call started or finished.
    static bool advance(const void* owner, int64_t budgetNanoseconds, int* built = nullptr);
    // True when every program the owner asked for is made or failed.
    static bool requestsDone(const void* owner);
    // The driver's log of each of the owner's requested programs that failed
    // (as written after the stage prefix); empty when none did.
    static std::vector<std::string> requestFailures(const void* owner);
    // Withdraws all of the owner's requests; programs nobody holds are deleted
    // (those of the current context only; call with the owner's context current).
    static void dropRequests(const void* owner);

    // Process-wide counts since the start, for tests and benchmarks.
    struct Counts {
        uint64_t linkedFromSource = 0;  // programs linked from their texts
        uint64_t loadedFromCache = 0;   // programs taken from a kept binary
        uint64_t cacheWrites = 0;       // binaries written to the cache
    };
    static Counts counts();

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

// The driver's info log of a shader object, or of a program object (isProgram).
std::string infoLog(GLuint object, bool isProgram);

}  // namespace kit
