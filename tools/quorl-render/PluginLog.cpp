#include "PluginLog.h"

#include <cctype>
#include <mutex>

namespace qrender {

namespace {

std::mutex gLock;
std::vector<std::string> gLines;

void collect(const char* text)
{
    if (!text)
        return;
    // One call is one line; a plug-in that sends several at once, or ends one
    // with a break, gets each line counted once.
    const std::lock_guard<std::mutex> hold(gLock);
    const std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            gLines.push_back(std::move(line));
        start = end + 1;
    }
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

void collectPluginLog(const harness::Plugin& plugin)
{
    plugin.setLogCallback(&collect);
}

std::vector<std::string> takePluginLog()
{
    const std::lock_guard<std::mutex> hold(gLock);
    std::vector<std::string> lines;
    lines.swap(gLines);
    return lines;
}

LogKind classifyLogLine(const std::string& line)
{
    if (startsWith(line, "shaders reloaded: "))
        return LogKind::Reloaded;
    if (startsWith(line, "shaders reload failed: "))
        return LogKind::ReloadFailed;
    if (startsWith(line, "shader file missing: ") || startsWith(line, "shader file empty: ") ||
        startsWith(line, "shader file not found: "))
        return LogKind::FileNote;
    // FILE:LINE: MESSAGE, the file a relative path without spaces.
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos || line.find(' ') < colon)
        return LogKind::Other;
    size_t at = colon + 1;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    const bool numbered = at > colon + 1 && line.compare(at, 2, ": ") == 0 && at + 2 < line.size();
    return numbered ? LogKind::ShaderError : LogKind::Other;
}

}  // namespace qrender
