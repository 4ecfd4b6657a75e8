// A scratch copy of the source tree's shader texts for the live-shader tests
// (effects/ and framework/shaders/, laid out as the plug-in reads them from
// FX_SHADER_DIR), and the edits the tests save into it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tooltest {

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Saved in place, as most editors save: truncated, written, closed.
inline bool saveInPlace(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// The shader texts of the source tree copied into `folder` (which exists).
inline bool copyShaderTree(const std::string& folder)
{
    const std::string source = QUORL_SOURCE_DIR;
    const std::string command = "cp -R '" + source + "/effects' '" + folder + "/' && mkdir -p '" + folder +
                                "/framework' && cp -R '" + source + "/framework/shaders' '" + folder + "/framework/'";
    return std::system(command.c_str()) == 0;
}

// Water's text, its last statement, and edits of it.
constexpr const char* kWaterFile = "effects/water/water.glsl";
constexpr const char* kWaterLast = "fragColor = safePM(vol3DPM(res, uv, Volume_3D));";

// The 1-based line of the first line holding `what`; 0 when none does.
inline int lineOf(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return 0;
    int line = 1;
    for (size_t k = 0; k < at; ++k)
        line += text[k] == '\n';
    return line;
}

inline std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// Water drawing its body's coverage in plain red: a look no palette has.
inline std::string redWater(const std::string& water)
{
    return replaced(water, kWaterLast, "fragColor = safePM(vol3DPM(vec4(res.a, 0.0, 0.0, res.a), uv, Volume_3D));");
}

// Water with a typo in its last statement (at lineOf(water, kWaterLast)).
inline std::string typoWater(const std::string& water)
{
    return replaced(water, kWaterLast, "fragColor = safePM(vol3DPM(heet, uv, Volume_3D));");
}

}  // namespace tooltest
